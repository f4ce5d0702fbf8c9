// Random values: the starting block of each file's chain, and fast draws
// for wiping with random data.
#pragma once

#include <cstddef>
#include <cstdint>

struct InitVectorRecord {
  uint32_t Left;   // XORed into bytes 0..3 of the first block
  uint32_t Right;  // XORed into bytes 4..7
};

// Seeds the generator of FillRandomWords from the system's random source.
void SeedRandom();

// count little-endian 16-bit words at out, each a uniform draw from
// 0..65534: the random data of a wipe, drawn fast enough to keep up with
// its writes. A fast generator, not for secrets; seeds itself if
// SeedRandom has not run. One thread at a time.
void FillRandomWords(uint8_t* out, std::size_t count);

// Fresh words from eight draws below 256 taken from the system's random
// source (not from the generator of FillRandomWords).
InitVectorRecord DrawInitVector();

// The words eight draws below 256 give: draws 0..3 form Right and 4..7
// Left, the first draw of each in its top byte, then each 16-bit half is
// masked with its fixed constant.
InitVectorRecord InitVectorFromDraws(const uint8_t draws[8]);
