// The cipher's round function, the one definition the block routines and
// the portable buffer code share.
#pragma once

#include <cstdint>

#include "cipher/cipher.h"

// S1 and S3 give only their low five bits: this, the byte order of the
// halves and the byte-reversed tables set the cipher apart from Blowfish.
// Their entries are either the key's words or bytes already cut to those
// five bits, which keeps a mask off a block's chain of dependent lookups.
inline uint32_t LowFiveBits(uint32_t entry) {
  return entry & 0x1F;
}
inline uint32_t LowFiveBits(uint8_t entry) {
  return entry;
}

template <typename Entry>
inline uint32_t RoundOver(const uint32_t* s0, const Entry* s1, const uint32_t* s2, const Entry* s3,
                          uint32_t x) {
  return ((s0[x >> 24] + LowFiveBits(s1[x >> 16 & 0xFF])) ^ s2[x >> 8 & 0xFF]) +
         LowFiveBits(s3[x & 0xFF]);
}

inline uint32_t Round(const CipherContextRecord& c, uint32_t x) {
  return RoundOver(c.S0, c.S1, c.S2, c.S3, x);
}
