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
  const std::string prompt = "Passwort (4..56) >";
  const std::vector<Case> cases = {
      {{"e", "/z", "/pGeheim99", "f"}, key, " e /z f"},
      {{"x", "/pGeheim99", "f"}, key, " x f"},
      {{"e", "/pGeheim99", "/PAnders99", "f"}, key, " e f"},
      {{"e", "/pGeh", "-pGeheim99", "f"}, key, " e f"},
      {{"e", "/p\"Blaue", "Stunde", "Geheim\"", "/z", "f"}, key, " e /z f"},
      {{"e", "/n", "--", "f", "/pGeheim99"}, prompt, " e /n -- f"},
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

}  // namespace
