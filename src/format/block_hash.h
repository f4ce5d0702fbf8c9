// A keyed 64-bit hash of ciphertext (SipHash-2-4): with a key drawn at
// random for each file, two different inputs collide only by chance, so
// it tells whether bytes read again are the bytes read before.
#pragma once

#include <cstddef>
#include <cstdint>

struct HashKey {
  uint64_t K0 = 0, K1 = 0;  // the 16 key bytes as two little-endian words
};

// SipHash-2-4 of length bytes under key.
uint64_t BlockHash(const HashKey& key, const uint8_t* data, std::size_t length);

// The XOR of the hashes of every whole 8-byte block of the buffer: zero
// when each block occurs an even number of times (and, by chance, 2^-64).
uint64_t XorOfBlockHashes(const HashKey& key, const uint8_t* data, std::size_t length);
