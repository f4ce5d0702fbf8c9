// Keyed hashes of ciphertext, under a key drawn at random for each file.
// SipHash-2-4 of a whole buffer tells whether bytes read again are the
// bytes read before. The blind-checksum test needs far less: a keyed mix
// of each 8-byte block whose XOR over a body is zero when every block
// occurs an even number of times (under any function: pairs cancel) and
// otherwise only by chance, 2^-64. An attacker gains nothing from a weak
// mix, since only pairing makes a checksum pass under every key.
#pragma once

#include <cstddef>
#include <cstdint>

struct HashKey {
  uint64_t K0 = 0, K1 = 0;  // the 16 key bytes as two little-endian words
};

// SipHash-2-4 of length bytes under key.
uint64_t BufferHash(const HashKey& key, const uint8_t* data, std::size_t length);

// The keyed mix of one block, its bytes as a little-endian word.
inline uint64_t BlockMix(const HashKey& key, uint64_t block) {
  uint64_t m = (block ^ key.K0) * (key.K1 | 1);
  m ^= m >> 32;
  m *= 0x9E3779B97F4A7C15ULL;
  return m ^ m >> 29;
}

// The XOR of the mixes of every whole 8-byte block of the buffer.
uint64_t XorOfBlockMixes(const HashKey& key, const uint8_t* data, std::size_t length);
