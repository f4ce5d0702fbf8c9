// The program at a pseudo-terminal as a person at a shell meets it: fast
// typing, Ctrl-Z and fg, the break keys and signals at every kind of wait,
// terminal widths, dumb terminals and output sent to a file.
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "platform/cp437.h"
#include "support/pty_screen.h"
#include "support/pty_session.h"
#include "support/run_vk.h"

namespace {

const std::string Prompt = "Passwort (4..56) >";
const std::string Password = "#%#%#%#%#%#%#%#%#%#%#%#%#%#%#%#%#%#%#%#%#%#%#%#%#%#%#%#%";  // 56
const std::string Text = "Hallo Welt\n";

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Typed characters that reached the screen in clear.
bool Echoed(const std::string& output) {
  return output.find_first_of("#%") != std::string::npos;
}

bool KeyModeSet(const termios& t) {
  return (t.c_lflag & (ECHO | ICANON | ECHOCTL)) == 0 && (t.c_lflag & ISIG) != 0;
}

bool OwnModeBack(const termios& t) {
  return (t.c_lflag & (ECHO | ICANON)) == (ECHO | ICANON);
}

PtyOptions Columns(int columns) {
  PtyOptions options;
  options.columns = columns;
  return options;
}

PtyOptions StdoutTo(const std::string& name) {
  PtyOptions options;
  options.stdoutPath = name;  // relative: in the work directory
  return options;
}

PtyOptions Environment(const std::string& entry) {
  PtyOptions options;
  options.env = {entry};
  return options;
}

struct TerminalCase {
  const char* name;
  std::vector<std::string> args;
  PtyOptions options;
  // Plays the dialogue; the work directory holds brief.txt with Text
  // and, when bigBytes is not 0, big.bin of that size.
  std::function<void(PtySession&, const TempDir&)> play;
  std::size_t bigBytes = 0;
};

// A break while the program waits for a key: it ends at once with the
// terminal back in its own mode and the file as it was.
void BreakAt(PtySession& vk, const TempDir& work, const std::string& wait, int sig,
             bool breakLine) {
  ASSERT_TRUE(vk.ReadUntil(wait)) << vk.Output();
  ASSERT_TRUE(vk.WaitForKeyMode());
  vk.ReadFor(50);
  vk.Signal(sig);
  const int code = vk.Finish();
  EXPECT_NE(code, -1) << "the wait went on: " << vk.Output();
  if (breakLine) {
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(Contains(vk.Output(), "\nBENUTZERABBRUCH.\r")) << vk.Output();
  }
  EXPECT_TRUE(OwnModeBack(vk.Settings()));
  EXPECT_EQ(ReadFileBytes(work / "brief.txt"), Text);
}

std::vector<TerminalCase> BreakCases() {
  std::vector<TerminalCase> cases;
  for (const int sig : {SIGINT, SIGQUIT, SIGTERM, SIGHUP}) {
    cases.push_back(
        {"break at the password prompt",
         {"e", "brief.txt"},
         {},
         [sig](PtySession& vk, const TempDir& work) { BreakAt(vk, work, Prompt, sig, true); }});
    // The question's answer N with the break pending reaches the file's break step.
    cases.push_back(
        {"break at the per-file question",
         {"e", "/n", "/a", "/pgeheim", "brief.txt"},
         {},
         [sig](PtySession& vk, const TempDir& work) { BreakAt(vk, work, "<j/n> ?", sig, true); }});
    cases.push_back({"break at the go-ahead question",
                     {"e", "/pgeheim", "brief.txt"},
                     {},
                     [sig](PtySession& vk, const TempDir& work) {
                       BreakAt(vk, work, "beginnen <j/n> ?", sig, true);
                     }});
    cases.push_back({"break at the key before the usage",
                     {"e", "/q"},
                     {},
                     [sig](PtySession& vk, const TempDir& work) {
                       BreakAt(vk, work, "Drücken Sie eine Taste ...", sig, true);
                     }});
  }
  return cases;
}

std::vector<TerminalCase> Cases() {
  std::vector<TerminalCase> cases = {
      {"fast typing is never echoed",
       {"d", "/n", "brief.txt"},
       {},
       [](PtySession& vk, const TempDir&) {
         ASSERT_TRUE(vk.ReadUntil(Prompt)) << vk.Output();
         ASSERT_TRUE(vk.Type(Password + "\r"));
         vk.Finish();
         EXPECT_FALSE(Echoed(vk.Output())) << vk.Output();
       }},
      {"Ctrl-Z and fg in the field",
       {"d", "/n", "brief.txt"},
       {},
       [](PtySession& vk, const TempDir&) {
         ASSERT_TRUE(vk.ReadUntil(Prompt)) << vk.Output();
         ASSERT_TRUE(vk.WaitForKeyMode());
         for (const char key : std::string("#%#")) {  // each drawn before the stop
           const std::size_t before = vk.Output().size();
           vk.Type(std::string(1, key));
           ASSERT_TRUE(vk.ReadUntil("*", before)) << vk.Output();
         }
         ASSERT_TRUE(vk.Stop());
         EXPECT_TRUE(OwnModeBack(vk.Settings()));  // the shell reads its commands in it
         const std::size_t stopped = vk.Output().size();
         vk.Continue();
         ASSERT_TRUE(vk.ReadUntil("fg\r", stopped));
         ASSERT_TRUE(vk.ReadUntil(Prompt + "***<", stopped)) << vk.Output();  // drawn again
         ASSERT_TRUE(vk.WaitForKeyMode());
         EXPECT_TRUE(KeyModeSet(vk.Settings()));
         vk.Type("%#%\r");
         vk.Finish();
         EXPECT_FALSE(Echoed(vk.Output())) << vk.Output();
         PtyScreen screen(80);
         screen.Feed(vk.Output());
         const std::vector<std::string> rows = screen.Rows();
         const int fg = screen.RowStartingWith("fg");
         ASSERT_GE(fg, 0) << vk.Output();
         EXPECT_EQ(rows[fg + 1], Prompt + "******<") << vk.Output();
       }},
      {"Ctrl-C during a file draws no ^C",
       {"e", "/n", "/o9", "/pgeheim", "big.bin"},
       {},
       [](PtySession& vk, const TempDir&) {
         ASSERT_TRUE(vk.ReadUntil("big.bin  [")) << vk.Output();
         vk.Type("\x03");
         vk.Finish();
         EXPECT_FALSE(Contains(vk.Output(), "^C")) << vk.Output();
         EXPECT_TRUE(Contains(vk.Output(), "BENUTZERABBRUCH.")) << vk.Output();
       },
       32 << 20},
      {"a resize during a file redraws its line at the new width",
       {"e", "/n", "/o2", "/pgeheim", "big.bin"},
       {},
       [](PtySession& vk, const TempDir&) {
         ASSERT_TRUE(vk.ReadUntil("░")) << vk.Output();
         const std::size_t resized = vk.Output().size();
         vk.Resize(50, 25);
         EXPECT_EQ(vk.Finish(), 1) << vk.Output();
         // From the resize on, nothing passes the 50th column.
         PtyScreen screen(50);
         screen.Feed(vk.Output().substr(resized));
         EXPECT_EQ(screen.Wraps(), 0) << vk.Output().substr(resized);
         // The line in progress drawn again from its first column, the bar on it.
         const std::vector<std::string> rows = screen.Rows();
         EXPECT_TRUE(std::any_of(rows.begin(), rows.end(), [](const std::string& row) {
           return row.rfind("  verschlüssele big.bin  [", 0) == 0 &&
                  Contains(row, "[▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓]");
         })) << vk.Output().substr(resized);
       },
       32 << 20},
      {"a resize while stopped during a file: the line is drawn again within the new width",
       {"e", "/n", "/o2", "/pgeheim", "big.bin"},
       {},
       [](PtySession& vk, const TempDir&) {
         ASSERT_TRUE(vk.ReadUntil("░")) << vk.Output();
         ASSERT_TRUE(vk.Stop());
         vk.Resize(50, 25);
         const std::size_t continued = vk.Output().size();
         vk.Continue();
         EXPECT_EQ(vk.Finish(), 1) << vk.Output();
         PtyScreen screen(50);
         screen.Feed(vk.Output().substr(continued));
         EXPECT_EQ(screen.Wraps(), 0) << vk.Output().substr(continued);
       },
       32 << 20},
      {"a pager started after the prompt gets the terminal's own mode",
       {"d", "--stdout", "/n", "brief.txt"},
       StdoutTo("klartext"),
       [](PtySession& vk, const TempDir& work) {
         ASSERT_EQ(RunVk({"e", "/n", "/p" + Password, "brief.txt"}, work.path()).exitCode, 1);
         ASSERT_TRUE(vk.ReadUntil(Prompt)) << vk.Output();
         ASSERT_TRUE(vk.WaitForKeyMode());
         vk.Type(Password + "\r");
         ASSERT_TRUE(vk.ReadUntil("■ suche nach")) << vk.Output();
         // The stand-in for less: saves the mode, reads keys in its own,
         // and puts the saved mode back when it ends, after vk.
         const termios saved = vk.Settings();
         termios keys = saved;
         keys.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
         vk.SetSettings(keys);
         EXPECT_EQ(vk.Finish(), 1) << vk.Output();
         EXPECT_FALSE(OwnModeBack(vk.Settings())) << "vk took the pager's mode away at its exit";
         vk.SetSettings(saved);
         EXPECT_TRUE(OwnModeBack(vk.Settings()));
         EXPECT_EQ(ReadFileBytes(work / "klartext"), Text);
       }},
      {"TERM=dumb gets plain text",
       {"e", "/n", "brief.txt"},
       Environment("TERM=dumb"),
       [](PtySession& vk, const TempDir&) {
         ASSERT_TRUE(vk.ReadUntil(Prompt)) << vk.Output();  // before any key
         vk.Type("geheim\r");
         ASSERT_TRUE(vk.ReadUntil("bestätigen       >")) << vk.Output();
         vk.Type("geheim\r");
         EXPECT_EQ(vk.Finish(), 1);
         EXPECT_FALSE(Contains(vk.Output(), "\x1b")) << vk.Output();
         EXPECT_TRUE(Contains(vk.Output(), "verschlüssele")) << vk.Output();
       }},
      {"no TERM gets plain text",
       {"e", "/n", "/pgeheim", "brief.txt"},
       Environment("TERM"),
       [](PtySession& vk, const TempDir&) {
         EXPECT_EQ(vk.Finish(), 1);
         EXPECT_FALSE(Contains(vk.Output(), "\x1b")) << vk.Output();
       }},
      {"below 40 columns plain text",
       {"e", "/n", "/pgeheim", "brief.txt"},
       Columns(39),
       [](PtySession& vk, const TempDir&) {
         EXPECT_EQ(vk.Finish(), 1);
         EXPECT_FALSE(Contains(vk.Output(), "\x1b")) << vk.Output();
       }},
      {"keys outside code page 437 beep",
       {"d", "/n", "brief.txt"},
       {},
       [](PtySession& vk, const TempDir&) {
         ASSERT_TRUE(vk.ReadUntil(Prompt)) << vk.Output();
         ASSERT_TRUE(vk.WaitForKeyMode());
         const std::size_t before = vk.Output().size();
         vk.Type("ab€");
         EXPECT_TRUE(vk.ReadUntil("\a", before)) << vk.Output();
         vk.Type("\r");
         vk.Finish();
       }},
  };
  for (const int columns : {40, 60}) {
    cases.push_back({"the password field fits the width",
                     {"d", "/n", "brief.txt"},
                     Columns(columns),
                     [columns](PtySession& vk, const TempDir&) {
                       ASSERT_TRUE(vk.ReadUntil(Prompt)) << vk.Output();
                       ASSERT_TRUE(vk.WaitForKeyMode());
                       vk.Type(Password + "\b\b\r");
                       vk.Finish();
                       // The field's row only: the title and the file lines are drawn elsewhere.
                       const std::size_t start = vk.Output().find(Prompt);
                       const std::size_t end = vk.Output().find("■ suche", start);
                       PtyScreen screen(columns);
                       screen.Feed(vk.Output().substr(start, end - start));
                       EXPECT_EQ(screen.Wraps(), 0) << vk.Output();
                       const int row = screen.RowStartingWith(Prompt);
                       ASSERT_GE(row, 0);
                       EXPECT_EQ(screen.Rows()[row],
                                 Prompt + std::string(columns - Prompt.size() - 1, '*') + "<");
                     }});
  }
  const std::vector<TerminalCase> breaks = BreakCases();
  cases.insert(cases.end(), breaks.begin(), breaks.end());
  return cases;
}

TEST(Terminal, EachCase) {
  for (const TerminalCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    TempDir work;
    WriteFileBytes(work / "brief.txt", Text);
    if (c.bigBytes != 0) WriteFileBytes(work / "big.bin", std::string(c.bigBytes, 'x'));
    PtySession vk(c.args, work.path(), c.options);
    ASSERT_TRUE(vk.Started());
    c.play(vk, work);
  }
}

// A long name at each width, scrolling (/l) and not: no line is wider
// than the terminal, and the size display and bar stay on the file's row.
TEST(Terminal, LinesFitEachWidth) {
  const std::string name = "Jahresabschluss-2026-Entwurf-Fassung.ods";  // 40 characters
  for (const int columns : {40, 60, 80, 120}) {
    for (const bool scroll : {false, true}) {
      SCOPED_TRACE(testing::Message() << columns << " columns, scroll " << scroll);
      TempDir work;
      WriteFileBytes(work / name, std::string(100000, 'x'));
      std::vector<std::string> args = {"e", "/n", "/pgeheim", name};
      if (scroll) args.insert(args.begin() + 1, "/l");
      PtySession vk(args, work.path(), Columns(columns));
      ASSERT_TRUE(vk.Started());
      EXPECT_EQ(vk.Finish(), 1) << vk.Output();
      PtyScreen screen(columns);
      screen.Feed(vk.Output());
      EXPECT_EQ(screen.Wraps(), 0) << vk.Output();
      const std::vector<std::string> rows = screen.Rows();
      for (const std::string& row : rows)
        EXPECT_LE(static_cast<int>(CellCount(row)), columns) << row;
      const auto file = std::find_if(rows.begin(), rows.end(), [](const std::string& row) {
        return row.rfind("  verschlüssele ", 0) == 0 || row.rfind("verschlüssele ", 0) == 0;
      });
      ASSERT_NE(file, rows.end()) << vk.Output();
      if (columns <= 80) {
        EXPECT_TRUE(Contains(*file, "…")) << *file;
      }
      if (columns >= 60) {
        EXPECT_TRUE(Contains(*file, "[░░░░░░░░░░░░░░░░░░░░]")) << *file;
      } else {
        // The frame and cells of the bar give way before the name's ends.
        EXPECT_TRUE(Contains(*file, "Jahres…ng.ods ░░░░░░░░")) << *file;
      }
      EXPECT_TRUE(Contains(vk.Output(), "1 erfolgreich.")) << vk.Output();
    }
  }
}

// A name in a wide script (two cells a character) at the narrow and the
// common width: the terminal's cells are counted, not the characters.
TEST(Terminal, WideCharactersFit) {
  const std::string name = "年度決算報告書_税理士向け_最終版_第二稿.xlsx";  // 44 cells
  for (const int columns : {40, 80}) {
    SCOPED_TRACE(testing::Message() << columns << " columns");
    TempDir work;
    WriteFileBytes(work / name, std::string(100000, 'x'));
    PtySession vk({"e", "/l", "/n", "/pgeheim", name}, work.path(), Columns(columns));
    ASSERT_TRUE(vk.Started());
    EXPECT_EQ(vk.Finish(), 1) << vk.Output();
    PtyScreen screen(columns);
    screen.Feed(vk.Output());
    EXPECT_EQ(screen.Wraps(), 0) << vk.Output();
    EXPECT_TRUE(Contains(vk.Output(), "年度決")) << vk.Output();
    EXPECT_TRUE(Contains(vk.Output(), ".xlsx")) << vk.Output();
  }
}

// The password entry's part of the output: from the prompt to the search line.
std::string EntryPart(const std::string& output) {
  const std::size_t start = output.find(Prompt);
  return output.substr(start, output.find("■ suche", start) - start);
}

// The row a field ended as on an 80-column screen.
std::string FieldRow(const std::string& entry, const std::string& prompt) {
  PtyScreen screen(80);
  screen.Feed(entry);
  const int row = screen.RowStartingWith(prompt);
  return row < 0 ? std::string() : screen.Rows()[row];
}

// A cursor key would end the key at its zero. Encrypting, it beeps and is
// not taken, so the file opens with the characters alone; decrypting, it
// is taken, so a file keyed before the zero still opens.
TEST(Terminal, CursorKeyInThePassword) {
  const std::string left = "\x1b[D";
  const std::string confirm = "bestätigen       >";
  {
    SCOPED_TRACE("encrypting");
    TempDir work;
    WriteFileBytes(work / "brief.txt", Text);
    PtySession vk({"e", "/n", "brief.txt"}, work.path());
    ASSERT_TRUE(vk.ReadUntil(Prompt)) << vk.Output();
    ASSERT_TRUE(vk.WaitForKeyMode());
    vk.Type("geh" + left + "eim\r");
    ASSERT_TRUE(vk.ReadUntil(confirm)) << vk.Output();
    vk.Type(left + "geheim\r");
    EXPECT_EQ(vk.Finish(), 1) << vk.Output();
    const std::string entry = EntryPart(vk.Output());
    EXPECT_EQ(std::count(entry.begin(), entry.end(), '\a'), 2) << entry;
    EXPECT_EQ(FieldRow(entry, Prompt), Prompt + "******<") << entry;
    EXPECT_EQ(FieldRow(entry, confirm), confirm + "******<") << entry;
    const VkRun decrypted = RunVk({"d", "/n", "/pgeheim", "brief.txt"}, work.path());
    EXPECT_EQ(decrypted.exitCode, 1) << decrypted.output;
    EXPECT_EQ(ReadFileBytes(work / "brief.txt"), Text);
  }
  {
    SCOPED_TRACE("decrypting");
    TempDir work;
    WriteFileBytes(work / "brief.txt", Text);
    ASSERT_EQ(RunVk({"e", "/n", "/pgehe", "brief.txt"}, work.path()).exitCode, 1);
    PtySession vk({"d", "/n", "brief.txt"}, work.path());
    ASSERT_TRUE(vk.ReadUntil(Prompt)) << vk.Output();
    ASSERT_TRUE(vk.WaitForKeyMode());
    vk.Type("gehe" + left + "im\r");  // the key is "gehe"
    EXPECT_EQ(vk.Finish(), 1) << vk.Output();
    const std::string entry = EntryPart(vk.Output());
    EXPECT_FALSE(Contains(entry, "\a")) << entry;
    EXPECT_EQ(FieldRow(entry, Prompt), Prompt + "********<") << entry;
    EXPECT_EQ(ReadFileBytes(work / "brief.txt"), Text);
  }
}

// A window narrowed while the password is typed: the field is drawn anew
// at the new width at once, before any further key, and the next key
// goes on in it; no second row of stars.
TEST(Terminal, ResizeRedrawsThePasswordField) {
  TempDir work;
  WriteFileBytes(work / "brief.txt", Text);
  ASSERT_EQ(RunVk({"e", "/n", "/pgeheimnis-gross", "brief.txt"}, work.path()).exitCode, 1);
  PtySession vk({"d", "/n", "brief.txt"}, work.path());
  ASSERT_TRUE(vk.ReadUntil(Prompt)) << vk.Output();
  ASSERT_TRUE(vk.WaitForKeyMode());
  vk.Type("geheimnis-gros");
  vk.ReadFor(300);  // the 14 stars drawn
  const std::size_t resized = vk.Output().size();
  vk.Resize(30, 25);
  // The room the new width leaves, 11 cells, holds the last 11 stars.
  EXPECT_TRUE(vk.ReadUntil("***********<", resized, 3000)) << vk.Output().substr(resized);
  vk.Type("s\r");
  EXPECT_EQ(vk.Finish(), 1) << vk.Output();
  PtyScreen screen(30);
  screen.Feed(vk.Output().substr(resized));
  EXPECT_EQ(screen.Wraps(), 0) << vk.Output().substr(resized);
  const std::vector<std::string> rows = screen.Rows();
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(std::count_if(rows.begin(), rows.end(),
                          [](const std::string& row) { return Contains(row, "*"); }),
            1)
      << vk.Output().substr(resized);
  EXPECT_EQ(ReadFileBytes(work / "brief.txt"), Text);
}

TEST(Terminal, FastTypingTwentyTimes) {
  for (int run = 0; run < 20; ++run) {
    SCOPED_TRACE(run);
    TempDir work;
    WriteFileBytes(work / "brief.txt", Text);
    PtySession vk({"d", "/n", "brief.txt"}, work.path());
    ASSERT_TRUE(vk.ReadUntil(Prompt)) << vk.Output();
    ASSERT_TRUE(vk.Type(Password + "\r"));
    vk.Finish();
    EXPECT_FALSE(Echoed(vk.Output())) << vk.Output();
  }
}

// The prompt reaches the terminal while the screen goes to a file; the
// field shows there as /s says, and the file gets the prompt with nothing
// after it, as for a piped password: neither the password nor its length.
TEST(Terminal, PasswordFieldStaysOnTheTerminalWhenTheScreenGoesToAFile) {
  const struct {
    std::vector<std::string> args;
    bool onStderr;      // --stdout: the screen on standard error
    std::string field;  // on the terminal
  } cases[] = {
      {{"d", "/n", "brief.txt"}, false, "******<"},
      {{"d", "/n", "/s0", "brief.txt"}, false, "geheim<"},
      {{"d", "/n", "/s0", "--stdout", "brief.txt"}, true, "geheim<"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.size());
    TempDir work;
    WriteFileBytes(work / "brief.txt", Text);
    PtyOptions options;
    options.stdoutPath = work / "out";
    if (c.onStderr) options.stderrPath = work / "log";
    PtySession vk(c.args, work.path(), options);
    EXPECT_TRUE(vk.ReadUntil(Prompt)) << vk.Output();  // before a key is typed
    vk.Type("geheim\r");
    vk.Finish();
    const std::string log = ReadFileBytes(work / (c.onStderr ? "log" : "out"));
    EXPECT_TRUE(Contains(log, "\n" + Prompt + "\n")) << log;
    EXPECT_FALSE(Contains(log, "geheim") || Contains(log, "*")) << log;
    EXPECT_FALSE(Contains(log, "\x1b")) << log;
    EXPECT_TRUE(Contains(vk.Output(), Prompt + c.field)) << vk.Output();
  }
}

// Started as nohup starts it (SIGHUP ignored) at a terminal that then
// goes away: the lines for the terminal are lost (EIO), the run goes on
// to its end and the report is complete. The program is held stopped
// while the terminal closes, so that the hang-up comes mid-run (during
// the first file, the large one).
TEST(Terminal, HangUpThatIsIgnoredLetsTheRunFinish) {
  TempDir work;
  WriteFileBytes(work / "gross.bin", std::string(64 << 20, 'g'));
  for (const char* name : {"x.txt", "y.txt", "z.txt"}) WriteFileBytes(work / name, Text);
  const std::string program = ProgramCopy();
  int master = -1;
  const winsize size{25, 80, 0, 0};
  const pid_t pid = forkpty(&master, nullptr, nullptr, &size);
  ASSERT_GE(pid, 0);
  if (pid == 0) {  // the session's leader: the hang-up is its signal
    signal(SIGHUP, SIG_IGN);
    setenv("TERM", "xterm", 1);
    if (chdir(work.path().c_str()) != 0) _exit(127);
    execl(program.c_str(), program.c_str(), "e", "/n", "/r", "/pGeheimnis", "*", nullptr);
    _exit(127);
  }
  std::string shown;
  char chunk[4096];
  for (ssize_t got;
       !Contains(shown, "verschlüssele") && (got = read(master, chunk, sizeof chunk)) > 0;)
    shown.append(chunk, static_cast<std::size_t>(got));
  kill(pid, SIGSTOP);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, WUNTRACED), pid);
  ASSERT_TRUE(WIFSTOPPED(status)) << "the run ended before the hang-up: " << shown;
  close(master);
  kill(pid, SIGCONT);
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  const std::string report = ReadFileBytes(work / "VELKARIS.RPT");
  for (const std::string name : {"gross.bin", "x.txt", "y.txt", "z.txt"}) {
    // Code page 437 text: "verschl" and the rest
    const std::string line = name + std::string(12 - name.size(), ' ') + " -> erfolgreich verschl";
    EXPECT_TRUE(Contains(report, line)) << report;
  }
  EXPECT_TRUE(Contains(report, "Velkaris beendet.")) << report;
  EXPECT_NE(ReadFileBytes(work / "z.txt"), Text);
}

TEST(Terminal, PipeThatStaysOpenEndsOnABreak) {
  for (const int sig : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(sig);
    TempDir work;
    WriteFileBytes(work / "brief.txt", Text);
    PtyOptions options;
    options.stdinOpenPipe = true;
    PtySession vk({"e", "/n", "brief.txt"}, work.path(), options);
    ASSERT_TRUE(vk.ReadUntil(Prompt)) << vk.Output();
    vk.ReadFor(100);
    vk.Signal(sig);
    EXPECT_EQ(vk.Finish(), 0) << vk.Output();
    EXPECT_TRUE(Contains(vk.Output(), "BENUTZERABBRUCH.")) << vk.Output();
    EXPECT_EQ(ReadFileBytes(work / "brief.txt"), Text);
  }
}

}  // namespace
