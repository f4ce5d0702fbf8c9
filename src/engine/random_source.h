// Random values: the starting block of each file's chain, and fast draws
// for wiping with random data.
#pragma once

#include <cstdint>

struct InitVectorRecord {
  uint32_t Left;   // XORed into bytes 0..3 of the first block
  uint32_t Right;  // XORed into bytes 4..7
};
inline InitVectorRecord InitVector{};

// Seeds the generator from the system's random source.
void SeedRandom();

// A uniform draw from 0..n-1 (n at least 1).
uint16_t RandomBelow(uint16_t n);

// Fills InitVector with fresh words from eight draws below 256.
void DrawInitVector();
