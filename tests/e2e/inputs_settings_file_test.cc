// VK.INI as something other than a plain file: a FIFO never holds the run
// up, and /y replaces a link instead of writing through it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "support/run_vk.h"

namespace {

TEST(SettingsFileKinds, FifoIsNoFileAndALinkIsReplaced) {
  TempDir program, work;
  ASSERT_EQ(mkfifo((program / "VK.INI").c_str(), 0644), 0);
  const auto start = std::chrono::steady_clock::now();
  VkRun run = RunVk({"v", "/n", "x"}, work.path(), "", program.path());
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
  EXPECT_EQ(run.exitCode, 1) << run.output;
  EXPECT_EQ(run.output.find("Optionen"), std::string::npos) << run.output;

  unlink((program / "VK.INI").c_str());
  WriteFileBytes(work / "target", "untouched");
  ASSERT_EQ(symlink((work / "target").c_str(), (program / "VK.INI").c_str()), 0);
  run = RunVk({"v", "/y", "/u", "/n", "x"}, work.path(), "", program.path());
  EXPECT_NE(run.output.find("Optionen gesichert."), std::string::npos) << run.output;
  EXPECT_EQ(ReadFileBytes(work / "target"), "untouched");
  struct stat info;
  ASSERT_EQ(lstat((program / "VK.INI").c_str(), &info), 0);
  EXPECT_TRUE(S_ISREG(info.st_mode));
  EXPECT_EQ(info.st_mode & 0777, 0644u);
}

}  // namespace
