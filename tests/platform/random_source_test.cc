#include "platform/random_source.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Draws 0..3 make Right and 4..7 Left, the first of each in its top byte.
// The fixed mask over both words is the format's own choice, so only how
// two draws differ is pinned: every bit of a draw shows in its own place,
// and no other bit changes.
TEST(RandomSourceTest, InitVectorFromDrawsPutsEachDrawInItsOwnByteTopFirst) {
  const uint8_t none[8] = {};
  const InitVectorRecord base = InitVectorFromDraws(none);
  for (int draw = 0; draw < 8; ++draw) {
    for (int bit = 0; bit < 8; ++bit) {
      SCOPED_TRACE(testing::Message() << "draw " << draw << ", bit " << bit);
      uint8_t draws[8] = {};
      draws[draw] = static_cast<uint8_t>(1u << bit);
      const InitVectorRecord words = InitVectorFromDraws(draws);
      const uint32_t placed = 1u << (bit + 8 * (3 - draw % 4));
      EXPECT_EQ(words.Right ^ base.Right, draw < 4 ? placed : 0u);
      EXPECT_EQ(words.Left ^ base.Left, draw < 4 ? 0u : placed);
    }
  }
}

TEST(RandomSourceTest, DrawInitVectorGivesFreshWordsEachTime) {
  const InitVectorRecord first = DrawInitVector();
  const InitVectorRecord second = DrawInitVector();
  EXPECT_FALSE(first.Left == second.Left && first.Right == second.Right);
}

// The wiping range is 0..65534: no word reaches 65535, and a draw folded
// from 16 bits (x % 65535) would give 0 twice as often as any other value.
// Counts not a multiple of the 32 words of one step end exactly at count.
TEST(RandomSourceTest, WipingWordsStayInRangeUnfolded) {
  constexpr std::size_t Count = 65535 * 100 + 13;
  std::vector<uint8_t> words(2 * Count + 2, 0xFF);
  FillRandomWords(words.data(), Count);
  EXPECT_EQ(words[2 * Count], 0xFF);
  EXPECT_EQ(words[2 * Count + 1], 0xFF);
  int zeros = 0, tops = 0;
  for (std::size_t i = 0; i < Count; ++i) {
    const unsigned w = words[2 * i] | words[2 * i + 1] << 8;
    ASSERT_LT(w, 65535u) << "word " << i;
    zeros += w == 0;
    tops += w == 65534;
  }
  EXPECT_LT(zeros, 160);  // 100 expected, 200 when folded
  EXPECT_GT(zeros, 40);
  EXPECT_LT(tops, 160);
  EXPECT_GT(tops, 40);
}

// Fills carry on from each other: two fills never repeat one another.
TEST(RandomSourceTest, FillsDiffer) {
  SeedRandom();
  std::vector<uint8_t> first(4096), second(4096);
  FillRandomWords(first.data(), first.size() / 2);
  FillRandomWords(second.data(), second.size() / 2);
  EXPECT_NE(first, second);
}

}  // namespace
