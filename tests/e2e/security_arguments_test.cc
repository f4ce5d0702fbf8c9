// What another user sees of a run in the process list: the arguments
// without any password, and not the length of one.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/pty_session.h"
#include "support/run_vk.h"

namespace {

std::string CommandLineOf(pid_t pid) {
  return ReadFileBytes("/proc/" + std::to_string(pid) + "/cmdline");
}

TEST(ArgumentArea, ShowsNoPasswordWhileTheProgramWaits) {
  struct Case {
    std::vector<std::string> args;
    std::string wait;   // what the program shows while it waits
    std::string shown;  // the argument area after the program's path
  };
  const std::string key = "Drücken Sie eine Taste ...";
  const std::vector<Case> cases = {
      {{"e", "/z", "/pGeheim99", "f"}, key, " e /z f"},
      {{"x", "/pGeheim99", "f"}, key, " x f"},
      {{"e", "/pGeheim99", "/PAnders99", "f"}, key, " e f"},
      {{"e", "/pGeh", "-pGeheim99", "f"}, key, " e f"},
      {{"e", "/p\"Blaue", "Stunde", "Geheim\"", "/z", "f"}, key, " e /z f"},
      {{"e", "/p\"Blaue", "--", "Geheim99\"", "/z", "f"}, key, " e /z f"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[1] + " " + c.args[2]);
    TempDir work;
    PtySession vk(c.args, work.path());  // ends the program when it goes
    ASSERT_TRUE(vk.Started());
    ASSERT_TRUE(vk.ReadUntil(c.wait)) << vk.Output();
    const std::string area = CommandLineOf(vk.Pid());
    EXPECT_EQ(area, ProgramCopy() + c.shown + '\0');  // no trailing NULs: no length
    EXPECT_EQ(area.find("Geheim"), std::string::npos);
    EXPECT_EQ(area.find("Anders"), std::string::npos);
  }
}

// Whether an argument names a file here is read from the directory's
// listing, never asked by that name: a look-up of "-pGeheimnis123" would
// carry the password to an NFS, CIFS or FUSE server and into its logs. A
// password after the file names (after "--" too) is refused whatever it
// holds, so that no search line shows what the process list hides.
TEST(ArgumentArea, APasswordIsNeverAName) {
  if (RunCommand("command -v strace >/dev/null").exitCode != 0)
    GTEST_SKIP() << "needs strace (scripts/deps.sh test installs it)";
  struct Case {
    std::vector<std::string> args;
    std::string screen;  // a text the screen holds
    int exitCode;
  };
  const std::string after = "' steht hinter den Dateinamen: Optionen vor die Dateinamen setzen.";
  const Case cases[] = {
      {{"e", "/n", "-pGeheimnis123", "brief.txt"}, "davon 1 erfolgreich.", 1},
      {{"e", "/n", "-pGeheimnis123", "-c", "brief.txt"}, "'-c' ist Option und Dateiname", 0},
      {{"e", "/n", "brief.txt", "-pGeheimnis123"}, "'-p..." + after, 0},
      {{"e", "/n", "/pAnders99", "brief.txt", "-pGeheim/123"}, "'-p..." + after, 0},
      {{"e", "/n", "brief.txt", "/pGeheimnis123"}, "'/p..." + after, 0},
      {{"e", "/n", "/pAnders99", "--", "brief.txt", "-pGeheimnis123"}, "'-p..." + after, 0},
  };
  for (const Case& c : cases) {
    std::string line;
    for (const std::string& arg : c.args) line += " '" + arg + "'";
    SCOPED_TRACE(line);
    TempDir work;
    WriteFileBytes(work / "brief.txt", "Lieber Hans,\n");
    WriteFileBytes(work / "-c", "");
    // LeakSanitizer cannot run under ptrace; the leak check has its own runs.
    const VkRun run = RunCommand("cd '" + work.path() + "' && ASAN_OPTIONS=detect_leaks=0 " +
                                 "strace -f -qq -o trace.log " + "-e trace=%file '" +
                                 ProgramCopy() + "'" + line + " </dev/null");
    EXPECT_EQ(run.exitCode, c.exitCode) << run.output;
    EXPECT_NE(run.output.find(c.screen), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("Geheim"), std::string::npos) << run.output;
    const std::string trace = ReadFileBytes(work / "trace.log");
    ASSERT_FALSE(trace.empty());
    std::size_t start = 0;
    for (std::size_t end; (end = trace.find('\n', start)) != std::string::npos; start = end + 1) {
      const std::string call = trace.substr(start, end - start);
      if (call.find("execve(") == std::string::npos) {  // the one call that carries argv
        EXPECT_EQ(call.find("Geheim"), std::string::npos) << call;
      }
    }
  }
}

}  // namespace
