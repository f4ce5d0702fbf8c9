// A file past 4 GiB, the size no 32-bit offset holds: it is found, listed
// and its status read like any other (a 32-bit build needs 64-bit file
// offsets for that).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/run_vk.h"

namespace {

TEST(LargeFile, SparseFilePastFourGibIsFoundAndRead) {
  TempDir work;
  std::string header(12, '\0');
  header += "\x07\x05\x08VELKARIS";
  WriteFileBytes(work / "gross.dat", header);
  std::filesystem::resize_file(work / "gross.dat", (5ull << 30) + 7);

  const VkRun run = RunVk({"v", "/n", "*.dat"}, work.path());
  EXPECT_EQ(run.exitCode, 1) << run.output;
  EXPECT_NE(run.output.find("■ 1 Dateien gefunden."), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("gross.dat  VERSCHLÜSSELT."), std::string::npos) << run.output;
}

}  // namespace
