#include "ops/wipe_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "ops/crypt_file.h"
#include "ops/crypt_fixture.h"
#include "platform/byte_order.h"
#include "platform/process.h"
#include "platform/random_source.h"

namespace {

class WipeFileTest : public CryptTest {};

// One pass as the seam records it: the name and the file checked against
// what was seen (which gives the length), the writes at their offsets, the
// flush and the file's state after it; never an open by name.
std::vector<FsCall> PassCalls(int writes) {
  std::vector<FsCall> kinds = {FsCall::StatAt, FsCall::Stat};
  kinds.insert(kinds.end(), writes, FsCall::Write);
  kinds.push_back(FsCall::Sync);
  kinds.push_back(FsCall::Stat);
  return kinds;
}

TEST_F(WipeFileTest, ZeroPassesOverwriteWholeFileInPlace) {
  struct Case {
    std::size_t size;
    int passes;
    int writesPerPass;
    const char* lastBar;  // odd passes draw full blocks, even ones dark shade
  };
  const Case cases[] = {
      {0, 1, 0, "█"},
      {100, 2, 1, "▓"},
      {65024 * 3 + 5, 3, 4, "█"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    const std::string path = PathOf("DATEN.TXT");
    PutFile(path, Patterned(c.size));
    Settings().WipePasses = static_cast<uint8_t>(c.passes);
    Faults().Clear();
    Faults().ForgetCalls();
    screen->GotoXY(5, 2);
    EXPECT_TRUE(WipePath(path));
    EXPECT_EQ(FileBytes(path), std::string(c.size, '\0'));
    std::vector<FsCall> expected = {FsCall::Open, FsCall::Stat};  // by WipePath, once
    for (int pass = 0; pass < c.passes; ++pass) {
      const auto one = PassCalls(c.writesPerPass);
      expected.insert(expected.end(), one.begin(), one.end());
    }
    expected.push_back(FsCall::Close);
    EXPECT_EQ(CallKinds(), expected);
    // Every pass redraws the same 20 cells.
    EXPECT_EQ(screen->Row(2), "    " + Cells(c.lastBar, 20));
  }
}

// A break while wiping ends the wipe after the pass it came in, which has
// overwritten every byte; the break stays for the run to end on.
TEST_F(WipeFileTest, BreakEndsTheWipeAfterItsPass) {
  const std::string path = PathOf("DATEN.TXT");
  PutFile(path, Patterned(65024 * 3 + 5));
  Settings().WipePasses = 9;
  Faults().ForgetCalls();
  BreakFlag = 1;
  EXPECT_TRUE(WipePath(path));
  EXPECT_EQ(BreakFlag, 1);
  BreakFlag = 0;
  EXPECT_EQ(FileBytes(path), std::string(65024 * 3 + 5, '\0'));
  // One pass only, as PassCalls(4) has it, between WipePath's open and close.
  const std::vector<FsCall> expected = {FsCall::Open,  FsCall::Stat,  FsCall::StatAt, FsCall::Stat,
                                        FsCall::Write, FsCall::Write, FsCall::Write,  FsCall::Write,
                                        FsCall::Sync,  FsCall::Stat,  FsCall::Close};
  EXPECT_EQ(CallKinds(), expected);
}

TEST_F(WipeFileTest, RandomPassesWriteFreshWordsBelow65535) {
  Settings().WipeRandom = 1;
  const std::string path = PathOf("DATEN.TXT");
  for (std::size_t size : {std::size_t{100}, std::size_t{65024 * 2 + 6}}) {
    SCOPED_TRACE(size);
    PutFile(path, std::string(size, '\xFF'));
    ASSERT_TRUE(WipePath(path));
    const std::string first = FileBytes(path);
    ASSERT_EQ(first.size(), size);
    for (std::size_t i = 0; i + 1 < size; i += 2) {
      ASSERT_NE(Load16(reinterpret_cast<const uint8_t*>(first.data()) + i), 0xFFFF) << i;
    }
    EXPECT_NE(first, std::string(size, '\0'));
    ASSERT_TRUE(WipePath(path));
    EXPECT_NE(FileBytes(path), first);
  }
}

// The bulk draws of a wipe cover 0..65534 evenly, also when the count is
// no multiple of the words one step gives.
TEST(WipingDraws, FillRandomWordsCoverTheirRangeEvenly) {
  constexpr std::size_t Count = 65537;
  std::vector<uint8_t> words(2 * Count + 2, 0xFF);
  FillRandomWords(words.data(), Count);
  EXPECT_EQ(Load16(words.data() + 2 * Count), 0xFFFF);  // nothing beyond count
  std::vector<int> high(4, 0), low(4, 0);               // by the top two bits and by the bottom two
  for (std::size_t i = 0; i < Count; ++i) {
    const uint16_t w = Load16(words.data() + 2 * i);
    ASSERT_LT(w, 65535);
    ++high[w / 16384];
    ++low[w % 4];
  }
  for (int c : high) EXPECT_NEAR(c, Count / 4, 700);
  for (int c : low) EXPECT_NEAR(c, Count / 4, 700);
}

TEST_F(WipeFileTest, FailedPassIsReportedAndOthersStillRun) {
  const std::string path = PathOf("DATEN.TXT");
  const std::string original = Patterned(1000);
  PutFile(path, original);
  Settings().WipePasses = 1;
  Faults().FailCallsOnPath(FsCall::StatAt, "DATEN");  // the name cannot be checked
  screen->GotoXY(5, 2);
  EXPECT_FALSE(WipePath(path));
  EXPECT_EQ(FileBytes(path), original);
  EXPECT_EQ(screen->Row(2), "");  // no bar for a pass that cannot start

  Faults().Clear();
  Settings().WipePasses = 2;
  Faults().FailNthCall(FsCall::Write, 1);
  EXPECT_FALSE(WipePath(path));
  EXPECT_EQ(FileBytes(path), std::string(1000, '\0'));  // the second pass did its work

  Faults().Clear();
  Faults().FailNthCall(FsCall::Sync, 2);
  EXPECT_FALSE(WipePath(path));
}

TEST_F(WipeFileTest, PassWithoutALengthWritesNothing) {
  const std::string path = PathOf("DATEN.TXT");
  const std::string original = Patterned(1000);
  // The handle's length cannot be taken (the first Stat is the fixture's,
  // the second the check against what was seen, which confirms the length
  // of the first pass, the third the state the first pass left, which
  // gives the second its length): that pass writes nothing. Writes fail too, so that a pass that
  // went on regardless could not fill the disk.
  for (const int nth : {2, 3}) {
    SCOPED_TRACE(nth);
    Settings().WipePasses = static_cast<uint8_t>(nth - 1);
    PutFile(path, original);
    Faults().Clear();
    Faults().FailNthCall(FsCall::Stat, nth);
    Faults().FailCallsOnPath(FsCall::Write, "DATEN");
    Faults().ForgetCalls();
    EXPECT_FALSE(WipePath(path));
    const std::vector<FsCall> kinds = CallKinds();
    EXPECT_EQ(kinds.back(), FsCall::Close);
    EXPECT_EQ(std::count(kinds.begin(), kinds.end(), FsCall::Write), nth - 2);
    EXPECT_EQ(FileBytes(path), original);
  }
}

// A file saved under the name while the wipe runs (an editor's rename) is
// never written: the passes go through the handle, and the name is
// checked against it before each one.
TEST_F(WipeFileTest, FileSavedUnderTheNameMeanwhileIsNotWiped) {
  const std::string path = PathOf("DATEN.TXT"), saved = PathOf("neu.tmp");
  Settings().WipePasses = 3;
  PutFile(path, Patterned(3 * 65024 + 5));
  Faults().RunBeforeNthCall(FsCall::Sync, 1, "DATEN", [&] {
    PutFile(saved, "gerade gespeichert");
    ASSERT_EQ(Memory().Rename(CurrentDirectory, saved, CurrentDirectory, path, RenameHow::Replace),
              FsError::None);
  });
  EXPECT_FALSE(WipePath(path));
  EXPECT_EQ(FileBytes(path), "gerade gespeichert");
  int writes = 0;
  for (const FsCall kind : CallKinds()) writes += kind == FsCall::Write;
  EXPECT_EQ(writes, 4);  // the first pass only
}

}  // namespace
