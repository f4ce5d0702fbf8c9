// The I/O buffers through which every file's bytes pass: encryption,
// decryption and wiping work on whole buffers of these.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr std::size_t BufferSize = 65024;  // 127 × 512: a whole number of cipher blocks
constexpr int MaxWorkBuffers = 10;

// Entries 0..Count-1 are valid.
struct WorkBufferSet {
  int Count = 0;
  uint8_t* Buffer[MaxWorkBuffers] = {};
};

// Allocates count buffers (1..MaxWorkBuffers), or as many as memory
// allows, zeroed, locked in memory where the system allows and out of
// core dumps; false when not even one could be had.
[[nodiscard]] bool AllocateWorkBuffers(WorkBufferSet& buffers, int count);
// Zeroes and frees them.
void FreeWorkBuffers(WorkBufferSet& buffers);
