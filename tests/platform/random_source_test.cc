#include "platform/random_source.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Known answers: the draws as big-endian words, each half masked with its
// constant (Right: 5A3C C3A5, Left: 9E37 6D2B).
TEST(RandomSourceTest, InitVectorFromDrawsBuildsBothWordsTopByteFirst) {
  struct Case {
    uint8_t Draws[8];
    uint32_t Right, Left;
  };
  const Case cases[] = {
      {{0, 0, 0, 0, 0, 0, 0, 0}, 0x5A3CC3A5, 0x9E376D2B},
      {{0x5A, 0x3C, 0xC3, 0xA5, 0x9E, 0x37, 0x6D, 0x2B}, 0, 0},
      {{0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0},
       0x12345678 ^ 0x5A3CC3A5,
       0x9ABCDEF0 ^ 0x9E376D2B},
  };
  for (const Case& c : cases) {
    const InitVectorRecord words = InitVectorFromDraws(c.Draws);
    EXPECT_EQ(words.Right, c.Right);
    EXPECT_EQ(words.Left, c.Left);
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
