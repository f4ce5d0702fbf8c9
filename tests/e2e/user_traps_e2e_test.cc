// Everyday habits that once made vk do something other than what was
// asked: each line either does what the user meant or is refused before
// any file is touched. Every row compares the directory before and after
// (names, sizes and contents) with the files the row may change.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "support/pty_screen.h"
#include "support/pty_session.h"
#include "support/run_vk.h"

namespace {

namespace fs = std::filesystem;

const std::string Key = "/pGeheim1";
const std::string Letter = "Sehr geehrte Damen und Herren,\r\nanbei die Akte.\r\n";

// Every entry under dir: a file's size and bytes, or its kind.
std::map<std::string, std::string> Snapshot(const std::string& dir) {
  std::map<std::string, std::string> entries;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    const std::string name = e.path().lexically_relative(dir).string();
    if (fs::is_regular_file(e.symlink_status())) {
      const std::string bytes = ReadFileBytes(e.path().string());
      entries[name] = std::to_string(bytes.size()) + ":" + bytes;
    } else {
      entries[name] = fs::is_directory(e.symlink_status()) ? "(directory)" : "(other)";
    }
  }
  return entries;
}

// The names whose entry differs, appeared or went.
std::set<std::string> Changed(const std::map<std::string, std::string>& before,
                              const std::map<std::string, std::string>& after) {
  std::set<std::string> names;
  for (const auto& [name, entry] : before)
    if (!after.contains(name) || after.at(name) != entry) names.insert(name);
  for (const auto& [name, entry] : after)
    if (!before.contains(name)) names.insert(name);
  return names;
}

struct Trap {
  const char* what;
  std::function<void(const TempDir&)> setUp;  // more files for this row
  std::vector<std::string> args;
  std::vector<std::string> screen;  // texts the screen holds
  int exitCode;
  std::set<std::string> changes;  // the names the run may change
  std::string report = "";        // a text VELKARIS.RPT holds
};

// The report's lines after its header.
std::string Report(const TempDir& work) {
  const std::string report = ReadFileBytes(work / "VELKARIS.RPT");
  const std::size_t start = report.find("\r\n\r\n");
  return start == std::string::npos ? "(no header) " + report : report.substr(start + 4);
}

// Each row in a directory of its own: a letter in plaintext, the same
// letter encrypted under Key, and an empty directory.
void RunRows(const std::vector<Trap>& rows) {
  for (const Trap& row : rows) {
    SCOPED_TRACE(row.what);
    TempDir work;
    WriteFileBytes(work / "brief.txt", Letter);
    WriteFileBytes(work / "akte.txt", Letter);
    ASSERT_EQ(RunVk({"e", "/n", Key, "akte.txt"}, work.path()).exitCode, 1);
    ASSERT_EQ(mkdir((work / "backup").c_str(), 0700), 0);
    if (row.setUp) row.setUp(work);
    const auto before = Snapshot(work.path());
    const VkRun run = RunVk(row.args, work.path());
    for (const std::string& text : row.screen)
      EXPECT_NE(run.output.find(text), std::string::npos) << text << "\n" << run.output;
    if (!row.report.empty()) {
      const std::string report = ReadFileBytes(work / "VELKARIS.RPT");
      EXPECT_NE(report.find(row.report), std::string::npos) << report;
    }
    EXPECT_EQ(run.exitCode, row.exitCode) << run.output;
    EXPECT_EQ(Changed(before, Snapshot(work.path())), row.changes) << run.output;
  }
}

TEST(UserTrapsE2e, CommandLinesThatReadTwoWays) {
  const auto dashC = [](const TempDir& w) { WriteFileBytes(w / "-c", ""); };
  const auto dashStdout = [](const TempDir& w) { WriteFileBytes(w / "--stdout", ""); };
  RunRows({
      {"/d with a blank before an existing directory",
       nullptr,
       {"e", "/n", Key, "/d", "backup", "brief.txt"},
       {"Zielverzeichnis direkt hinter /d angeben, z. B. /dbackup."},
       0,
       {}},
      {"/d with a blank, then /or3",
       nullptr,
       {"e", "/n", Key, "/or3", "-d", "backup", "brief.txt"},
       {"Zielverzeichnis direkt hinter -d angeben, z. B. -dbackup."},
       0,
       {}},
      {"an empty /d before a password keeps its meaning, whatever is here",
       [](const TempDir& w) { ASSERT_EQ(mkdir((w / "-p").c_str(), 0700), 0); },
       {"e", "/n", "/d", "-pGeheim1", "brief.txt"},
       {"davon 1 erfolgreich."},
       1,
       {"brief.txt"}},
      {"an empty /d before a file keeps its meaning",
       nullptr,
       {"e", "/n", Key, "/d", "brief.txt"},
       {"davon 1 erfolgreich."},
       1,
       {"brief.txt"}},
      {"--stdout after the file name",
       nullptr,
       {"d", "/n", Key, "akte.txt", "--stdout"},
       {"Sehr geehrte Damen und Herren,", "davon 1 erfolgreich."},
       1,
       {}},
      {"an option that is also a file here",
       dashC,
       {"d", "/n", "/pTippfehler", "-c", "akte.txt"},
       {"Entschlüsselungsmodus aktiviert.\n"
        "'-c' ist Option und Dateiname zugleich: '--' vor die Dateinamen setzen."},
       0,
       {}},
      {"a long option that is also a file here",
       dashStdout,
       {"d", "/n", Key, "--stdout", "akte.txt"},
       {"'--stdout' ist Option und Dateiname zugleich"},
       0,
       {}},
      {"a password option that is also a file here, as \"*\" brings it in",
       [](const TempDir& w) { WriteFileBytes(w / "-pabcd", ""); },
       {"e", "/n", "-pabcd", "brief.txt"},
       {"'-p...' ist Option und Dateiname zugleich"},
       0,
       {}},
      {"after -- such a name is a file",
       dashC,
       {"d", "/n", "/pTippfehler", "--", "-c", "akte.txt"},
       {"PRÜFSUMMENFEHLER"},
       1,
       {}},
      {"a target directory after the file names",
       nullptr,
       {"e", "/n", Key, "brief.txt", "-dbackup"},
       {"Verschlüsselungsmodus aktiviert.\n"
        "'-dbackup' steht hinter den Dateinamen: Optionen vor die Dateinamen setzen."},
       0,
       {}},
      {"there, one that is also a file here is that file",
       [](const TempDir& w) { WriteFileBytes(w / "-dbackup", ""); },
       {"e", "/n", Key, "brief.txt", "-dbackup"},
       {"suche nach '-dbackup'", "davon 2 erfolgreich."},
       1,
       {"brief.txt", "-dbackup"}},
      {"there, one that names no directory is searched for, as on DOS",
       nullptr,
       {"e", "/n", Key, "brief.txt", "/dnirgends"},
       {"suche nach '/dnirgends'", "davon 1 erfolgreich."},
       1,
       {"brief.txt"}},
      {"a target directory that is not there",
       nullptr,
       {"e", "/n", Key, "/dgibtsnicht", "brief.txt", "akte.txt"},
       {"Zielverzeichnis 'gibtsnicht/' nicht gefunden."},
       0,
       {}},
  });
}

// A password after the file names was meant as the password, which the
// search line would have put on the screen and into any log of it, while
// the process list hides it: it is refused, a file of that name too,
// which "./" names.
TEST(UserTrapsE2e, APasswordAfterTheFileNamesIsNotShown) {
  const auto fileOfThatName = [](const TempDir& w) { WriteFileBytes(w / "-pGeheim1", ""); };
  RunRows({{"refused",
            nullptr,
            {"e", "/n", "brief.txt", "/pGeheim1"},
            {"Verschlüsselungsmodus aktiviert.\n"
             "'/p...' steht hinter den Dateinamen: Optionen vor die Dateinamen setzen."},
            0,
            {}},
           {"a file of that name changes nothing",
            fileOfThatName,
            {"e", "/n", Key, "brief.txt", "-pGeheim1"},
            {"'-p...' steht hinter den Dateinamen"},
            0,
            {}},
           {"which \"./\" names",
            fileOfThatName,
            {"e", "/n", Key, "brief.txt", "./-pGeheim1"},
            {"suche nach './-pGeheim1'", "davon 2 erfolgreich."},
            1,
            {"brief.txt", "-pGeheim1"}}});
  TempDir work;
  const VkRun run =
      RunVk({"e", "/n", "/r", "x.txt", "-pGeheim1"}, work.path(), "Geheim1\nGeheim1\n");
  EXPECT_EQ(run.output.find("eheim1"), std::string::npos) << run.output;
}

// --test only checks: its screen and its report say so, so that the
// report can be filed as evidence of a check.
TEST(UserTrapsE2e, TestSaysItOnlyChecks) {
  RunRows({
      {"a file that passes",
       nullptr,
       {"d", "--test", "/n", "/r", Key, "akte.txt"},
       {"Testmodus aktiviert: Dateien werden nur geprüft.", "  teste     akte.txt", "in Ordnung."},
       1,
       {"VELKARIS.RPT"},
       "akte.txt     -> in Ordnung (nur gepr\x81"
       "ft).\r\n"},
      {"a file that fails keeps the suffix scripts look for",
       nullptr,
       {"d", "--test", "/n", "/r", "/pTippfehler", "akte.txt"},
       {"  teste     akte.txt", "PRÜFSUMMENFEHLER"},
       2,
       {"VELKARIS.RPT"},
       "akte.txt     -> FEHLER\r\n"},
  });
}

void AddReadOnly(const TempDir& work, const std::string& name) {
  WriteFileBytes(work / name, "schreibgeschützt\n");
  ASSERT_EQ(chmod((work / name).c_str(), 0444), 0);
}

// Read-only files are skipped, as the DOS version skipped them, but named.
TEST(UserTrapsE2e, ReadOnlyFilesAreNamed) {
  RunRows({
      {"named directly",
       [](const TempDir& w) { AddReadOnly(w, "alt.txt"); },
       {"e", "/n", Key, "alt.txt"},
       {"■ suche nach 'alt.txt' ...\n■ keine Dateien gefunden.\n"
        "■ schreibgeschützt, bleibt unverändert: alt.txt\n"},
       1,
       {}},
      {"among others, at most five by name",
       [](const TempDir& w) {
         for (const char* name : {"r1.txt", "r2.txt", "r3.txt", "r4.txt", "r5.txt", "r6.txt"})
           AddReadOnly(w, name);
       },
       {"e", "/n", "/r", Key, "*.txt"},
       {"■ 8 Dateien gefunden.\n■ 2 Dateien können bearbeitet werden.\n",
        "■ schreibgeschützt, bleibt unverändert: r1.txt\n",
        "■ schreibgeschützt, bleibt unverändert: r5.txt\n"
        "■ und 1 weitere schreibgeschützte Dateien.\n"},
       1,
       {"brief.txt", "VELKARIS.RPT"}},
      {"/r over '*': the report file is found, never selected, and named",
       {},
       {"e", "/n", "/r", Key, "*"},
       {"■ 3 Dateien gefunden.\n■ 2 Dateien können bearbeitet werden.\n",
        " Bytes zusammen.\n■ Report-Datei, bleibt unverändert: VELKARIS.RPT\n"},
       1,
       {"brief.txt", "VELKARIS.RPT"}},
      {"--test reads it, as it writes nothing",
       [](const TempDir& w) { ASSERT_EQ(chmod((w / "akte.txt").c_str(), 0444), 0); },
       {"d", "--test", "/n", Key, "akte.txt"},
       {"  teste     akte.txt  in Ordnung."},
       1,
       {}},
      {"--stdout too",
       [](const TempDir& w) { ASSERT_EQ(chmod((w / "akte.txt").c_str(), 0444), 0); },
       {"d", "--stdout", "/n", Key, "akte.txt"},
       {Letter},
       1,
       {}},
  });
}

// Messages that once sent the user looking in the wrong place.
TEST(UserTrapsE2e, MessagesSayWhatIsWrong) {
  const auto staleTemp = [](const TempDir& w) {
    WriteFileBytes(w / "VK.TMP", "die einzige Kopie");
  };
  const auto cutFile = [](const TempDir& w) {
    WriteFileBytes(w / "kurz.txt", ReadFileBytes(w / "akte.txt").substr(0, 80));
  };
  RunRows({
      {"a file cut short, decrypted",
       cutFile,
       {"d", "/n", Key, "kurz.txt"},
       {"kurz.txt  unvollständig: 7 Bytes fehlen."},
       1,
       {}},
      {"a file cut short, with /c into a target: its whole blocks, and still a failure",
       cutFile,
       {"d", "/n", "/c", "/r", "--unix-exit", Key, "/dbackup", "kurz.txt"},
       {"unvollständig: 7 Bytes fehlen - Teil entschlüsselt.", "davon 0 erfolgreich."},
       1,
       {"backup/kurz.txt", "VELKARIS.RPT"},
       "kurz.txt     -> FEHLER (unvollst\x84ndig: 7 Bytes fehlen, 48 Bytes entschl\x81sselt)"},
      {"a file cut short, tested",
       cutFile,
       {"d", "--test", "/n", Key, "kurz.txt"},
       {"kurz.txt  unvollständig: 7 Bytes fehlen."},
       2,
       {}},
      {"a file cut short, its status",
       cutFile,
       {"v", "/n", "kurz.txt"},
       {"kurz.txt  VERSCHLÜSSELT, aber unvollständig."},
       1,
       {}},
      {"a VK.TMP left from an earlier run",
       staleTemp,
       {"e", "/n", Key, "brief.txt"},
       {"brief.txt  VK.TMP von früher - Datei bleibt."},
       1,
       {}},
      {"the same in the target directory",
       [](const TempDir& w) { WriteFileBytes(w / "backup/VK.TMP", "die einzige Kopie"); },
       {"d", "/n", Key, "/dbackup", "akte.txt"},
       {"VK.TMP von früher - Datei bleibt."},
       1,
       {}},
  });
}

// A break while the source is wiped: said at once (at 80 columns with /d
// on the row below), the wipe ends with its pass, and the file is
// finished; the report ends with it, as after any break, and says how
// many passes the wipe made.
TEST(UserTrapsPty, BreakDuringWipingFinishesTheFile) {
  TempDir work;
  const std::string video(24 << 20, 'v');
  WriteFileBytes(work / "video.mp4", video);
  ASSERT_EQ(mkdir((work / "ziel").c_str(), 0700), 0);
  PtySession vk({"e", "/n", "/r", "/or9", "/t", "/dziel", Key, "video.mp4"}, work.path());
  ASSERT_TRUE(vk.ReadUntil("█")) << vk.Output();  // the first pass over the source
  vk.Signal(SIGINT);
  EXPECT_TRUE(vk.ReadUntil("Abbruch nach dieser Datei ...")) << vk.Output();
  EXPECT_EQ(vk.Finish(), 0) << vk.Output();
  PtyScreen screen(80);
  screen.Feed(vk.Output());
  const int row = screen.RowStartingWith("  verschlüssele    video.mp4 nach ziel..  [");
  ASSERT_GE(row, 0) << vk.Output();
  EXPECT_EQ(screen.Rows()[static_cast<std::size_t>(row) + 1], "    Abbruch nach dieser Datei ...");
  EXPECT_EQ(screen.Wraps(), 0);
  EXPECT_NE(vk.Output().find("BENUTZERABBRUCH."), std::string::npos) << vk.Output();
  EXPECT_FALSE(PathExists(work / "video.mp4"));
  EXPECT_FALSE(PathExists(work / "ziel/VK.TMP"));
  ASSERT_EQ(RunVk({"d", "/n", Key, "ziel/video.mp4"}, work.path()).exitCode, 1);
  EXPECT_TRUE(ReadFileBytes(work / "ziel/video.mp4") == video);
  const std::string report = Report(work);
  EXPECT_TRUE(
      report.starts_with("video.mp4    -> erfolgreich verschl\x81sselt. (\x9A"
                         "berschreiben nach Durchgang "))
      << report;
  EXPECT_TRUE(report.ends_with(" von 9 abgebrochen)\r\n")) << report;
}

// A break at the go-ahead question takes effect at the first file.
TEST(UserTrapsPty, BreakAtTheQuestionIsReported) {
  TempDir work;
  WriteFileBytes(work / "brief.txt", Letter);
  PtySession vk({"e", "/r", Key, "brief.txt"}, work.path());
  ASSERT_TRUE(vk.ReadUntil("beginnen <j/n> ?")) << vk.Output();
  vk.Signal(SIGINT);
  EXPECT_EQ(vk.Finish(), 0) << vk.Output();
  EXPECT_NE(vk.Output().find("BENUTZERABBRUCH."), std::string::npos) << vk.Output();
  EXPECT_EQ(ReadFileBytes(work / "brief.txt"), Letter);
  EXPECT_EQ(Report(work), "brief.txt    -> BENUTZERABBRUCH.\r\n");
}

// A German DOS keyboard typed § as the byte 0x15: a file keyed so
// decrypts with § typed, piped or given with /p.
TEST(UserTrapsPty, SectionSignInAPassword) {
  TempDir work;
  for (const char* name : {"p.txt", "pipe.txt", "typed.txt"}) {
    WriteFileBytes(work / name, Letter);
    ASSERT_EQ(RunVk({"e", "/n",
                     "/pAkte\x15"
                     "1995",
                     name},
                    work.path())
                  .exitCode,
              1);
    ASSERT_NE(ReadFileBytes(work / name), Letter);
  }
  EXPECT_EQ(RunVk({"d", "/n", "/pAkte§1995", "p.txt"}, work.path()).exitCode, 1);
  EXPECT_EQ(ReadFileBytes(work / "p.txt"), Letter);
  const VkRun piped = RunVk({"d", "/n", "pipe.txt"}, work.path(), "Akte§1995\n");
  EXPECT_EQ(ReadFileBytes(work / "pipe.txt"), Letter) << piped.output;
  PtySession vk({"d", "/n", "typed.txt"}, work.path());
  ASSERT_TRUE(vk.ReadUntil("Passwort (4..56) >")) << vk.Output();
  ASSERT_TRUE(vk.WaitForKeyMode());
  vk.Type("Akte§1995\r");
  EXPECT_EQ(vk.Finish(), 1) << vk.Output();
  EXPECT_EQ(ReadFileBytes(work / "typed.txt"), Letter) << vk.Output();
}

// Whether the screen shows rows in this order, and nothing more of them
// than these: a row that rows holds twice is on the screen twice.
testing::AssertionResult InOrderOnly(const std::vector<std::string>& screen,
                                     const std::vector<std::string>& rows) {
  auto at = screen.begin();
  for (const std::string& row : rows) {
    const auto n = std::count(rows.begin(), rows.end(), row);
    if (std::count(screen.begin(), screen.end(), row) != n)
      return testing::AssertionFailure() << "not " << n << " times: " << row;
    at = std::find(at, screen.end(), row);
    if (at == screen.end()) return testing::AssertionFailure() << "out of order: " << row;
    ++at;
  }
  return testing::AssertionSuccess();
}

std::string Screen(const std::vector<std::string>& rows) {
  std::string text;
  for (const std::string& row : rows) text += row + "\n";
  return text;
}

// Whether text holds these lines in this order, and each as often as lines holds it.
testing::AssertionResult InTextInOrderOnly(const std::string& text,
                                           const std::vector<std::string>& lines) {
  std::size_t at = 0;
  for (const std::string& line : lines) {
    const auto n = std::count(lines.begin(), lines.end(), line);
    std::ptrdiff_t times = 0;
    for (std::size_t i = text.find(line); i != std::string::npos; i = text.find(line, i + 1))
      ++times;
    if (times != n)
      return testing::AssertionFailure() << times << " times, not " << n << ": " << line;
    at = text.find(line, at);
    if (at == std::string::npos) return testing::AssertionFailure() << "out of order: " << line;
    at += line.size();
  }
  return testing::AssertionSuccess();
}

// Typing at the terminal while the screen goes to a file or through tee:
// the terminal shows the lines a question refers to before it, each once,
// and the file gets its plain lines in order.
TEST(UserTrapsPty, QuestionsAfterTheirLinesWhileOutputIsRedirected) {
  const std::vector<std::string> order = {
      "Entschlüsselungsmodus aktiviert.",
      "Passwort (4..56) >*******<",
      "■ suche nach 'b*' ...",
      "■ Bearbeitung jetzt beginnen <j/n> ?",
      "■ suche nach 'l*' ...",
      "■ Bearbeitung jetzt beginnen <j/n> ?",
      "■ Velkaris bearbeitete 2 Dateien, davon 2 erfolgreich.",
  };
  // With 2>&1 the prompts go to /dev/tty, which must count as the terminal tee writes to.
  for (const char* redirect : {"> vk.log", "| tee vk.log", "2>&1 | tee vk.log"}) {
    SCOPED_TRACE(redirect);
    const bool tee = redirect[0] != '>';
    TempDir work;
    for (const char* name : {"b1.txt", "l1.txt"}) {
      WriteFileBytes(work / name, Letter);
      ASSERT_EQ(RunVk({"e", "/n", Key, name}, work.path()).exitCode, 1);
    }
    PtyOptions options;
    (tee ? options.teePath : options.stdoutPath) = work / "vk.log";
    options.teeStderr = redirect[0] == '2';
    PtySession vk({"d", "b*", "l*"}, work.path(), options);
    ASSERT_TRUE(vk.ReadUntil("Passwort (4..56) >")) << vk.Output();
    ASSERT_TRUE(vk.WaitForKeyMode());
    vk.Type("Geheim1\r");
    const std::string question = "beginnen <j/n> ?";
    ASSERT_TRUE(vk.ReadUntil(question)) << vk.Output();
    const std::size_t first = vk.Output().find(question) + 1;
    vk.Type("j");
    ASSERT_TRUE(vk.ReadUntil(question, first)) << vk.Output();
    vk.Type("j");
    EXPECT_EQ(vk.Finish(), 1) << vk.Output();
    // The log gets the plain lines in order, each once; of the password
    // entry it gets the prompt line as the session's owner set it.
    std::vector<std::string> plain;
    std::copy_if(order.begin(), order.end(), std::back_inserter(plain),
                 [](const std::string& line) { return line[0] != 'P'; });
    EXPECT_TRUE(InTextInOrderOnly(ReadFileBytes(work / "vk.log"), plain));
    if (!tee) {
      // vk draws every row itself: the file's output after the last
      // question reaches the terminal when it reaches the file.
      PtyScreen screen(80);
      screen.Feed(vk.Output());
      const std::vector<std::string> rows = screen.Rows();
      EXPECT_TRUE(InOrderOnly(rows, {order.begin(), order.end() - 1})) << Screen(rows);
      continue;
    }
    // Through tee the lines reach the terminal as tee's copy alone, each
    // once and in order. vk waits until tee has taken them before it asks,
    // but when tee writes what it took is tee's own timing: on a loaded
    // machine its copy can come after the question, so the rows' order
    // with the questions is not asserted here.
    std::vector<std::string> copied;
    std::copy_if(plain.begin(), plain.end(), std::back_inserter(copied),
                 [](const std::string& line) { return line.find("<j/n>") == std::string::npos; });
    EXPECT_TRUE(InTextInOrderOnly(vk.Output(), copied)) << vk.Output();
  }
}

}  // namespace
