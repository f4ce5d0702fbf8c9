// A power cut at any moment loses no data, with the one sync per file that
// ext4 and XFS allow: the program, built with crash points, is stopped at
// its k-th file call for every k, its file system shut down there without
// writing out its journal (as a power cut leaves it), then mounted again;
// the source or the complete result must stand under the name.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "fs/crash_file_system.h"
#include "proofs/proof_files.h"
#include "support/loop_image.h"
#include "support/run_vk.h"

namespace {

namespace fs = std::filesystem;

const std::string Name = "daten.dat";
// Two whole work buffers and a rest: a body of several writes.
const std::string Plain = TestData(2 * WorkBufferBytes + 1001, 7);

struct Layout {
  const char* what;
  std::vector<std::string> options;
  bool toTarget;
};

const Layout Layouts[] = {
    {"in place", {}, false},
    {"in place, wiped", {"/o"}, false},
    {"into a target directory, source removed", {"/t"}, true},
};

void PrintTo(const Layout& layout, std::ostream* out) {
  *out << layout.what;
}

class PowerCutProof : public ::testing::TestWithParam<std::tuple<std::string, Layout>> {};

// Writes the source and makes it durable, so that only vk's own steps
// can be lost to the cut.
void FreshFiles(const std::string& root) {
  for (const char* dir : {"quelle", "ziel"}) {
    fs::remove_all(root + "/" + dir);
    fs::create_directory(root + "/" + dir);
  }
  WriteFileBytes(root + "/quelle/" + Name, Plain);
  const int fd = open(root.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(syncfs(fd), 0);
  close(fd);
}

TEST_P(PowerCutProof, EveryCallLeavesTheSourceOrTheCompleteResult) {
#if !VK_CRASH_POINTS
  GTEST_SKIP() << "vk was built without crash points (-DVK_CRASH_POINTS=ON)";
#endif
  const auto& [type, layout] = GetParam();
  LoopImage image(type);
  if (!image.Ready()) GTEST_SKIP() << image.Why();
  const std::string root = image.Root(), source = root + "/quelle/" + Name;
  const std::string final = (layout.toTarget ? root + "/ziel/" : root + "/quelle/") + Name;
  std::vector<std::string> args = {"e", "/n", PasswordOption};
  args.insert(args.end(), layout.options.begin(), layout.options.end());
  if (layout.toTarget) args.push_back("/d" + root + "/ziel/");
  args.push_back(Name);
  long k = 1;
  for (; k < 10000; ++k) {
    SCOPED_TRACE(testing::Message() << "power cut at call " << k);
    FreshFiles(root);
    if (HasFatalFailure()) return;
    const VkRun run = RunVk(args, root + "/quelle", "", "",
                            {"VK_CRASH_AT=" + std::to_string(k), "VK_CRASH_SHUTDOWN=" + root});
    ASSERT_NE(run.exitCode, CrashPointExitCode + 1) << "the shutdown ioctl failed";
    ASSERT_TRUE(image.Remount());
    const bool sourceIntact = PathExists(source) && ReadFileBytes(source) == Plain;
    const bool resultStands = PathExists(final) && DecryptsTo(ReadFileBytes(final), Plain);
    ASSERT_TRUE(sourceIntact || resultStands) << "neither the source nor the result";
    if (PathExists(final) && final != source) {
      EXPECT_TRUE(resultStands) << "an unfinished file under the final name";
    }
    if (run.exitCode != CrashPointExitCode) {
      EXPECT_EQ(run.exitCode, 1) << run.output;  // past the run's last call
      EXPECT_TRUE(resultStands);
      break;
    }
  }
  EXPECT_GT(k, 20) << "the run made too few file calls to have worked on the file";
}

std::string CaseName(const testing::TestParamInfo<PowerCutProof::ParamType>& info) {
  std::string name = std::get<0>(info.param) + "_";
  for (const char c : std::string(std::get<1>(info.param).what)) {
    if (std::isalnum(static_cast<unsigned char>(c))) name += c;
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(Images, PowerCutProof,
                         testing::Combine(testing::Values("ext4", "xfs"),
                                          testing::ValuesIn(Layouts)),
                         CaseName);

}  // namespace
