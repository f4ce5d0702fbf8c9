// One password by every route: the same bytes given with /p, piped, in a
// password file and through a descriptor give the same key or the same
// refusal, in the real program.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "support/pty_session.h"
#include "support/run_vk.h"

namespace {

const std::string Plain = "Hallo Welt\n";

enum class Route { Option, Pipe, File, Descriptor };

const char* Name(Route route) {
  constexpr const char* names[] = {"/p", "pipe", "--password-file", "--password-fd"};
  return names[static_cast<int>(route)];
}

std::string Quoted(const std::string& text) {
  std::string quoted = "'";
  for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// vk in mode e or d on brief.txt in dir, the password bytes given by route.
VkRun RunWith(Route route, const std::string& mode, const std::string& bytes,
              const std::string& dir) {
  const std::string program =
      "cd " + Quoted(dir) + " && " + Quoted(ProgramCopy()) + " " + mode + " /n --unix-exit ";
  const std::string line = bytes + "\n";
  WriteFileBytes(dir + "/pw", mode == "e" && route == Route::Pipe ? line + line : line);
  chmod((dir + "/pw").c_str(), 0600);
  switch (route) {
    case Route::Option:
      return RunCommand(program + Quoted("/p" + bytes) + " brief.txt </dev/null");
    case Route::Pipe:
      return RunCommand(program + "brief.txt <pw");
    case Route::File:
      return RunCommand(program + "--password-file pw brief.txt </dev/null");
    case Route::Descriptor:
      return RunCommand(program + "--password-fd 3 brief.txt 3<pw </dev/null");
  }
  return {};
}

struct RouteCase {
  const char* name;
  std::string bytes;
  std::string refusal;  // in mode e; empty: taken
  std::string key;      // what decrypts the result (the key ends at a zero)
};

TEST(PasswordRoutes, SameBytesSameKeyOrSameRefusal) {
  const std::string special = "Das Passwort enthält eine Sondertaste und wird nicht angenommen.";
  const std::vector<RouteCase> cases = {
      {"DEL is the byte 0x7F",
       "abc\x7f"
       "def",
       "", "abc⌂def"},
      {"§ and an umlaut", "Akte§1995ü", "", "Akte§1995ü"},
      {"a cursor key: refused for e, the key for d", "abcd\x1b[Aef", special, "abcd"},
      {"Latin-1",
       "Gr\xfc\xdf"
       "e1",
       "Das Passwort ist nicht in UTF-8: umwandeln, z. B. mit iconv -f CP437 -t UTF-8.", ""},
      {"a lone Esc",
       "abc\x1b"
       "def",
       "Das Passwort enthält Backspace, Enter oder Esc und wird nicht angenommen.", ""},
  };
  const Route routes[] = {Route::Option, Route::Pipe, Route::File, Route::Descriptor};
  for (const RouteCase& c : cases) {
    for (const Route route : routes) {
      SCOPED_TRACE(testing::Message() << c.name << " by " << Name(route));
      TempDir work;
      WriteFileBytes(work / "brief.txt", Plain);
      VkRun run = RunWith(route, "e", c.bytes, work.path());
      if (!c.refusal.empty()) {
        EXPECT_NE(run.output.find("\n" + c.refusal + "\n"), std::string::npos) << run.output;
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_EQ(ReadFileBytes(work / "brief.txt"), Plain);
        if (c.key.empty()) continue;
        run = RunVk({"e", "/n", "/p" + c.key, "brief.txt"}, work.path());
      }
      ASSERT_NE(ReadFileBytes(work / "brief.txt"), Plain) << run.output;
      // Decrypted by the next route: every route makes the key the others make.
      const Route next = routes[(static_cast<int>(route) + 1) % 4];
      run = RunWith(c.refusal.empty() ? next : route, "d", c.bytes, work.path());
      EXPECT_EQ(run.exitCode, 0) << run.output;
      EXPECT_EQ(ReadFileBytes(work / "brief.txt"), Plain);
    }
  }
}

// A read that fails is no end of the line: standard input a directory
// (EISDIR), a password file or descriptor the same.
TEST(PasswordRoutes, AFailedReadGivesNoPassword) {
  TempDir work;
  WriteFileBytes(work / "brief.txt", Plain);
  mkdir((work / "dir").c_str(), 0700);
  const std::string program =
      "cd " + Quoted(work.path()) + " && " + Quoted(ProgramCopy()) + " d /n --unix-exit ";
  for (const std::string& tail :
       {std::string("brief.txt <dir"), std::string("--password-fd 3 brief.txt 3<dir </dev/null")}) {
    SCOPED_TRACE(tail);
    const VkRun run = RunCommand(program + tail);
    EXPECT_NE(run.output.find("\nDas Passwort konnte nicht gelesen werden.\n"), std::string::npos)
        << run.output;
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(ReadFileBytes(work / "brief.txt"), Plain);
  }
}

// Two blanks inside /p's quotes, whether the shell splits the words or
// hands them over in one argument, are the key of one blank, as the DOS
// version read the line; the other routes take a line's blanks as they are.
TEST(PasswordRoutes, BlanksOfAPasswordOptionReadAsOne) {
  for (const char* option : {"/p\"Blaue  Stunde !\"", "'/pBlaue  Stunde !'"}) {
    SCOPED_TRACE(option);
    TempDir work;
    WriteFileBytes(work / "brief.txt", Plain);
    const std::string program = "cd " + Quoted(work.path()) + " && " + Quoted(ProgramCopy()) + " ";
    ASSERT_EQ(RunCommand(program + "e /n " + option + " brief.txt").exitCode, 1);
    WriteFileBytes(work / "pw", "Blaue  Stunde !\n");
    chmod((work / "pw").c_str(), 0600);
    const VkRun twoBlanks = RunCommand(program + "d /n --password-file pw brief.txt");
    EXPECT_NE(ReadFileBytes(work / "brief.txt"), Plain) << twoBlanks.output;
    WriteFileBytes(work / "pw", "Blaue Stunde !\n");
    const VkRun oneBlank = RunCommand(program + "d /n --password-file pw brief.txt");
    EXPECT_EQ(oneBlank.exitCode, 1) << oneBlank.output;
    EXPECT_EQ(ReadFileBytes(work / "brief.txt"), Plain) << oneBlank.output;
  }
}

// Keys typed into a descriptor at a terminal come in the keyboard's mode,
// without prompt or echo: the prompt is the place to type them.
TEST(PasswordRoutes, DescriptorAtATerminalIsRefused) {
  TempDir work;
  WriteFileBytes(work / "brief.txt", Plain);
  PtySession vk({"e", "/n", "--password-fd", "0", "brief.txt"}, work.path());
  ASSERT_TRUE(vk.Started());
  EXPECT_TRUE(vk.ReadUntil("Dateideskriptor 0 ist ein Terminal:")) << vk.Output();
  EXPECT_EQ(vk.Output().find("Passwort (4..56) >"), std::string::npos);
  EXPECT_EQ(vk.Finish(), 0) << vk.Output();
  EXPECT_EQ(ReadFileBytes(work / "brief.txt"), Plain);
}

}  // namespace
