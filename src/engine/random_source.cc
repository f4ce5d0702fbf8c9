#include "engine/random_source.h"

#include "platform/system_random.h"

namespace {

// The masks of the four halves; their values carry no meaning, since every
// file stores its own initialisation words.
constexpr uint16_t MaskRightHigh = 0x5A3C;
constexpr uint16_t MaskRightLow = 0xC3A5;
constexpr uint16_t MaskLeftHigh = 0x9E37;
constexpr uint16_t MaskLeftLow = 0x6D2B;

// xoshiro256**: fast, statistically sound, and plenty for wiping data.
uint64_t state[4];
bool seeded = false;

uint64_t RotateLeft(uint64_t x, int k) {
  return x << k | x >> (64 - k);
}

uint64_t NextRandom() {
  if (!seeded) SeedRandom();
  const uint64_t result = RotateLeft(state[1] * 5, 7) * 9;
  const uint64_t t = state[1] << 17;
  state[2] ^= state[0];
  state[3] ^= state[1];
  state[1] ^= state[2];
  state[0] ^= state[3];
  state[2] ^= t;
  state[3] = RotateLeft(state[3], 45);
  return result;
}

uint32_t BigEndianWord(const uint8_t* draws) {
  return uint32_t{draws[0]} << 24 | uint32_t{draws[1]} << 16 | uint32_t{draws[2]} << 8 |
         uint32_t{draws[3]};
}

}  // namespace

void SeedRandom() {
  do SystemRandomBytes(state, sizeof state);
  while ((state[0] | state[1] | state[2] | state[3]) == 0);  // the one state that stays stuck
  seeded = true;
}

uint16_t RandomBelow(uint16_t n) {
  // Lemire's multiply-and-reject: uniform over 0..n-1 without a division
  // in the common case.
  uint64_t product = (NextRandom() >> 32) * n;
  if (static_cast<uint32_t>(product) < n) {
    const uint32_t threshold = static_cast<uint32_t>(-uint32_t{n}) % n;
    while (static_cast<uint32_t>(product) < threshold) product = (NextRandom() >> 32) * n;
  }
  return static_cast<uint16_t>(product >> 32);
}

void FillRandomBelow(uint8_t* out, std::size_t count, uint16_t n) {
  // The same multiply-and-reject in 16 bits: four draws from each step of
  // the generator.
  const uint32_t threshold = static_cast<uint16_t>(-n) % n;  // 65536 mod n
  std::size_t i = 0;
  while (i < count) {
    uint64_t x = NextRandom();
    for (int k = 0; k < 4 && i < count; ++k, x >>= 16) {
      const uint32_t product = static_cast<uint32_t>(x & 0xFFFF) * n;
      if ((product & 0xFFFF) < threshold) continue;  // rejected: the next part draws again
      out[2 * i] = static_cast<uint8_t>(product >> 16);
      out[2 * i + 1] = static_cast<uint8_t>(product >> 24);
      ++i;
    }
  }
}

InitVectorRecord InitVectorFromDraws(const uint8_t draws[8]) {
  InitVectorRecord words;
  words.Right = BigEndianWord(draws) ^ (uint32_t{MaskRightHigh} << 16 | MaskRightLow);
  words.Left = BigEndianWord(draws + 4) ^ (uint32_t{MaskLeftHigh} << 16 | MaskLeftLow);
  return words;
}

void DrawInitVector() {
  uint8_t draws[8];  // each byte a uniform draw below 256
  SystemRandomBytes(draws, sizeof draws);
  InitVector = InitVectorFromDraws(draws);
}
