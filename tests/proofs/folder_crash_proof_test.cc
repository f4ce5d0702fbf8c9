// A crash at any moment of a run over a folder loses no file and leaves
// nothing but the VK.TMP of the file whose turn it was: the program,
// built with crash points, is ended at its k-th file call, the folder
// laid anew each time. A folder takes hundreds of calls, most of them the
// bodies' reads and writes, and what a crash leaves changes only at some
// (a VK.TMP made, filled, named, a source moved, wiped, deleted): the
// calls are swept with a stride, and between two crashes that left
// different things the call where it changed is found by halving, so
// that every kind of leftover of each file's steps is met, and both
// sides of each change.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "fs/crash_file_system.h"
#include "proofs/proof_files.h"
#include "proofs/proof_folder.h"
#include "support/run_vk.h"

namespace {

constexpr long Stride = 16;

class FolderCrashProof : public ::testing::TestWithParam<FolderLayout> {};

TEST_P(FolderCrashProof, EachStepOfEachFileLeavesItsSourceOrItsResult) {
#if !VK_CRASH_POINTS
  GTEST_SKIP() << "vk was built without crash points (-DVK_CRASH_POINTS=ON)";
#endif
  TempDir work;
  const ProofFolder folder(work.path(), GetParam());
  std::map<long, std::string> left;  // what a crash at call k left, in classes
  const std::string pastTheEnd = "the run went through";
  const auto crashAt = [&](long k) {
    SCOPED_TRACE(testing::Message() << "crash at call " << k);
    folder.Lay();
    const VkRun run =
        RunVk(folder.Args(), folder.Root(), "", "", {"VK_CRASH_AT=" + std::to_string(k)});
    if (run.exitCode != CrashPointExitCode) {
      folder.CheckCompleted(run.exitCode, run.output);
      left[k] = pastTheEnd;
    } else {
      left[k] = folder.CheckInterrupted(false);
    }
    return left[k] != pastTheEnd;
  };
  long last = 1;
  while (last < 100000 && crashAt(last) && !HasFailure()) last += Stride;
  // Between two crashes that left different things, the call where it changed.
  std::vector<std::pair<long, long>> apart;
  for (long from = 1; from < last; from += Stride) apart.emplace_back(from, from + Stride);
  while (!apart.empty() && !HasFailure()) {
    const auto [from, to] = apart.back();
    apart.pop_back();
    if (to - from < 2 || left[from] == left[to]) continue;
    const long middle = from + (to - from) / 2;
    (void)crashAt(middle);
    apart.emplace_back(middle, to);
    apart.emplace_back(from, middle);
  }
  long calls = 0;  // the run's last call
  for (const auto& [k, what] : left)
    if (what != pastTheEnd) calls = std::max(calls, k);
  // Each file takes a dozen calls or more besides its body.
  EXPECT_GT(calls, 12L * static_cast<long>(folder.Files().size()));
  RecordProperty("calls", static_cast<int>(calls));
  RecordProperty("crashes", static_cast<int>(left.size()));
}

// The sample that tells a whole result after a kill sees each kind of
// damage a body can take there (a page missing, pieces in the wrong
// order, a cut, another file's data), as the whole decryption does.
TEST(SampleDecryption, TellsWhatTheWholeDecryptionTells) {
  TempDir dir;
  const std::string plain = TestData(10 * WorkBufferBytes + 1001, 3);
  WriteFileBytes(dir / "a", plain);
  (void)RunVk({"e", "/n", PasswordOption, "a"}, dir.path());
  const std::string whole = ReadFileBytes(dir / "a");
  ASSERT_TRUE(DecryptsTo(whole, plain));
  EXPECT_TRUE(SampleDecryptsTo(whole, plain));
  std::string page = whole, swapped = whole, lastBlock = whole;
  page.replace(31 + 5 * WorkBufferBytes + 8192, 4096, 4096, '\0');
  swapped.replace(31 + WorkBufferBytes, WorkBufferBytes, whole, 31 + 2 * WorkBufferBytes,
                  WorkBufferBytes);
  swapped.replace(31 + 2 * WorkBufferBytes, WorkBufferBytes, whole, 31 + WorkBufferBytes,
                  WorkBufferBytes);
  lastBlock[lastBlock.size() - 3] ^= 1;
  const std::string otherPlain = TestData(plain.size(), 4);
  for (const auto& [what, file, data] :
       {std::tuple{"a page missing", page, plain}, std::tuple{"two pieces swapped", swapped, plain},
        std::tuple{"the last block changed", lastBlock, plain},
        std::tuple{"a block short", whole.substr(0, whole.size() - 8), plain},
        std::tuple{"of other data", whole, otherPlain}}) {
    SCOPED_TRACE(what);
    EXPECT_FALSE(DecryptsTo(file, data));
    EXPECT_FALSE(SampleDecryptsTo(file, data));
  }
}

INSTANTIATE_TEST_SUITE_P(Layouts, FolderCrashProof, testing::ValuesIn(FolderLayouts()),
                         [](const auto& info) { return LayoutName(info.param); });

}  // namespace
