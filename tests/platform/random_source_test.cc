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
  DrawInitVector();
  const InitVectorRecord first = InitVector;
  DrawInitVector();
  EXPECT_FALSE(first.Left == InitVector.Left && first.Right == InitVector.Right);
}

TEST(RandomSourceTest, DrawsStayBelowN) {
  SeedRandom();
  for (const uint16_t n : {1, 2, 3, 255, 256, 65535}) {
    for (int i = 0; i < 20000; ++i) ASSERT_LT(RandomBelow(n), n) << "n = " << n;
  }
  EXPECT_EQ(RandomBelow(1), 0);
}

// Uniform: every value of a small range comes about equally often. With
// 10000 expected per value the bounds lie seven standard deviations out.
TEST(RandomSourceTest, DrawsAreUniform) {
  for (const uint16_t n : {6, 256}) {
    std::vector<int> seen(n);
    const int perValue = 10000;
    for (int i = 0; i < perValue * n; ++i) ++seen[RandomBelow(n)];
    for (int v = 0; v < n; ++v) {
      EXPECT_GT(seen[v], perValue * 93 / 100) << "n = " << n << ", value " << v;
      EXPECT_LT(seen[v], perValue * 107 / 100) << "n = " << n << ", value " << v;
    }
  }
}

// The wiping range: a draw folded from 16 bits (x % 65535) would give 0
// twice as often as any other value.
TEST(RandomSourceTest, WipingRangeHasNoFoldedValue) {
  int zeros = 0;
  for (int i = 0; i < 65535 * 100; ++i) zeros += RandomBelow(65535) == 0;
  EXPECT_LT(zeros, 160);  // 100 expected, 200 when folded
  EXPECT_GT(zeros, 40);
}

}  // namespace
