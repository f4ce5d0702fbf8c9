// A password that begins with a cursor key gives no key: the run ends
// before any file or the report is touched.
#include <gtest/gtest.h>

#include <string>

#include "support/pty_session.h"
#include "support/run_vk.h"

namespace {

TEST(NoKeyEndToEnd, PasswordStartingWithAnExtendedKeyTouchesNothing) {
  TempDir work;
  const std::string text = "Hallo Welt\n";
  WriteFileBytes(work / "brief.txt", text);
  PtySession vk({"d", "/n", "/r", "brief.txt"}, work.path());
  ASSERT_TRUE(vk.ReadUntil("Passwort (4..56) >")) << vk.Output();
  ASSERT_TRUE(vk.WaitForKeyMode());
  ASSERT_TRUE(vk.Type("\x1b[Aabcd\r"));  // cursor up: the code 0, then its scan code
  EXPECT_EQ(vk.Finish(), 0);
  EXPECT_NE(vk.Output().find("Das Passwort beginnt mit einer Sondertaste und ergibt keinen "
                             "Schlüssel."),
            std::string::npos)
      << vk.Output();
  EXPECT_FALSE(PathExists(work / "VELKARIS.RPT"));
  EXPECT_EQ(ReadFileBytes(work / "brief.txt"), text);
}

}  // namespace
