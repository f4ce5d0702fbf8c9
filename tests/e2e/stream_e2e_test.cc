// vk d --stdout and vk d --test as a user runs them: standard output kept
// apart from the screen, and after every run the directory as it was.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "support/run_vk.h"

// Runs the program with standard output and standard error apart and compares three things: the
// bytes on standard output, the text on the screen and the state of the directory. The fixture
// fills a work directory with encrypted, damaged and plain files, keeps their texts in plains and
// a listing in before. Tests call RunStream, then compare a new Snapshot with before. Both helpers
// put their own files one level above the work directory, so that these never appear in a listing;
// a test that adds something itself must take before again.
extern char** environ;

namespace {

// The whole option with its /p, ready for an argument list; the password is the part after it.
constexpr const char* Password = "/pGeheimnis";

// out is filled only when standard output went to a file and is empty for the other targets.
// exitCode is -1 when the program did not exit by itself, for instance when a signal ended it.
struct StreamRun {
  int exitCode;
  std::string out;     // standard output
  std::string screen;  // standard error
};

enum class Out { File, ClosedPipe, Full, Terminal };

// Runs the program with standard output to a file, a pipe nobody reads,
// /dev/full or a pseudo-terminal, and the screen to a file.
StreamRun RunStream(const std::vector<std::string>& args, const std::string& workDir,
                    Out to = Out::File) {
  // Beside the work directory, not in it: a file created inside would change the listing that the
  // tests compare.
  const std::string outPath = workDir + "/../stdout." + std::to_string(getpid());
  const std::string errPath = outPath + ".err";
  int outFd = -1, pipeFds[2] = {-1, -1};
  switch (to) {
    case Out::File:
      outFd = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      break;
    case Out::ClosedPipe:
      EXPECT_EQ(pipe(pipeFds), 0);
      // With the read end closed before the program starts, its first write to the pipe already
      // fails.
      close(pipeFds[0]);
      outFd = pipeFds[1];
      break;
    case Out::Full:
      // Writes to /dev/full fail with ENOSPC, as on a full disk.
      outFd = open("/dev/full", O_WRONLY);
      break;
    // The program gets the slave side, which isatty reports as a terminal. The master has to stay
    // open until the program has ended, or the slave would be hung up. O_NOCTTY keeps it from
    // becoming the test's controlling terminal.
    case Out::Terminal: {
      const int master = posix_openpt(O_RDWR | O_NOCTTY);
      EXPECT_EQ(grantpt(master), 0);
      EXPECT_EQ(unlockpt(master), 0);
      outFd = open(ptsname(master), O_RDWR | O_NOCTTY);
      pipeFds[0] = master;  // closed after the run
      break;
    }
  }
  const int errFd = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const int inFd = open("/dev/null", O_RDONLY);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, inFd, 0);
  posix_spawn_file_actions_adddup2(&actions, outFd, 1);
  posix_spawn_file_actions_adddup2(&actions, errFd, 2);
  // File actions run in the order they were added, in the child only, so the test's own directory
  // does not change.
  posix_spawn_file_actions_addchdir_np(&actions, workDir.c_str());
  // A named string, because argv holds a pointer into it that must stay valid until posix_spawn.
  const std::string program = ProgramCopy();
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid;
  EXPECT_EQ(posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  close(inFd);
  close(errFd);
  close(outFd);
  int status = 0;
  waitpid(pid, &status, 0);
  // For ClosedPipe the number in pipeFds[0] is still set although it was closed above; closing it
  // again could hit a descriptor that reused the number.
  if (pipeFds[0] >= 0 && to == Out::Terminal) close(pipeFds[0]);
  StreamRun run{WIFEXITED(status) ? WEXITSTATUS(status) : -1,
                to == Out::File ? ReadFileBytes(outPath) : "", ReadFileBytes(errPath)};
  unlink(outPath.c_str());
  unlink(errPath.c_str());
  return run;
}

// Names, sizes and modification times: what a run must leave as it was.
std::map<std::string, std::string> Snapshot(const std::string& dir) {
  std::map<std::string, std::string> entries;
  const std::string list = dir + "/../list";
  // %P is the name below dir, %s the size, %T@ the modification time. Access times are left out,
  // so merely reading a file makes no difference.
  const std::string command = "find " + dir + " -printf '%P %s %T@\\n' > " + list;
  EXPECT_EQ(system(command.c_str()), 0);
  const std::string text = ReadFileBytes(list);
  unlink(list.c_str());
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    const std::string line = text.substr(start, end - start);
    // The key is the text before the first space, the value the whole line: "gut.txt 48 17.5" is
    // stored under "gut.txt". For the directory itself %P is empty, so its key is "". Names in the
    // work directory must hold no space.
    entries[line.substr(0, line.find(' '))] = line;
    start = end + 1;
  }
  return entries;
}

class StreamE2eTest : public ::testing::Test {
 protected:
  // Work is a subdirectory of the temporary directory, which gives RunStream and Snapshot a place
  // of their own at "..".
  void SetUp() override {
    work = dir / "w";
    ASSERT_EQ(mkdir(work.c_str(), 0700), 0);
    Add("gut.txt", "Der erste Brief.\n");
    Add("zwei.txt", std::string(70000, 'z') + "Ende\n");
    Add("leer.txt", "");
    Add("alt.txt", "Im alten Format.\n", true);
    WriteFileBytes(work + "/klar.txt", "nicht verschluesselt\n");
    // The same file as gut.txt, encrypted under another password.
    WriteFileBytes(work + "/fremd.txt", "Der erste Brief.\n");
    ASSERT_EQ(RunVk({"e", "/n", "/pAnderes1", "fremd.txt"}, work).exitCode, 1);
    const std::string good = ReadFileBytes(work + "/zwei.txt");
    std::string damaged = good;
    // Flips a single bit at offset 40031 and keeps the length, so the damage can be noticed only
    // from the contents.
    damaged[31 + 40000] ^= 0x10;
    WriteFileBytes(work + "/kaputt.txt", damaged);
    // "Anhang" is 6 bytes long, the number that the trailing-bytes case expects on the screen.
    WriteFileBytes(work + "/anhang.txt", ReadFileBytes(work + "/gut.txt") + "Anhang");
    // Has to stay the last step: a file written after it would make the comparisons fail.
    before = Snapshot(work);
  }

  // Records the plain text and encrypts the file in place; old adds /x, placed before the name
  // because options come first. A failed ASSERT leaves only this function, so SetUp would go on.
  void Add(const std::string& name, const std::string& plain, bool old = false) {
    plains[name] = plain;
    WriteFileBytes(work + "/" + name, plain);
    std::vector<std::string> args{"e", "/n", Password};
    if (old) args.push_back("/x");
    args.push_back(name);
    ASSERT_EQ(RunVk(args, work).exitCode, 1);
  }

  TempDir dir;
  std::string work;
  std::map<std::string, std::string> plains;
  std::map<std::string, std::string> before;
};

TEST_F(StreamE2eTest, StandardOutputHoldsOnlyCheckedFiles) {
  struct Case {
    const char* what;
    std::vector<std::string> files;
    std::string out;
    int exitCode;
    const char* screenText;
    bool lineWithStdout;  // --stdout shows the file's line: a failure, or a note
  };
  // For a wrong password or a damaged body the expected output is empty, not a partial text: data
  // must not go out before the check has passed. With a bad file between two good ones, both good
  // texts still come out, joined, and the exit code is 2.
  const Case cases[] = {
      {"a good file", {"gut.txt"}, plains["gut.txt"], 1, "in Ordnung.", false},
      {"over several buffers", {"zwei.txt"}, plains["zwei.txt"], 1, "in Ordnung.", false},
      {"a wrong password", {"fremd.txt"}, "", 2, "PRÜFSUMMENFEHLER - falsches Passwort ?", true},
      {"a damaged body", {"kaputt.txt"}, "", 2, "PRÜFSUMMENFEHLER - falsches Passwort ?", true},
      {"trailing bytes", {"anhang.txt"}, plains["gut.txt"], 1, "dahinter 6 Bytes Anhang.", true},
      {"the old format", {"alt.txt"}, plains["alt.txt"], 1, "in Ordnung.", false},
      {"an empty file", {"leer.txt"}, "", 1, "in Ordnung.", false},
      {"not encrypted", {"klar.txt"}, "", 2, "Datei nicht verschlüsselt.", true},
      {"one bad in the middle",
       {"gut.txt", "kaputt.txt", "zwei.txt"},
       plains["gut.txt"] + plains["zwei.txt"],
       2,
       "davon 2 erfolgreich.",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Both options can use the same files one after the other, since neither run may change them.
    for (const char* option : {"--stdout", "--test"}) {
      std::vector<std::string> args{"d", option, "/n", Password};
      args.insert(args.end(), c.files.begin(), c.files.end());
      const StreamRun run = RunStream(args, work);
      const bool toStdout = std::string(option) == "--stdout";
      EXPECT_EQ(run.exitCode, c.exitCode) << option;
      // --test keeps the screen on standard output; --stdout moves it to stderr.
      const std::string& screen = toStdout ? run.screen : run.out;
      if (toStdout) {
        // EXPECT_TRUE with the size, not EXPECT_EQ, so that a failure does not print the 70005
        // bytes of zwei.txt.
        EXPECT_TRUE(run.out == c.out) << run.out.size() << " bytes";
        // No progress lines: a pager on the same terminal keeps its page.
        EXPECT_EQ(screen.find("[") == std::string::npos, true) << screen;
        EXPECT_EQ(screen.find("entschlüssele") != std::string::npos, c.lineWithStdout) << screen;
      }
      // --test has to show the result for each case; --stdout stays silent about a file without
      // failure or note, so its screen is searched only where a line is due.
      if (!toStdout || c.lineWithStdout) {
        EXPECT_NE(screen.find(c.screenText), std::string::npos) << option << screen;
      }
      EXPECT_EQ(Snapshot(work), before) << option;
    }
  }
}

TEST_F(StreamE2eTest, OutputThatCannotTakeTheData) {
  const StreamRun closed =
      RunStream({"d", "--stdout", "/n", Password, "zwei.txt", "gut.txt"}, work, Out::ClosedPipe);
  // An exit code of 3 also shows that the program ended by itself: death by SIGPIPE would give -1.
  EXPECT_EQ(closed.exitCode, 3);
  EXPECT_EQ(closed.screen.find("gut.txt"), std::string::npos) << "the run ends at the closed pipe";
  EXPECT_EQ(closed.screen.find("schwerer Fehler"), std::string::npos);
  EXPECT_EQ(Snapshot(work), before);
  const StreamRun full = RunStream({"d", "--stdout", "/n", Password, "gut.txt"}, work, Out::Full);
  EXPECT_EQ(full.exitCode, 0);
  EXPECT_NE(full.screen.find("Schreibfehler auf der Standardausgabe: Datenträger voll."),
            std::string::npos)
      << full.screen;
  EXPECT_EQ(Snapshot(work), before);
}

// Refused before any file is read: the exit code of a wrong command line.
TEST_F(StreamE2eTest, RefusedCombinations) {
  const char* onlyWithTar = "--plain-files gibt es nur mit --tar.\n";
  struct Case {
    std::vector<std::string> args;
    Out to;
    const char* screenText;
  };
  // Apart from the first case, which fails because standard output is a terminal, the refusal
  // depends on the arguments alone.
  const Case cases[] = {
      {{"d", "--stdout", "/n", Password, "gut.txt"}, Out::Terminal, "umleiten"},
      {{"e", "--stdout", "/n", Password, "gut.txt"}, Out::File, "nur im Entschlüsselungsmodus"},
      {{"v", "--test", "gut.txt"}, Out::File, "nur im Entschlüsselungsmodus"},
      {{"d", "--stdout", "/o", "/n", Password, "gut.txt"}, Out::File, "Option '/o'"},
      {{"d", "--test", "/t", "/dsub", "/n", Password, "gut.txt"}, Out::File, "Option '/t'"},
      {{"d", "--stdout", "/dsub", "/n", Password, "gut.txt"}, Out::File, "Option '/d'"},
      {{"d", "--test", "/y", "/n", Password, "gut.txt"}, Out::File, "Option '/y'"},
      {{"d", "--stdout", "-c", "/n", Password, "gut.txt"}, Out::File, "Option '/c'"},
      {{"d", "--stdout", "/n", Password, "gut.txt", "--test"}, Out::File, "schließen einander aus"},
      // Files taken as they are need an archive to go into.
      {{"d", "--plain-files", "/n", Password, "gut.txt"}, Out::File, onlyWithTar},
      {{"d", "--stdout", "--plain-files", "/n", Password, "gut.txt"}, Out::File, onlyWithTar},
      {{"v", "--plain-files", "gut.txt"}, Out::File, onlyWithTar},
  };
  // The directory exists so that /dsub is not refused for a missing target. Creating it changes
  // the listing, so before is taken again.
  ASSERT_EQ(mkdir((work + "/sub").c_str(), 0700), 0);
  before = Snapshot(work);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[1] + " " + c.args[2]);
    const StreamRun run = RunStream(c.args, work, c.to);
    EXPECT_EQ(run.exitCode, 0);
    // The refusal may come on either stream, so both are searched; for --stdout the check below
    // also demands that standard output stays empty.
    const std::string screen = run.screen + run.out;
    EXPECT_NE(screen.find(c.screenText), std::string::npos) << screen;
    // The search line must be absent, which shows that the refusal came before the search for
    // files.
    EXPECT_EQ(screen.find("suche nach"), std::string::npos);
    if (c.args[1] == "--stdout") {
      EXPECT_EQ(run.out, "");
    }
    EXPECT_EQ(Snapshot(work), before);
  }
}

// A long option after the file names, with a relative and an absolute
// name: once the file was decrypted on disk and --stdout searched for.
TEST_F(StreamE2eTest, LongOptionAfterTheFileNames) {
  // The second pass can use the same file because the first must leave it encrypted.
  for (const std::string& name : {std::string("gut.txt"), work + "/gut.txt"}) {
    SCOPED_TRACE(name);
    const StreamRun run = RunStream({"d", "/n", Password, name, "--stdout"}, work);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.out == plains["gut.txt"]) << run.out.size() << " bytes";
    // A search line quoting --stdout would mean that it was taken for a file name.
    EXPECT_EQ(run.screen.find("--stdout' ..."), std::string::npos) << run.screen;
    EXPECT_EQ(Snapshot(work), before);
  }
}

// /r still writes its report, and only that.
TEST_F(StreamE2eTest, ReportIsTheOnlyFileWritten) {
  const StreamRun run = RunStream({"d", "--test", "/n", "/r", Password, "gut.txt"}, work);
  EXPECT_EQ(run.exitCode, 1);
  std::map<std::string, std::string> after = Snapshot(work);
  // erase returns the number of entries removed, so 1 proves that the report was written; it also
  // takes the report out of the comparison.
  EXPECT_EQ(after.erase("VELKARIS.RPT"), 1u);
  after.erase("");  // the directory itself: its time moved with the new entry
  before.erase("");
  EXPECT_EQ(after, before);
  EXPECT_NE(ReadFileBytes(work + "/VELKARIS.RPT").find("gut.txt"), std::string::npos);
}

}  // namespace
