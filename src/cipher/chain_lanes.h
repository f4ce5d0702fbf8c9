// CBC encryption of several independent chains at once (the bodies of
// several files): one chain waits on each block's sixteen dependent rounds,
// so the chains' rounds are interleaved in one thread's registers, and the
// processor overlaps their table loads. Each lane gives exactly the bytes,
// checksum and chaining value of CbcEncryptBuffer over its own buffer.
#pragma once

#include <cstdint>
#include <span>

#include "cipher/buffer_rounds.h"
#include "cipher/cipher.h"

// One chain's piece: its buffer, encrypted in place, and its chaining block.
struct ChainLane {
  uint8_t* Buffer = nullptr;
  uint32_t Length = 0;  // only Length / 8 whole blocks; the rest is left untouched
  // The chaining block on entry, the last ciphertext block on return
  // (unchanged without a whole block). Right half first, as CbcEncryptBuffer.
  uint32_t ChainRight = 0, ChainLeft = 0;
  uint32_t Checksum = 0;  // on return: the XOR of the plaintext's words
};

// The most lanes code interleaves at once.
int MostChainLanes(RoundCode code);
// The lanes worth giving CbcEncryptLanes at once here: the number that is
// fastest with FastestRoundCode().
int FastestChainLanes();

// Encrypts every lane with code, at most width of them (1 to
// MostChainLanes(code)) interleaved at a time; a lane that runs out of
// blocks makes room for the next. Lanes may differ in length and be empty;
// their buffers must not overlap.
void RunChainLanes(RoundCode code, int width, const CipherKey& key, std::span<ChainLane> lanes);

// RunChainLanes with the fastest code and width.
void CbcEncryptLanes(const CipherKey& key, std::span<ChainLane> lanes);
