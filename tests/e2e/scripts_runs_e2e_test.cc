// For scripts and whole folders, as a user runs them: the exit codes of
// --unix-exit, vk --help, --recursive over a tree, and --tar read back by
// GNU tar and by libarchive's bsdtar.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "app/command_tokens.h"
#include "support/pty_session.h"
#include "support/run_vk.h"
#include "ui/screens.h"

namespace {

bool Shows(const VkRun& run, const std::string& text) {
  return run.output.find(text) != std::string::npos;
}

bool Have(const char* program) {
  return RunCommand(std::string("command -v ") + program + " >/dev/null").exitCode == 0;
}

// A folder of files encrypted with "Geheimnis", one of them with another
// password, and a password file for the first.
class FolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFileBytes(work / "pw", "Geheimnis\n");
    ASSERT_EQ(chmod((work / "pw").c_str(), 0600), 0);
  }
  void Encrypted(const std::string& name, const std::string& plain,
                 const char* password = "/pGeheimnis") {
    std::filesystem::create_directories(std::filesystem::path(work / name).parent_path());
    WriteFileBytes(work / name, plain);
    ASSERT_EQ(RunVk({"e", "/n", password, name}, work.path()).exitCode, 1) << name;
  }
  // A bash command line in the folder, vk standing for the program.
  VkRun Bash(const std::string& line) {
    std::string program = ProgramCopy();
    program.insert(program.begin(), '\'');
    program.append("' ");
    std::string command;
    for (std::size_t at = 0;;) {
      const std::size_t vk = line.find("vk ", at);
      command.append(line, at, vk == std::string::npos ? std::string::npos : vk - at);
      if (vk == std::string::npos) break;
      command.append(program);
      at = vk + 3;
    }
    return RunCommand("cd '" + work.path() + "' && bash -c '" + Escaped(command) + "'");
  }
  static std::string Escaped(const std::string& text) {
    std::string out;
    for (const char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out;
  }
  TempDir work;
};

// Each way out, with --unix-exit and without: the DOS convention stays
// the default, and --test and --stdout keep their own codes.
TEST_F(FolderTest, ExitCodesByConvention) {
  const std::string big = std::string(300000, 'g');
  struct Case {
    const char* what;
    std::string line;  // "VKARGS" is replaced by the options; its last line prints the code
    int unix, plain;
  };
  const std::string code = "; echo \"rc=${PIPESTATUS[0]}\"";
  const Case cases[] = {
      {"every file succeeded", "vk d /n VKARGS --password-file pw a.txt" + code, 0, 1},
      {"a file failed", "vk d /n VKARGS --password-file pw a.txt b.txt" + code, 1, 1},
      {"a read-only file left out",
       "echo r > r.txt; echo w > w.txt; chmod 444 r.txt; "
       "vk e /n VKARGS --password-file pw r.txt w.txt" +
           code,
       1, 1},
      {"--recursive: a directory over the limit left out",
       "mkdir -p t/voll; (cd t/voll && touch $(seq 5001)); echo x > t/a.txt; "
       "vk v /n VKARGS --recursive 't/*'" +
           code,
       1, 1},
      {"no file found", "vk v /n VKARGS 'nichts*'" + code, 2, 1},
      {"n at the question", "printf 'n\\n' | vk v VKARGS a.txt; echo \"rc=${PIPESTATUS[1]}\"", 2,
       1},
      {"a refused command line", "vk e /z VKARGS x </dev/null" + code, 2, 0},
      {"a failed password entry", "vk d /n VKARGS --password-file fehlt a.txt" + code, 2, 0},
      {"--test: every file passed", "vk d --test /n VKARGS --password-file pw a.txt" + code, 0, 1},
      {"--test: a file failed", "vk d --test /n VKARGS --password-file pw a.txt b.txt" + code, 1,
       2},
      // A pattern over the limit checks nothing: never "every file passed".
      {"--test: a pattern over the limit",
       "mkdir -p voll; (cd voll && touch $(seq 5001)); "
       "vk d --test /n VKARGS --password-file pw 'voll/*'" +
           code,
       1, 2},
      {"--stdout: two patterns over the limit",
       "mkdir -p voll; (cd voll && touch $(seq 5001)); "
       "vk d --stdout /n VKARGS --password-file pw 'voll/*' 'voll/*' >/dev/null" +
           code,
       1, 2},
      {"--tar: a pattern over the limit and a file that passes",
       "mkdir -p voll; (cd voll && touch $(seq 5001)); "
       "vk d --tar /n VKARGS --password-file pw 'voll/*' a.txt >/dev/null" +
           code,
       1, 2},
      {"--stdout: a full disk",
       "vk d --stdout /n VKARGS --password-file pw a.txt >/dev/full" + code, 3, 0},
      {"--stdout: the reader went away",
       "vk d --stdout /n VKARGS --password-file pw gross.bin | head -c 10 >/dev/null" + code, 3, 3},
      {"--help", "vk --help VKARGS >/dev/null" + code, 0, 0},
      {"no arguments but the option", "vk VKARGS" + code, 2, 0},
  };
  for (const Case& c : cases) {
    for (const bool unix : {true, false}) {
      SCOPED_TRACE(std::string(c.what) + (unix ? " with --unix-exit" : ""));
      Encrypted("a.txt", "erste");
      Encrypted("b.txt", "zweite", "/pAnderes!");
      Encrypted("gross.bin", big);
      std::string line = c.line;
      line.replace(line.find("VKARGS"), 6, unix ? "--unix-exit" : "");
      const VkRun run = Bash(line);
      const int expected = unix ? c.unix : c.plain;
      EXPECT_TRUE(Shows(run, "rc=" + std::to_string(expected) + "\n")) << run.output;
    }
  }
}

// A break at the question: the program's own way out, not a death by the
// signal (which a shell would report as 130 too, without the line). A job
// that a script starts with "&" ignores SIGINT, and so does vk there: the
// break comes as SIGTERM.
TEST_F(FolderTest, BreakEndsWith130) {
  Encrypted("a.txt", "erste");
  const VkRun run = Bash(
      "mkfifo ein; sleep 60 > ein & s=$!; vk v --unix-exit a.txt < ein > aus 2>&1 & p=$!; "
      "for i in $(seq 400); do grep -q \"j/n\" aus && break; sleep 0.05; done; "
      "kill -TERM $p; wait $p; echo rc=$?; kill $s; cat aus");
  EXPECT_TRUE(Shows(run, "rc=130\n")) << run.output;
  EXPECT_TRUE(Shows(run, "BENUTZERABBRUCH.")) << run.output;
}

// A break while vk waits for the line of --password-fd (a pipe that stays
// open and silent) ends the run as at the prompt, not never.
TEST_F(FolderTest, BreakWhileTheDescriptorIsSilent) {
  Encrypted("a.txt", "erste");
  const VkRun run = Bash(
      "mkfifo ein; sleep 60 > ein & s=$!; vk d --unix-exit --password-fd 3 /n a.txt 3< ein "
      "> aus 2>&1 & p=$!; "
      "for i in $(seq 400); do grep -q aktiviert aus && break; sleep 0.05; done; sleep 0.2; "
      "kill -TERM $p; for i in $(seq 100); do kill -0 $p 2>/dev/null || break; sleep 0.05; done; "
      "kill -KILL $p 2>/dev/null; wait $p; echo rc=$?; kill $s; cat aus");
  EXPECT_TRUE(Shows(run, "rc=130\n")) << run.output;
  EXPECT_TRUE(Shows(run, "BENUTZERABBRUCH.")) << run.output;
  EXPECT_EQ(ReadFileBytes(work / "a.txt").find("erste"), std::string::npos);
}
// --quiet: no title, mode line or line of what passes; a pattern that
// found nothing and a file that failed keep their lines, and the summary
// stays. The plaintext is all that reaches standard output.
TEST_F(FolderTest, QuietSaysOnlyWhatWentWrong) {
  Encrypted("a.txt", "erste");
  Encrypted("b.txt", "zweite", "/pAnderes!");
  const VkRun run = Bash(
      "vk d --stdout --quiet /n --password-file pw a.txt 'nichts*' b.txt >aus 2>screen; "
      "echo rc=$?; cat screen; cat aus");
  EXPECT_EQ(run.output,
            "rc=2\n"
            "■ suche nach 'nichts*' ...\n"
            "■ keine Dateien gefunden.\n"
            "\n"
            "■ suche nach 'b.txt' ...\n"
            "  entschlüssele        b.txt  PRÜFSUMMENFEHLER - falsches Passwort ?\n"
            "\n"
            "\n"
            "\n"
            "■ Velkaris bearbeitete 2 Dateien, davon 1 erfolgreich.\n"
            "erste");
}

// --quiet where the last pattern (or the last directory of a tree) passes:
// its search line is held back as any other's, the summary alone stays.
// The rows run in turn on the same files.
TEST_F(FolderTest, QuietShowsNothingOfALastPatternThatPasses) {
  Encrypted("a.txt", "erste");
  Encrypted("tief/b.txt", "zweite");
  Encrypted("tief/unten/c.txt", "dritte");
  const struct {
    const char* run;
    int files;
  } rows[] = {
      {"vk d --test --quiet /n --password-file pw a.txt 2>&1", 1},
      {"vk d --tar --quiet --recursive /n --password-file pw 'tief/*' 2>&1 >/dev/null", 2},
      {"vk d --quiet /n --password-file pw a.txt 2>&1", 1},
      {"vk e --quiet /n /pAnderes! a.txt 2>&1", 1},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.run);
    const std::string count = std::to_string(row.files);
    EXPECT_EQ(Bash(row.run).output, "\n\n■ Velkaris bearbeitete " + count + " Dateien, davon " +
                                        count + " erfolgreich.\n");
  }
}

// The usage screen as /? shows it, then one line for each long option.
TEST(Help, UsageScreenThenTheLongOptions) {
  TempDir work;
  const VkRun usage = RunVk({"/?"}, work.path());
  const VkRun help = RunVk({"--help"}, work.path());
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_EQ(help.output,
            usage.output +
                "LINUX-OPTIONEN :\n"
                "  --stdout              : nur d: entschlüsselt auf die Standardausgabe\n"
                "  --test                : nur d: Dateien nur prüfen, nichts schreiben\n"
                "  --tar                 : nur d: Dateien als tar-Archiv auf die Standardausgabe\n"
                "  --plain-files         : mit --tar: unverschlüsselte Dateien unverändert dazu\n"
                "  --recursive           : Muster auch in allen Unterverzeichnissen anwenden\n"
                "  --quiet               : nur Fehler, Hinweise, Fragen und die Summe\n"
                "  --password-file DATEI : Passwort aus der 1. Zeile von DATEI (chmod 600)\n"
                "  --password-fd N       : Passwort aus der 1. Zeile von Deskriptor N\n"
                "  --unix-exit           : Exit 0 Erfolg/1 Fehler/2 nichts/3 E/A/130 Abbruch\n"
                "  --settings            : zeigen, welche VK.INI gilt und wohin /y sichert\n"
                "  --reset               : mit --settings: VK.INI löschen, die /y schreibt\n"
                "  --help                : diese Hilfe\n"
                "  --version             : Version zeigen\n");
}

std::string SourceFile(const std::string& name) {
  return ReadFileBytes(std::string(VK_SOURCE_DIR) + "/" + name);
}

// The manual page names every long option, and its version is the program's.
TEST(ManualPage, ListsEveryLongOptionAndTheVersion) {
  const std::string page = SourceFile("docs/vk.1");
  ASSERT_FALSE(page.empty());
  for (const LongOption& option : KnownLongOptions()) {
    std::string escaped;
    for (const char c : option.Name) escaped += c == '-' ? "\\-" : std::string(1, c);
    // An entry of its own: a tagged paragraph that names it.
    const bool listed = page.find(".TP\n.B " + escaped + "\n") != std::string::npos ||
                        page.find(".TP\n.BI " + escaped + " ") != std::string::npos;
    EXPECT_TRUE(listed) << option.Name;
  }
  EXPECT_NE(page.find("\"vk " + std::string(ProgramVersion) + "\""), std::string::npos);
}

TEST_F(FolderTest, RecursiveWalksTheTreeButNoLinkAndNoHiddenDirectory) {
  std::filesystem::create_directories(work / "top/s1/s2");
  WriteFileBytes(work / "top/a.txt", "a");
  std::filesystem::create_directories(work / "top/.versteckt");
  std::filesystem::create_directories(work / "draussen");
  for (const char* name : {"top/s1/b.txt", "top/s1/s2/c.txt", "top/.versteckt/h.txt",
                           "draussen/x.txt", "top/s1/s2/d.doc"})
    WriteFileBytes(work / name, name);
  std::filesystem::create_directory_symlink("../draussen", work / "top/link");

  VkRun run = Bash("vk e /n /r /pGeheimnis --recursive 'top/*.txt'");
  EXPECT_TRUE(Shows(run, "■ Velkaris bearbeitete 3 Dateien, davon 3 erfolgreich.")) << run.output;
  for (const char* searched : {"'top/*.txt'", "'top/s1/*.txt'", "'top/s1/s2/*.txt'"})
    EXPECT_TRUE(Shows(run, std::string("■ suche nach ") + searched)) << run.output;
  EXPECT_FALSE(Shows(run, "link")) << run.output;
  EXPECT_FALSE(Shows(run, "versteckt")) << run.output;
  for (const char* same : {"top/.versteckt/h.txt", "draussen/x.txt", "top/s1/s2/d.doc"})
    EXPECT_EQ(ReadFileBytes(work / same), same);
  const std::string report = ReadFileBytes(work / "VELKARIS.RPT");
  EXPECT_NE(report.find("top/s1/s2/c.txt        -> erfolgreich"), std::string::npos) << report;

  // /d: the tree's shape below the target, the sources kept.
  std::filesystem::create_directory(work / "ziel");
  run = Bash("vk d /n /pGeheimnis --recursive /dziel 'top/*.txt'");
  EXPECT_TRUE(Shows(run, "davon 3 erfolgreich.")) << run.output;
  EXPECT_EQ(ReadFileBytes(work / "ziel/a.txt"), "a");
  EXPECT_EQ(ReadFileBytes(work / "ziel/s1/b.txt"), "top/s1/b.txt");
  EXPECT_EQ(ReadFileBytes(work / "ziel/s1/s2/c.txt"), "top/s1/s2/c.txt");
  EXPECT_FALSE(PathExists(work / "ziel/link"));
  EXPECT_NE(ReadFileBytes(work / "top/s1/s2/c.txt"), "top/s1/s2/c.txt");  // still encrypted

  // A target inside the tree is not walked into: its results stay as made.
  std::filesystem::create_directory(work / "top/aus");
  run = Bash("vk d /n /pGeheimnis --recursive /dtop/aus 'top/*.txt'");
  EXPECT_TRUE(Shows(run, "davon 3 erfolgreich.")) << run.output;
  EXPECT_EQ(ReadFileBytes(work / "top/aus/s1/s2/c.txt"), "top/s1/s2/c.txt");
  EXPECT_FALSE(PathExists(work / "top/aus/aus"));
  EXPECT_FALSE(Shows(run, "'top/aus/")) << run.output;

  run = Bash("vk v /n --recursive 'top/*.pdf'");
  EXPECT_TRUE(Shows(run, "■ suche nach 'top/s1/s2/*.pdf' ...\n■ keine Dateien gefunden.\n"))
      << run.output;

  // Mode v changes nothing, with a /d given too.
  std::filesystem::create_directory(work / "leer");
  run = Bash("vk v /n /dleer --recursive 'top/*.txt'");
  EXPECT_TRUE(Shows(run, "'top/s1/s2/*.txt'")) << run.output;
  EXPECT_TRUE(std::filesystem::is_empty(work / "leer"));
}

// Another file system below the pattern's directory is not entered, nor a
// bind mount of a directory above: the walk ends, as find -xdev does.
// A tree deeper than the descriptors vk may open: the directory it can
// no longer list is named, never passed over in silence.
TEST_F(FolderTest, RecursiveNamesADirectoryItCannotList) {
  const VkRun run = Bash(
      "d=t; for i in $(seq 80); do d=$d/d; done; mkdir -p $d; echo x > $d/f.txt; echo y > t/g.txt; "
      "ulimit -n 40; vk v /n --unix-exit --recursive 't/*'; echo rc=$?");
  EXPECT_TRUE(Shows(run, "f.txt") || Shows(run, "kann nicht gelesen werden.")) << run.output;
  // A tree not walked whole is no success for a script.
  EXPECT_TRUE(Shows(run, "f.txt") || Shows(run, "rc=1\n")) << run.output;
}

TEST_F(FolderTest, RecursiveStaysOnItsFileSystem) {
  std::filesystem::create_directories(work / "top/mnt");
  std::filesystem::create_directories(work / "top/s1/schleife");
  if (mount("vktest", (work / "top/mnt").c_str(), "tmpfs", 0, "size=1m") != 0)
    GTEST_SKIP() << "cannot mount a tmpfs here (needs root outside a restricted container)";
  const bool bound = mount((work / "top").c_str(), (work / "top/s1/schleife").c_str(), nullptr,
                           MS_BIND, nullptr) == 0;
  WriteFileBytes(work / "top/mnt/m.txt", "anderes Dateisystem");
  WriteFileBytes(work / "top/s1/b.txt", "b");
  const VkRun run = Bash("vk e /n /pGeheimnis --recursive 'top/*.txt'");
  EXPECT_EQ(ReadFileBytes(work / "top/mnt/m.txt"), "anderes Dateisystem");
  EXPECT_TRUE(Shows(run, "davon 1 erfolgreich.")) << run.output;
  EXPECT_FALSE(Shows(run, "mnt")) << run.output;
  EXPECT_FALSE(Shows(run, "schleife")) << run.output;
  if (bound) umount((work / "top/s1/schleife").c_str());
  umount((work / "top/mnt").c_str());
}

// A chain of depth directories named "d" below dir, each made from the
// handle of the one above: its path is far longer than a name may be.
bool MakeChain(const std::string& dir, int depth) {
  int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  for (int i = 0; i < depth && fd >= 0; ++i) {
    const int next = mkdirat(fd, "d", 0755) == 0 ? openat(fd, "d", O_RDONLY | O_DIRECTORY) : -1;
    close(fd);
    fd = next;
  }
  if (fd < 0) return false;
  close(fd);
  return true;
}

// Takes a chain apart from its top, one level at a time, so that
// removing the rest needs no handle per level.
void RemoveChain(const std::string& dir) {
  const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  while (renameat(fd, "d/d", fd, "x") == 0 && unlinkat(fd, "d", AT_REMOVEDIR) == 0 &&
         renameat(fd, "x", fd, "d") == 0) {
  }
  close(fd);
}

// Anyone can make a tree of 30,000 levels in /tmp: the walk names the
// directory past its depth limit and goes no deeper, with no crash, and
// the terminal gets its own mode back.
TEST_F(FolderTest, RecursiveStopsAtItsDepthLimitInADeepTree) {
  ASSERT_EQ(mkdir((work / "t").c_str(), 0755), 0);
  ASSERT_TRUE(MakeChain(work / "t", 30000));
  WriteFileBytes(work / "t/a.txt", "oben");
  PtySession vk({"v", "/n", "--recursive", "t/*"}, work.path());
  ASSERT_TRUE(vk.Started());
  const int code = vk.Finish(120000);
  RemoveChain(work / "t");
  EXPECT_EQ(code, 1) << vk.Output().substr(0, 2000);
  const std::string& out = vk.Output();
  const std::string limit = "' liegt tiefer als 4.096 Ebenen: übergangen.";
  EXPECT_NE(out.find(limit), std::string::npos);
  EXPECT_EQ(out.find(limit), out.rfind(limit));  // one line: nothing deeper is walked
  EXPECT_NE(out.find("a.txt"), std::string::npos);
  EXPECT_EQ(vk.Settings().c_lflag & (ECHO | ICANON), static_cast<tcflag_t>(ECHO | ICANON));
}

// The program's peak memory in KiB, run in dir with its output dropped.
long PeakKiB(const std::vector<std::string>& args, const std::string& dir) {
  const std::string program = ProgramCopy();
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = open("/dev/null", O_RDWR);
    if (chdir(dir.c_str()) != 0 || null < 0) _exit(127);
    dup2(null, STDIN_FILENO);
    dup2(null, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (pid < 0 || wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status)) return -1;
  return usage.ru_maxrss;
}

// Each level of a walk costs its handle and its name, not a copy of the
// path: 4,000 levels take hardly more memory than one.
TEST_F(FolderTest, RecursiveMemoryGrowsWithTheDepthAlone) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer keeps freed memory: peak sizes mean nothing there";
#endif
  for (const char* top : {"flach", "tief"}) ASSERT_EQ(mkdir((work / top).c_str(), 0755), 0);
  ASSERT_TRUE(MakeChain(work / "flach", 1));
  ASSERT_TRUE(MakeChain(work / "tief", 4000));
  const long flat = PeakKiB({"v", "/n", "--recursive", "flach/*"}, work.path());
  const long deep = PeakKiB({"v", "/n", "--recursive", "tief/*"}, work.path());
  RemoveChain(work / "tief");
  ASSERT_GT(flat, 0);
  EXPECT_LT(deep - flat, 4096) << flat << " KiB for one level, " << deep << " KiB for 4,000";
}

// The soft limit of open files is raised to the hard one, so that a tree
// deeper than the soft limit is walked whole; where even the hard limit
// runs out, the directory is named and the walk goes on beside it.
TEST_F(FolderTest, RecursiveTakesTheHardOpenFileLimitAndGoesOnWhereItEnds) {
  struct Case {
    const char* limits;  // bash's ulimit commands
    bool whole;
  };
  const Case cases[] = {{"ulimit -Sn 64 && ulimit -Hn 1024", true}, {"ulimit -n 128", false}};
  std::filesystem::create_directories(work / "t/a");
  std::filesystem::create_directories(work / "t/z");
  ASSERT_TRUE(MakeChain(work / "t/a", 300));
  std::string bottom = work / "t/a";
  for (int i = 0; i < 300; ++i) bottom += "/d";
  WriteFileBytes(bottom + "/f.txt", "unten");
  WriteFileBytes(work / "t/z/g.txt", "daneben");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.limits);
    const VkRun run =
        Bash(std::string(c.limits) + " && vk v /n --unix-exit --recursive 't/*'; echo rc=$?");
    const std::string tail =
        run.output.substr(run.output.size() - std::min<std::size_t>(run.output.size(), 1500));
    EXPECT_EQ(Shows(run, "f.txt"), c.whole) << tail;
    EXPECT_TRUE(Shows(run, "g.txt")) << tail;
    EXPECT_EQ(Shows(run, "kann nicht gelesen werden."), !c.whole);
    EXPECT_TRUE(Shows(run, c.whole ? "rc=0\n" : "rc=1\n"));
  }
  RemoveChain(work / "t/a");
}

TEST_F(FolderTest, TarIsReadBackByBothReadersWithoutTheFailingFile) {
  const std::string big(300000, 'g');
  Encrypted("alt/a.txt", "erste Datei\n");
  Encrypted("alt/b.txt", "falsches Passwort\n", "/pAnderes!");
  Encrypted("alt/gross.bin", big);
  Encrypted("alt/unter/c.txt", "dritte Datei\n");
  ASSERT_EQ(chmod((work / "alt/a.txt").c_str(), 0640), 0);
  VkRun run = Bash("vk d /n --tar --recursive --password-file pw 'alt/*' > out.tar; echo rc=$?");
  EXPECT_TRUE(Shows(run, "rc=2\n")) << run.output;
  EXPECT_TRUE(Shows(run, "■ nicht im Archiv: alt/b.txt\n")) << run.output;
  // As with --stdout, only the failing file has a line: a reader of the
  // archive on the same terminal (tar -tv, age asking its passphrase) is
  // not written over by progress lines.
  EXPECT_TRUE(Shows(run, "b.txt  PRÜFSUMMENFEHLER")) << run.output;
  EXPECT_FALSE(Shows(run, "a.txt  in Ordnung.")) << run.output;
  for (const char* reader : {"tar", "bsdtar"}) {
    SCOPED_TRACE(reader);
    if (!Have(reader)) {
      std::cout << "[  SKIPPED ] " << reader << " is not installed (scripts/deps.sh)\n";
      continue;
    }
    const VkRun list = Bash(std::string(reader) + " -tf out.tar");
    EXPECT_EQ(list.exitCode, 0) << list.output;
    EXPECT_EQ(list.output, "alt/a.txt\nalt/gross.bin\nalt/unter/c.txt\n");
    EXPECT_TRUE(Shows(Bash(std::string(reader) + " -tvf out.tar"), "-rw-r----- "));
    TempDir out;
    ASSERT_EQ(Bash(std::string(reader) + " -xf out.tar -C '" + out.path() + "'").exitCode, 0);
    EXPECT_EQ(ReadFileBytes(out / "alt/a.txt"), "erste Datei\n");
    EXPECT_TRUE(ReadFileBytes(out / "alt/gross.bin") == big);
    EXPECT_EQ(ReadFileBytes(out / "alt/unter/c.txt"), "dritte Datei\n");
  }
  run = Bash(
      "vk d /n --tar --unix-exit --recursive --password-file pw 'alt/*' >/dev/null; echo rc=$?");
  EXPECT_TRUE(Shows(run, "rc=1\n")) << run.output;

  // A reader that stops early gets a prefix of the same archive, nothing else.
  run = Bash(
      "vk d /n --tar --password-file pw alt/gross.bin > whole.tar; "
      "vk d /n --tar --password-file pw alt/gross.bin | head -c 70000 > part.tar; "
      "echo rc=${PIPESTATUS[0]}");
  EXPECT_TRUE(Shows(run, "rc=3\n")) << run.output;
  const std::string part = ReadFileBytes(work / "part.tar");
  EXPECT_EQ(part.size(), 70000u);
  EXPECT_TRUE(part == ReadFileBytes(work / "whole.tar").substr(0, 70000));
}

// vk d --tar | tar -xp keeps mode, owner and time, but a set-ID program
// is handed on as an ordinary one, whoever extracts it.
TEST_F(FolderTest, TarHandsOnNoSetIdBit) {
  Encrypted("alt/prog", "#!/bin/sh\necho hallo\n");
  ASSERT_EQ(chmod((work / "alt/prog").c_str(), 04755), 0);
  TempDir restore;
  const VkRun run = Bash("vk d /n --tar --password-file pw alt/prog | tar -xpf - -C '" +
                         restore.path() + "'; echo rc=${PIPESTATUS[0]}${PIPESTATUS[1]}");
  EXPECT_TRUE(Shows(run, "rc=10\n")) << run.output;
  struct stat st {};
  ASSERT_EQ(stat((restore / "alt/prog").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0755u);
}

// Two files that reach the archive under one name: the second is left out
// and named, and the exit code says so; the first is stored.
TEST_F(FolderTest, TarLeavesOutASecondFileUnderATakenName) {
  Encrypted("m/dir1/f", "oben\n");
  Encrypted("m/sub/dir1/f", "unten\n");
  const VkRun run = Bash(
      "cd m/sub && vk d /n --tar --unix-exit --password-file ../../pw 'dir1/*' '../dir1/*' "
      "> ../../out.tar; echo rc=$?");
  EXPECT_TRUE(Shows(run, "rc=1\n")) << run.output;
  EXPECT_TRUE(Shows(run, "davon 1 erfolgreich")) << run.output;
  EXPECT_TRUE(Shows(run, "■ nicht im Archiv (Name schon vergeben): dir1/f\n")) << run.output;
  EXPECT_EQ(Bash("tar -tf out.tar").output, "dir1/f\n");
  EXPECT_EQ(Bash("tar -xOf out.tar").output, "unten\n");
}

// A mixed box: with --plain-files the files that were never encrypted go
// into the archive as they are, each named on its line; without it they
// stay out, as before.
TEST_F(FolderTest, TarTakesPlainFilesAsTheyAreOnlyWhenAsked) {
  Encrypted("box/a.txt", "erste Datei\n");
  WriteFileBytes(work / "box/notiz.txt", "nie verschlüsselt\n");
  WriteFileBytes(work / "box/leer", "");
  ASSERT_EQ(chmod((work / "box/notiz.txt").c_str(), 04750), 0);
  ASSERT_EQ(Bash("touch -d @1500000000.25 box/notiz.txt").exitCode, 0);

  VkRun run = Bash("vk d /n --tar --unix-exit --password-file pw 'box/*' > ohne.tar; echo rc=$?");
  EXPECT_TRUE(Shows(run, "rc=1\n")) << run.output;
  EXPECT_TRUE(Shows(run, "■ nicht im Archiv: box/notiz.txt\n")) << run.output;
  EXPECT_EQ(Bash("tar -tf ohne.tar").output, "box/a.txt\n");

  const std::string vk = "vk d /n /r --tar --plain-files --unix-exit --password-file pw 'box/*'";
  run = Bash(vk + " > mit.tar; echo rc=$?");
  EXPECT_TRUE(Shows(run, "rc=0\n")) << run.output;
  // The report, in code page 437, tells what was decrypted and what was not.
  const std::string report = ReadFileBytes(work / "VELKARIS.RPT");
  EXPECT_TRUE(Shows({0, report}, "box/a.txt        -> erfolgreich entschl\x81sselt.")) << report;
  EXPECT_TRUE(Shows({0, report},
                    "box/notiz.txt    -> unverschl\x81sselt ins Archiv \x81"
                    "bernommen."))
      << report;
  EXPECT_TRUE(Shows(run, "notiz.txt  unverschlüsselt ins Archiv übernommen.\n")) << run.output;
  EXPECT_TRUE(Shows(run, "leer  unverschlüsselt ins Archiv übernommen.\n")) << run.output;
  EXPECT_FALSE(Shows(run, "a.txt  ")) << run.output;
  EXPECT_FALSE(Shows(run, "nicht im Archiv")) << run.output;
  for (const char* reader : {"tar", "bsdtar"}) {
    SCOPED_TRACE(reader);
    if (!Have(reader)) {
      std::cout << "[  SKIPPED ] " << reader << " is not installed (scripts/deps.sh)\n";
      continue;
    }
    const VkRun list = Bash(vk + " 2>/dev/null | TZ=UTC " + reader + " -tvf -");
    EXPECT_EQ(list.exitCode, 0) << list.output;
    EXPECT_TRUE(Shows(list, "-rwxr-x--- ")) << list.output;
    EXPECT_TRUE(Shows(list, " 19 ")) << list.output;
    EXPECT_TRUE(Shows(list, " box/notiz.txt\n")) << list.output;
    TempDir out;
    ASSERT_EQ(Bash(vk + " 2>/dev/null | " + reader + " -xf - -C '" + out.path() + "'").exitCode, 0);
    EXPECT_EQ(ReadFileBytes(out / "box/a.txt"), "erste Datei\n");
    EXPECT_EQ(ReadFileBytes(out / "box/notiz.txt"), "nie verschlüsselt\n");
    EXPECT_TRUE(PathExists(out / "box/leer"));
    EXPECT_EQ(RunCommand("stat -c '%a %.9Y' '" + out / "box/notiz.txt" + "'").output,
              "750 1500000000.250000000\n");
  }
}

// At a terminal: the password is typed at the prompt while the archive
// goes to a file, and no byte of the screen lands in the archive.
TEST_F(FolderTest, TarAtATerminal) {
  Encrypted("alt/a.txt", "erste Datei\n");
  PtyOptions options;
  options.stdoutPath = work / "out.tar";
  PtySession vk({"d", "/n", "--tar", "alt/a.txt"}, work.path(), options);
  ASSERT_TRUE(vk.ReadUntil("Passwort (4..56) >")) << vk.Output();
  ASSERT_TRUE(vk.WaitForKeyMode());
  vk.Type("Geheimnis\r");
  EXPECT_EQ(vk.Finish(), 1) << vk.Output();
  EXPECT_TRUE(Shows({0, vk.Output()}, "davon 1 erfolgreich.")) << vk.Output();
  const VkRun list = Bash("tar -tvf out.tar");
  EXPECT_EQ(list.exitCode, 0) << list.output;
  EXPECT_TRUE(Shows(list, " alt/a.txt\n")) << list.output;
  EXPECT_EQ(RunCommand("tar -xOf '" + work / "out.tar" + "'").output, "erste Datei\n");
}

}  // namespace
