#include "platform/random_source.h"

#include <bit>
#include <cstring>

#include "platform/byte_order.h"
#include "platform/system_random.h"

namespace {

// The masks of the four halves; their values carry no meaning, since every
// file stores its own initialisation words.
constexpr uint16_t MaskRightHigh = 0x5A3C;
constexpr uint16_t MaskRightLow = 0xC3A5;
constexpr uint16_t MaskLeftHigh = 0x9E37;
constexpr uint16_t MaskLeftLow = 0x6D2B;

// xorshift128+ in two 64-bit lanes of a vector: shifts, XORs and one
// addition, which every x86-64 processor (SSE2) and most others run on
// two lanes at once. Plenty for wiping data.
using Lanes = uint64_t __attribute__((vector_size(16)));
using Parts = uint16_t __attribute__((vector_size(16)));

struct XorShiftLanes {
  Lanes S0, S1;
  Lanes Step() {
    Lanes a = S0;
    const Lanes b = S1;
    S0 = b;
    a ^= a << 23;
    S1 = a ^ b ^ (a >> 18) ^ (b >> 5);
    return S1 + b;
  }
};

// Four streams run side by side, so that the words keep up with the
// writes of a wipe; they carry on from one fill to the next.
constexpr int Streams = 4;
XorShiftLanes streams[Streams];
bool seeded = false;

// Stores the non-zero 16-bit parts of step, lowest first, less one, as
// words from out + 2 * i on while i < count; returns the new i.
std::size_t KeepNonZeroParts(uint8_t* out, std::size_t i, std::size_t count, uint64_t step) {
  for (int part = 0; part < 4 && i < count; ++part) {
    const uint16_t value = static_cast<uint16_t>(step >> (16 * part));
    if (value != 0) Store16(out + 2 * i++, static_cast<uint16_t>(value - 1));
  }
  return i;
}

uint32_t BigEndianWord(const uint8_t* draws) {
  return uint32_t{draws[0]} << 24 | uint32_t{draws[1]} << 16 | uint32_t{draws[2]} << 8 |
         uint32_t{draws[3]};
}

}  // namespace

void SeedRandom() {
  SystemRandomBytes(streams, sizeof streams);
  // A lane whose two words are both zero would stay stuck at zero.
  for (XorShiftLanes& stream : streams) stream.S1 |= 1;
  seeded = true;
}

void FillRandomWords(uint8_t* out, std::size_t count) {
  // A word is a 16-bit part of a generator stream, less one; parts of 0
  // are rejected, which leaves 0..65534, each as likely as the others;
  // 32 parts without a zero give 32 words at once.
  constexpr Parts One = {1, 1, 1, 1, 1, 1, 1, 1};
  if (!seeded) SeedRandom();
  // A local copy, which the stores to out cannot alias.
  XorShiftLanes lanes[Streams];
  std::memcpy(lanes, streams, sizeof lanes);
  std::size_t i = 0;
  while (i < count) {
    Lanes steps[Streams];
    Parts zero = {};
    for (int k = 0; k < Streams; ++k) {
      steps[k] = lanes[k].Step();
      zero |= reinterpret_cast<Parts>(reinterpret_cast<Parts>(steps[k]) == 0);
    }
    const Lanes anyZero = reinterpret_cast<Lanes>(zero);
    if (std::endian::native == std::endian::little && (anyZero[0] | anyZero[1]) == 0 &&
        count - i >= 8 * Streams) {
      for (int k = 0; k < Streams; ++k) {
        const Parts words = reinterpret_cast<Parts>(steps[k]) - One;
        std::memcpy(out + 2 * i + 16 * k, &words, sizeof words);  // little-endian lanes
      }
      i += 8 * Streams;
      continue;
    }
    for (int k = 0; k < Streams; ++k) {
      i = KeepNonZeroParts(out, i, count, steps[k][0]);
      i = KeepNonZeroParts(out, i, count, steps[k][1]);
    }
  }
  std::memcpy(streams, lanes, sizeof lanes);
}

InitVectorRecord InitVectorFromDraws(const uint8_t draws[8]) {
  InitVectorRecord words;
  words.Right = BigEndianWord(draws) ^ (uint32_t{MaskRightHigh} << 16 | MaskRightLow);
  words.Left = BigEndianWord(draws + 4) ^ (uint32_t{MaskLeftHigh} << 16 | MaskLeftLow);
  return words;
}

InitVectorRecord DrawInitVector() {
  uint8_t draws[8];  // each byte a uniform draw below 256
  SystemRandomBytes(draws, sizeof draws);
  return InitVectorFromDraws(draws);
}
