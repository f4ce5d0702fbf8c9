// The I/O buffers through which every file's bytes pass: encryption,
// decryption and wiping work on whole buffers of these.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr std::size_t BufferSize = 65024;  // 127 × 512: a whole number of cipher blocks
// Encryption and decryption go through the DOS version's cycle of ten.
// The read-only passes, which keep no cycles, take up to thirty-two: more
// than the workers, so that a worker done with one piece finds the next
// waiting while the sink still waits for an earlier one.
constexpr int CycleBuffers = 10;
constexpr int MaxWorkBuffers = 32;
// Bytes before each buffer, its own: a piece read there with the cipher
// block before it keeps that block beside it (CBC decryption chains from it).
constexpr std::size_t BufferHeadroom = 8;
// Before each of the first CycleBuffers, those of encryption and
// decryption, a room this large: a sink puts there what it writes ahead
// of the piece in the buffer.
constexpr std::size_t SinkRoom = 65536;

// Entries 0..Count-1 are valid; each has RoomBefore(its index) bytes before it.
struct WorkBufferSet {
  int Count = 0;
  uint8_t* Buffer[MaxWorkBuffers] = {};
};

// Makes the set count buffers (1..MaxWorkBuffers): frees those beyond,
// adds those missing as memory allows, zeroed, locked in memory where the
// system allows and out of core dumps; false when it holds none.
[[nodiscard]] bool AllocateWorkBuffers(WorkBufferSet& buffers, int count);
// The bytes before buffer index: SinkRoom for the first CycleBuffers, BufferHeadroom after.
constexpr std::size_t RoomBefore(int index) {
  return index < CycleBuffers ? SinkRoom : BufferHeadroom;
}
// Zeroes and frees them.
void FreeWorkBuffers(WorkBufferSet& buffers);
