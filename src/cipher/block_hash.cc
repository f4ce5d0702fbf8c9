/*
 * Computes two keyed 64-bit values over a buffer. BufferHash chains the words through one
 * SipState, so their order and the length count. XorOfBlockMixes combines independent mixes, so
 * block order does not matter and a trailing partial block is ignored.
 */
#include "cipher/block_hash.h"

#include "platform/byte_order.h"

namespace {

// b must be 1 to 63, since a shift by 64 is undefined.
inline uint64_t Rotl(uint64_t x, int b) {
  return (x << b) | (x >> (64 - b));
}

struct SipState {
  uint64_t v0, v1, v2, v3;

  explicit SipState(const HashKey& k)
      : v0(k.K0 ^ 0x736f6d6570736575ULL),
        v1(k.K1 ^ 0x646f72616e646f6dULL),
        v2(k.K0 ^ 0x6c7967656e657261ULL),
        v3(k.K1 ^ 0x7465646279746573ULL) {}

  void Round() {
    v0 += v1;
    v1 = Rotl(v1, 13) ^ v0;
    v0 = Rotl(v0, 32);
    v2 += v3;
    v3 = Rotl(v3, 16) ^ v2;
    v0 += v3;
    v3 = Rotl(v3, 21) ^ v0;
    v2 += v1;
    v1 = Rotl(v1, 17) ^ v2;
    v2 = Rotl(v2, 32);
  }

  void Absorb(uint64_t m) {
    v3 ^= m;
    Round();
    Round();
    v0 ^= m;
  }

  uint64_t Finish() {
    v2 ^= 0xff;
    for (int i = 0; i < 4; ++i) Round();
    return v0 ^ v1 ^ v2 ^ v3;
  }
};

}  // namespace

uint64_t BufferHash(const HashKey& key, const uint8_t* data, std::size_t length) {
  SipState s(key);
  const std::size_t whole = length / 8 * 8;
  for (std::size_t i = 0; i < whole; i += 8) {
    s.Absorb(uint64_t{Load32(data + i)} | uint64_t{Load32(data + i + 4)} << 32);
  }
  // For 11 bytes, whole is 8: bytes 8 to 10 fill the low three bytes and the length 11 the top
  // one. At most seven bytes remain, so they never overlap it.
  uint64_t last = uint64_t{length & 0xff} << 56;
  for (std::size_t i = whole; i < length; ++i) last |= uint64_t{data[i]} << (8 * (i - whole));
  s.Absorb(last);
  return s.Finish();
}

uint64_t XorOfBlockMixes(const HashKey& key, const uint8_t* data, std::size_t length) {
  uint64_t sum = 0;
  for (std::size_t i = 0; i + 8 <= length; i += 8)
    sum ^= BlockMix(key, uint64_t{Load32(data + i)} | uint64_t{Load32(data + i + 4)} << 32);
  return sum;
}
