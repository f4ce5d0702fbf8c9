// Several CBC chains at once against the one chain: every lane, whatever
// the width, the lengths beside it and its alignment, gives the bytes,
// checksum and chaining value of CbcEncryptBuffer over its own buffer.
#include "cipher/chain_lanes.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "cipher/buffer_modes.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The lanes' lengths of one case; each lane starts at an offset of its own
// from a multiple of 8 (odd ones included), and the bytes around it are
// checked to stay as they were.
const struct {
  const char* name;
  std::vector<uint32_t> lengths;
} Cases[] = {
    {"no lanes", {}},
    {"one empty lane", {0}},
    {"one block", {8}},
    {"equal lengths", {65024, 65024, 65024, 65024}},
    {"empty lanes among others", {0, 24, 0, 0, 16, 0}},
    {"partial blocks", {12, 1, 7, 20, 63}},
    {"unequal, more lanes than the width", {4096, 8, 65024, 24, 1000, 3, 8185, 16, 136, 4000}},
    // More than the widest interleave, some ending early and some late, so
    // that lanes are taken in midway and the last ones left to few lanes.
    {"unequal, more lanes than the widest",
     {800, 8,   0,   1600, 24,   808, 5000, 816, 40,   3,   824, 2400, 832,
      16,  840, 7,   848,  4000, 856, 0,    864, 872,  880, 888, 896,  904,
      912, 920, 928, 936,  944,  952, 960,  968, 9000, 976, 984, 992,  1000}},
};

constexpr std::size_t Guard = 16;  // bytes before and after each lane

struct Arena {
  Bytes bytes;
  std::vector<std::size_t> starts;
};

// The lanes' bytes, at their offsets, guards between them.
Arena LayOut(const std::vector<uint32_t>& lengths, std::mt19937& random) {
  Arena arena;
  std::size_t at = 0;
  for (std::size_t k = 0; k < lengths.size(); ++k) {
    at += Guard + (k * 3) % 8;
    arena.starts.push_back(at);
    at += lengths[k];
  }
  arena.bytes.resize(at + Guard);
  for (uint8_t& b : arena.bytes) b = static_cast<uint8_t>(random());
  return arena;
}

std::string RoundName(RoundCode code) {
  return code == RoundCode::Portable ? "Portable" : code == RoundCode::Bmi ? "Bmi" : "Avx512";
}

class ChainLanesTest : public ::testing::TestWithParam<RoundCode> {
 protected:
  void SetUp() override {
    if (!RoundCodeRuns(GetParam())) GTEST_SKIP() << "this processor lacks the extensions";
    ASSERT_NE(key_, nullptr);
  }
  const KeyHandle key_ = KeySetup(reinterpret_cast<const uint8_t*>("Passwort"));
};

INSTANTIATE_TEST_SUITE_P(Rounds, ChainLanesTest,
                         ::testing::Values(RoundCode::Portable, RoundCode::Bmi, RoundCode::Avx512),
                         [](const auto& info) { return RoundName(info.param); });

TEST_P(ChainLanesTest, EveryLaneIsItsOwnChain) {
  std::mt19937 random(11);
  for (int width = 1; width <= MostChainLanes(GetParam()); ++width) {
    for (const auto& c : Cases) {
      SCOPED_TRACE(testing::Message() << c.name << ", width " << width);
      Arena lanes = LayOut(c.lengths, random);
      Arena chains = lanes;
      std::vector<ChainLane> given;
      for (std::size_t k = 0; k < c.lengths.size(); ++k)
        given.push_back({&lanes.bytes[lanes.starts[k]], c.lengths[k],
                         static_cast<uint32_t>(random()), static_cast<uint32_t>(random()), 7});
      const std::vector<ChainLane> before = given;
      RunChainLanes(GetParam(), width, *key_, given);
      for (std::size_t k = 0; k < c.lengths.size(); ++k) {
        uint32_t right = before[k].ChainRight, left = before[k].ChainLeft;
        EXPECT_EQ(given[k].Checksum, CbcEncryptBuffer(*key_, &chains.bytes[chains.starts[k]],
                                                      c.lengths[k], right, left))
            << "lane " << k;
        EXPECT_EQ(given[k].ChainRight, right) << "lane " << k;
        EXPECT_EQ(given[k].ChainLeft, left) << "lane " << k;
      }
      EXPECT_EQ(lanes.bytes, chains.bytes);
    }
  }
}

// More lanes than any width, of random lengths, through the fastest code
// and width: what a worker is given.
TEST(ChainLanes, ManyLanesOfRandomLengths) {
  const KeyHandle key = KeySetup(reinterpret_cast<const uint8_t*>("Passwort"));
  std::mt19937 random(12);
  std::vector<uint32_t> lengths;
  for (int k = 0; k < 3 * MostChainLanes(FastestRoundCode()) + 5; ++k)
    lengths.push_back(random() % 4 == 0 ? 0 : random() % 9000);
  Arena lanes = LayOut(lengths, random);
  Arena chains = lanes;
  std::vector<ChainLane> given;
  for (std::size_t k = 0; k < lengths.size(); ++k)
    given.push_back({&lanes.bytes[lanes.starts[k]], lengths[k], static_cast<uint32_t>(k), 5, 0});
  CbcEncryptLanes(*key, given);
  for (std::size_t k = 0; k < lengths.size(); ++k) {
    uint32_t right = static_cast<uint32_t>(k), left = 5;
    EXPECT_EQ(given[k].Checksum,
              CbcEncryptBuffer(*key, &chains.bytes[chains.starts[k]], lengths[k], right, left));
    EXPECT_EQ(given[k].ChainRight, right);
    EXPECT_EQ(given[k].ChainLeft, left);
  }
  EXPECT_EQ(lanes.bytes, chains.bytes);
}

}  // namespace
