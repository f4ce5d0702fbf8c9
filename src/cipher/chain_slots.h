// The lanes of a RunChainLanes call under way, shared by the scalar and
// the vector code: as many slots as the widest interleave, each a lane's
// place, blocks left and chaining block, in arrays the vector code loads
// whole. A lane is taken into a slot when one is free, and gives its slot
// to the last lane when its blocks run out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "cipher/chain_lanes.h"
#include "platform/byte_order.h"

constexpr int MostChainSlots = 32;

struct ChainSlots {
  int Count = 0;
  std::size_t Next = 0;  // the first lane of the call not yet taken in
  ChainLane* Lane[MostChainSlots];
  uint8_t* At[MostChainSlots];                           // the next block
  uint32_t Blocks[MostChainSlots];                       // left to encrypt
  uint32_t Left[MostChainSlots], Right[MostChainSlots];  // the chaining block
};

// The XOR of the 32-bit words of blocks whole blocks: the checksum of CBC
// encryption, taken in a pass of its own before the chain runs.
inline uint32_t PlainChecksum(const uint8_t* p, uint32_t blocks) {
  uint64_t words = 0;
  for (const uint8_t *b = p, *end = p + 8 * std::size_t{blocks}; b != end; b += 8)
    words ^= uint64_t{Load32(b)} | uint64_t{Load32(b + 4)} << 32;
  return static_cast<uint32_t>(words ^ words >> 32);
}

// Takes lanes in until width slots are full or none is left; a lane
// without a whole block is done at once.
inline void FillSlots(ChainSlots& s, int width, std::span<ChainLane> lanes) {
  while (s.Count < width && s.Next < lanes.size()) {
    ChainLane& lane = lanes[s.Next++];
    const uint32_t blocks = lane.Length / 8;
    lane.Checksum = PlainChecksum(lane.Buffer, blocks);
    if (blocks == 0) continue;
    const int j = s.Count++;
    s.Lane[j] = &lane, s.At[j] = lane.Buffer, s.Blocks[j] = blocks;
    s.Left[j] = lane.ChainLeft, s.Right[j] = lane.ChainRight;
  }
}

// The fewest blocks any of the first count slots has left (count > 0).
inline uint32_t FewestBlocks(const ChainSlots& s, int count) {
  uint32_t fewest = s.Blocks[0];
  for (int j = 1; j < count; ++j) fewest = s.Blocks[j] < fewest ? s.Blocks[j] : fewest;
  return fewest;
}

// The first count slots have run blocks blocks: those done give their
// lanes their chaining values, and their slots to the last ones.
inline void AdvanceSlots(ChainSlots& s, int count, uint32_t blocks) {
  for (int j = count - 1; j >= 0; --j) {
    s.Blocks[j] -= blocks;
    if (s.Blocks[j] != 0) continue;
    s.Lane[j]->ChainLeft = s.Left[j], s.Lane[j]->ChainRight = s.Right[j];
    const int last = --s.Count;
    s.Lane[j] = s.Lane[last], s.At[j] = s.At[last], s.Blocks[j] = s.Blocks[last];
    s.Left[j] = s.Left[last], s.Right[j] = s.Right[last];
  }
}
