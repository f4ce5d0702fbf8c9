// A power cut during a run over a folder, or right after vk said every
// file was done, loses nothing on ext4 and XFS: the program, built with
// crash points, is stopped at sampled file calls with its file system
// shut down there without writing out its journal (as a power cut leaves
// it), which is then mounted again; or the test shuts the file system
// down so the moment the run has ended. Each source or its complete
// result must stand, only the VK.TMP of the file whose turn it was, and
// after a run that went through every result.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "fs/crash_file_system.h"
#include "proofs/proof_folder.h"
#include "support/loop_image.h"
#include "support/run_vk.h"

namespace {

namespace fs = std::filesystem;

// Calls between two cuts: a folder's run makes 250 to 450 calls, and a
// prime moves the cuts over the steps of the files.
constexpr long CutStride = 13;

class FolderPowerCutProof : public ::testing::TestWithParam<std::tuple<std::string, FolderLayout>> {
};

// The folder laid and made durable, so that only vk's own steps can be
// lost to the cut.
void LayDurably(const ProofFolder& folder) {
  folder.Lay();
  const int fd = open(folder.Root().c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(syncfs(fd), 0);
  close(fd);
}

// The inodes in use on the file system of mount beyond those that its
// names lead to (the folder has no second names): files without a name,
// which a crash must not leave behind.
long Unnamed(const std::string& mount) {
  struct statvfs counts;
  if (statvfs(mount.c_str(), &counts) != 0) return -1;
  long named = 1;  // the root
  for (auto entry = fs::recursive_directory_iterator(mount);
       entry != fs::recursive_directory_iterator(); ++entry)
    ++named;
  return static_cast<long>(counts.f_files - counts.f_ffree) - named;
}

TEST_P(FolderPowerCutProof, CutsDuringAndAfterTheRunLoseNothing) {
#if !VK_CRASH_POINTS
  GTEST_SKIP() << "vk was built without crash points (-DVK_CRASH_POINTS=ON)";
#endif
  const auto& [type, layout] = GetParam();
  LoopImage image(type);
  if (!image.Ready()) GTEST_SKIP() << image.Why();
  const std::string root = image.Root() + "/ordner";
  fs::create_directory(root);
  const ProofFolder folder(root, layout);
  LayDurably(folder);
  const long unnamed = Unnamed(image.Root());  // the file system's own
  long k = 1;
  for (; k < 100000 && !HasFailure(); k += CutStride) {
    SCOPED_TRACE(testing::Message() << "power cut at call " << k);
    LayDurably(folder);
    const VkRun run = RunVk(folder.Args(), root, "", "",
                            {"VK_CRASH_AT=" + std::to_string(k), "VK_CRASH_SHUTDOWN=" + root});
    ASSERT_NE(run.exitCode, CrashPointExitCode + 1) << "the shutdown ioctl failed";
    if (run.exitCode != CrashPointExitCode) break;  // past the run's last call
    ASSERT_TRUE(image.Remount());
    (void)folder.CheckInterrupted(true);
    EXPECT_EQ(Unnamed(image.Root()), unnamed) << "a file without a name is left";
  }
  EXPECT_GT(k, 16 * CutStride) << "too few cuts to have met each file";
  {
    SCOPED_TRACE("power cut as vk ends, having said every file was done");
    LayDurably(folder);
    const VkRun run = RunVk(folder.Args(), root);
    folder.CheckCompleted(run.exitCode, run.output);
    const std::string done = folder.CheckInterrupted(true);
    ASSERT_TRUE(image.CutPower());
    EXPECT_EQ(folder.CheckInterrupted(true), done) << "a file vk said was done is not";
    EXPECT_EQ(Unnamed(image.Root()), unnamed) << "a file without a name is left";
  }
}

// Those whose names change in each way: in place and wiped, into a target
// directory, and --recursive into one, vk e and vk d.
std::vector<FolderLayout> CutLayouts() {
  std::vector<FolderLayout> chosen;
  for (const FolderLayout& layout : FolderLayouts()) {
    const std::string what = layout.what;
    if (layout.encrypting ? what == "in place" || what.ends_with("sources removed")
                          : what == "in place, wiped" || what.starts_with("recursive"))
      chosen.push_back(layout);
  }
  return chosen;
}

INSTANTIATE_TEST_SUITE_P(Images, FolderPowerCutProof,
                         testing::Combine(testing::Values("ext4", "xfs"),
                                          testing::ValuesIn(CutLayouts())),
                         [](const auto& info) {
                           return std::get<0>(info.param) + "_" +
                                  LayoutName(std::get<1>(info.param));
                         });

}  // namespace
