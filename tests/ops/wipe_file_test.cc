#include "ops/wipe_file.h"

#include <gtest/gtest.h>

#include <vector>

#include "cipher/byte_order.h"
#include "fs/file_faults.h"
#include "platform/random_source.h"
#include "ops/crypt_fixture.h"
#include "app/program.h"
#include "app/run_settings.h"

namespace {

class WipeFileTest : public CryptTest {};

std::vector<FilePrimitive> Kinds() {
  std::vector<FilePrimitive> kinds;
  for (const FileCall& call : RecordedFileCalls()) kinds.push_back(call.Kind);
  return kinds;
}

// One pass as the seam records it: open, measure, rewind, the writes, and
// the flush before the close.
std::vector<FilePrimitive> PassCalls(int writes) {
  std::vector<FilePrimitive> kinds = {CallOpen, CallSeek, CallSeek};
  kinds.insert(kinds.end(), writes, CallWrite);
  kinds.push_back(CallSync);
  kinds.push_back(CallClose);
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
    WriteFileBytes(path, Patterned(c.size));
    RunSettings.WipePasses = static_cast<uint8_t>(c.passes);
    ClearFileFaults();
    StartRecordingFileCalls();
    screen->GotoXY(5, 2);
    EXPECT_TRUE(WipeFile(path));
    EXPECT_EQ(ReadFileBytes(path), std::string(c.size, '\0'));
    std::vector<FilePrimitive> expected;
    for (int pass = 0; pass < c.passes; ++pass) {
      const auto one = PassCalls(c.writesPerPass);
      expected.insert(expected.end(), one.begin(), one.end());
    }
    EXPECT_EQ(Kinds(), expected);
    // Every pass redraws the same 20 cells.
    EXPECT_EQ(screen->Row(2), "    " + Cells(c.lastBar, 20));
  }
}

TEST_F(WipeFileTest, RandomPassesWriteFreshWordsBelow65535) {
  RunSettings.WipeRandom = 1;
  const std::string path = PathOf("DATEN.TXT");
  for (std::size_t size : {std::size_t{100}, std::size_t{65024 * 2 + 6}}) {
    SCOPED_TRACE(size);
    WriteFileBytes(path, std::string(size, '\xFF'));
    ASSERT_TRUE(WipeFile(path));
    const std::string first = ReadFileBytes(path);
    ASSERT_EQ(first.size(), size);
    for (std::size_t i = 0; i + 1 < size; i += 2) {
      ASSERT_NE(Load16(reinterpret_cast<const uint8_t*>(first.data()) + i), 0xFFFF) << i;
    }
    EXPECT_NE(first, std::string(size, '\0'));
    ASSERT_TRUE(WipeFile(path));
    EXPECT_NE(ReadFileBytes(path), first);
  }
}

// The bulk draws of a wipe cover 0..65534 evenly, also when the count is
// no multiple of the words one step gives.
TEST(WipingDraws, FillRandomWordsCoverTheirRangeEvenly) {
  constexpr std::size_t Count = 65537;
  std::vector<uint8_t> words(2 * Count + 2, 0xFF);
  FillRandomWords(words.data(), Count);
  EXPECT_EQ(Load16(words.data() + 2 * Count), 0xFFFF);  // nothing beyond count
  std::vector<int> high(4, 0), low(4, 0);  // by the top two bits and by the bottom two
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
  WriteFileBytes(path, original);
  RunSettings.WipePasses = 1;
  FailCallsOnPath(CallOpen, "DATEN");
  screen->GotoXY(5, 2);
  EXPECT_FALSE(WipeFile(path));
  EXPECT_EQ(ReadFileBytes(path), original);
  EXPECT_EQ(screen->Row(2), "");  // no bar without an open file

  ClearFileFaults();
  RunSettings.WipePasses = 2;
  FailNthCall(CallWrite, 1);
  EXPECT_FALSE(WipeFile(path));
  EXPECT_EQ(ReadFileBytes(path), std::string(1000, '\0'));  // the second pass did its work

  ClearFileFaults();
  FailNthCall(CallSync, 2);
  EXPECT_FALSE(WipeFile(path));
}

TEST_F(WipeFileTest, PassWithoutALengthWritesNothing) {
  const std::string path = PathOf("DATEN.TXT");
  const std::string original = Patterned(1000);
  RunSettings.WipePasses = 1;
  // The measuring seek fails (writes fail too, so that a pass that went on
  // regardless could not fill the disk), or the seek back to the start.
  for (const int nth : {1, 2}) {
    SCOPED_TRACE(nth);
    WriteFileBytes(path, original);
    ClearFileFaults();
    FailNthCall(CallSeek, nth);
    if (nth == 1) FailCallsOnPath(CallWrite, "DATEN");
    StartRecordingFileCalls();
    EXPECT_FALSE(WipeFile(path));
    EXPECT_EQ(Kinds().back(), CallClose);
    EXPECT_EQ(ReadFileBytes(path), original);
  }
}

TEST_F(WipeFileTest, FileExistsOpensAndClosesAgain) {
  const std::string path = PathOf("DA.TXT");
  EXPECT_FALSE(FileExists(path));
  WriteFileBytes(path, "x");
  StartRecordingFileCalls();
  EXPECT_TRUE(FileExists(path));
  EXPECT_EQ(Kinds(), (std::vector<FilePrimitive>{CallOpen, CallClose}));
  FailCallsOnPath(CallOpen, "DA.TXT");
  EXPECT_FALSE(FileExists(path));
}

}  // namespace
