// A crash at any moment loses no data: the program, built with crash
// points, is ended abruptly at its k-th file primitive call, for every k
// from the first call to the last, and the disk is examined each time.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "fs/crash_file_system.h"
#include "proofs/proof_files.h"
#include "support/run_vk.h"

namespace {

namespace fs = std::filesystem;

constexpr int CompletedRun = 1;
const std::string Name = "daten.dat";

// Two whole cycles, then a last cycle of three whole buffers and a rest
// that is no whole number of cipher blocks.
const std::string Plain = TestData(2 * CycleBytes + 3 * WorkBufferBytes + 1001);

struct Layout {
  const char* what;
  std::vector<std::string> options;
  bool toTarget;  // output into another directory given with /d
  bool kept;      // the source stays (/d without /t)
  bool wiping;    // /o: the source is overwritten before it is deleted
};

const Layout Layouts[] = {
    {"in place", {}, false, false, false},
    {"in place, wiped", {"/o"}, false, false, true},
    // Without /t the source stays, and /o must not touch it either.
    {"into a target directory, source kept", {"/o"}, true, true, false},
    {"into a target directory, source removed", {"/t"}, true, false, false},
    {"into a target directory, source wiped", {"/t", "/or"}, true, false, true},
};

void PrintTo(const Layout& layout, std::ostream* out) {
  *out << layout.what;
}

class CrashProof : public ::testing::TestWithParam<std::tuple<bool, Layout>> {
 protected:
  void SetUp() override {
#if !VK_CRASH_POINTS
    GTEST_SKIP() << "vk was built without crash points (-DVK_CRASH_POINTS=ON)";
#endif
    encrypting = std::get<0>(GetParam());
    layout = std::get<1>(GetParam());
    source = encrypting ? Plain : EncryptedPlain();
    sourceDir = work / "quelle";
    outDir = layout.toTarget ? work / "ziel" : sourceDir;
    args = {encrypting ? "e" : "d", "/n", PasswordOption};
    args.insert(args.end(), layout.options.begin(), layout.options.end());
    if (layout.toTarget) args.push_back("/d" + outDir);
    args.push_back(Name);
  }

  static std::string EncryptedPlain() {
    static const std::string encrypted = [] {
      TempDir dir;
      WriteFileBytes(dir / Name, Plain);
      RunVk({"e", "/n", PasswordOption, Name}, dir.path());
      return ReadFileBytes(dir / Name);
    }();
    return encrypted;
  }

  void FreshDirectories() {
    fs::remove_all(sourceDir);
    fs::remove_all(outDir);
    fs::create_directory(sourceDir);
    fs::create_directory(outDir);
    WriteFileBytes(sourceDir + "/" + Name, source);
  }

  // The whole result of the file, as the program would leave it.
  bool Complete(const std::string& path) const {
    if (!PathExists(path)) return false;
    const std::string bytes = ReadFileBytes(path);
    return encrypting ? DecryptsTo(bytes, Plain) : bytes == Plain;
  }

  // What must hold after a crash at call k.
  void CheckAfterCrash(long k) const {
    SCOPED_TRACE(testing::Message() << "crash at call " << k);
    const std::string sourcePath = sourceDir + "/" + Name;
    const std::string finalPath = outDir + "/" + Name, tempPath = outDir + "/VK.TMP";
    const bool sourceIntact = PathExists(sourcePath) && ReadFileBytes(sourcePath) == source;
    // Never the result under VK.TMP alone: it takes its name by an exchange
    // or a rename before the source is wiped or deleted.
    ASSERT_TRUE(sourceIntact || Complete(finalPath)) << "neither the source nor the result";
    // Nothing but wiping may change the source; and no unfinished file may
    // stand under the final name, where it would look like the result.
    if (PathExists(sourcePath) && !layout.wiping && finalPath != sourcePath) {
      EXPECT_TRUE(sourceIntact);
    }
    if (PathExists(sourcePath) && !layout.wiping && finalPath == sourcePath) {
      EXPECT_TRUE(sourceIntact || Complete(sourcePath));
    }
    if (finalPath != sourcePath && PathExists(finalPath)) {
      EXPECT_TRUE(Complete(finalPath));
    }
    if (layout.kept) {
      EXPECT_TRUE(sourceIntact);
    }
  }

  void CheckCompletedRun(const VkRun& run) const {
    ASSERT_EQ(run.exitCode, CompletedRun) << run.output;
    EXPECT_TRUE(Complete(outDir + "/" + Name));
    EXPECT_FALSE(PathExists(outDir + "/VK.TMP"));
    if (layout.toTarget) {
      EXPECT_EQ(PathExists(sourceDir + "/" + Name), layout.kept);
    }
  }

  TempDir work;
  bool encrypting = true;
  Layout layout;
  std::string source, sourceDir, outDir;
  std::vector<std::string> args;
};

TEST_P(CrashProof, EveryCallLeavesTheSourceOrTheCompleteResult) {
  long k = 1;
  for (; k < 100000; ++k) {
    FreshDirectories();
    const VkRun run = RunVk(args, sourceDir, "", "", {"VK_CRASH_AT=" + std::to_string(k)});
    if (run.exitCode != CrashPointExitCode) {
      CheckCompletedRun(run);  // k lies past the run's last call
      break;
    }
    CheckAfterCrash(k);
    if (HasFatalFailure()) return;
  }
  // Far more calls than the file's cycles make, unless the run stops early.
  EXPECT_GT(k, 60) << "the run made too few file calls to have worked on the file";
}

std::string CaseName(const testing::TestParamInfo<CrashProof::ParamType>& info) {
  std::string name = std::get<0>(info.param) ? "Encrypt_" : "Decrypt_";
  for (const char c : std::string(std::get<1>(info.param).what)) {
    if (std::isalnum(static_cast<unsigned char>(c))) name += c;
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(Layouts, CrashProof,
                         testing::Combine(testing::Bool(), testing::ValuesIn(Layouts)), CaseName);

// The program as installed has no crash points: the variable does nothing.
TEST(CrashPoints, ReleaseBuildIgnoresTheVariable) {
#if VK_CRASH_POINTS
  GTEST_SKIP() << "this build has crash points";
#endif
  TempDir work;
  WriteFileBytes(work / Name, Plain);
  const VkRun run =
      RunVk({"e", "/n", PasswordOption, Name}, work.path(), "", "", {"VK_CRASH_AT=1"});
  EXPECT_EQ(run.exitCode, CompletedRun) << run.output;
  EXPECT_TRUE(DecryptsTo(ReadFileBytes(work / Name), Plain));
}

}  // namespace
