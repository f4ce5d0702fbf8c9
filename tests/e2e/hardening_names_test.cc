// A name that carries bidirectional or other format characters reads on
// the screen as it does in the report: each such character a "?".
#include <gtest/gtest.h>

#include <string>

#include "support/pty_session.h"
#include "support/run_vk.h"

namespace {

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST(HardeningNames, FormatCharactersShowAsQuestionMarks) {
  // Right-to-left override: shown raw, "i\u202Etxt.exe" would read "iexe.txt".
  const std::string name = "i\u202Etxt.exe\u200B";
  TempDir work;
  WriteFileBytes(work / name, "Hallo Welt\n");
  const VkRun run = RunVk({"e", "/n", "/r", "/pgeheim", name}, work.path());
  EXPECT_EQ(run.exitCode, 1) << run.output;
  EXPECT_TRUE(Contains(run.output, "i?txt.exe?")) << run.output;
  EXPECT_FALSE(Contains(run.output, "\u202E")) << run.output;
  EXPECT_TRUE(Contains(ReadFileBytes(work / "VELKARIS.RPT"), "i?txt.exe?"));

  PtySession vk({"d", "/n", "/pgeheim", name}, work.path());
  EXPECT_EQ(vk.Finish(), 1) << vk.Output();
  EXPECT_TRUE(Contains(vk.Output(), "i?txt.exe?")) << vk.Output();
  EXPECT_FALSE(Contains(vk.Output(), "\u202E")) << vk.Output();
  EXPECT_EQ(ReadFileBytes(work / name), "Hallo Welt\n");
}

}  // namespace
