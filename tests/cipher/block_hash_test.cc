#include "cipher/block_hash.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <vector>

namespace {

// SipHash-2-4's published vectors: key bytes 00..0f, message bytes 00..n-1.
TEST(BlockHashTest, KnownAnswers) {
  const HashKey key{0x0706050403020100ULL, 0x0F0E0D0C0B0A0908ULL};
  struct Vector {
    std::size_t length;
    uint64_t hash;
  };
  const Vector vectors[] = {
      {0, 0x726FDB47DD0E0E31ULL}, {1, 0x74F839C593DC67FDULL},  {7, 0xAB0200F58B01D137ULL},
      {8, 0x93F5F5799A932462ULL}, {15, 0xA129CA6149BE45E5ULL}, {63, 0x958A324CEB064572ULL},
  };
  std::vector<uint8_t> message(64);
  for (std::size_t i = 0; i < message.size(); ++i) message[i] = static_cast<uint8_t>(i);
  for (const Vector& v : vectors) {
    EXPECT_EQ(BufferHash(key, message.data(), v.length), v.hash) << v.length << " bytes";
  }
}

// Blocks that occur in pairs cancel out, wherever they stand; one odd
// block out does not, and the rest of a block is not looked at.
TEST(BlockHashTest, BlockHashesCancelOnlyInPairs) {
  const HashKey key{0x1234, 0x5678};
  const uint8_t paired[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 9, 9, 9, 9, 9, 9, 9, 1,
                            2, 3, 4, 5, 6, 7, 8, 9, 9, 9, 9, 9, 9, 9, 9, 42};
  EXPECT_EQ(XorOfBlockMixes(key, paired, sizeof paired), 0u);
  uint8_t odd[sizeof paired];
  std::copy(paired, paired + sizeof paired, odd);
  odd[20] ^= 1;
  EXPECT_NE(XorOfBlockMixes(key, odd, sizeof odd), 0u);
  EXPECT_NE(XorOfBlockMixes(key, paired, 8), XorOfBlockMixes(HashKey{0x1235, 0x5678}, paired, 8));
  EXPECT_NE(XorOfBlockMixes(key, paired, 8), XorOfBlockMixes(HashKey{0x1234, 0x5778}, paired, 8));
}

// The mix is one-to-one on blocks for a fixed key (an XOR, odd
// multiplications and shifts that fold the high half into the low), so no
// two distinct blocks cancel; nor do small sets of structured blocks an
// honest body may hold (counters, the zero block, single bits).
TEST(BlockHashTest, DistinctBlocksDoNotCancel) {
  const HashKey key{0x0123456789ABCDEFULL, 0x0F1E2D3C4B5A6978ULL};
  std::set<uint64_t> blocks, mixes;
  for (uint64_t i = 0; i < 4096; ++i) {
    for (uint64_t block : {i, i << 32, uint64_t{1} << (i % 64), ~i}) {
      blocks.insert(block);
      mixes.insert(BlockMix(key, block));
    }
  }
  EXPECT_EQ(mixes.size(), blocks.size());
  uint64_t sum = 0;
  for (uint64_t i = 0; i < 3; ++i) sum ^= BlockMix(key, i);
  EXPECT_NE(sum, 0u);
}

}  // namespace
