#include "cipher/cipher.h"

#include "cipher/round_function.h"

static_assert(sizeof(CipherContextRecord) == CipherWords * sizeof(uint32_t));

// The halves are renamed instead of exchanged: l and r take turns as the
// round's input, which leaves the last round unexchanged for free.
void EncryptBlock(const CipherKey& key, uint32_t& left, uint32_t& right) {
  const CipherContextRecord& c = key;
  uint32_t l = left ^ c.P[0];
  uint32_t r = right;
#pragma GCC unroll 8
  for (int i = 1; i < 17; i += 2) {
    r ^= Round(c, l) ^ c.P[i];
    l ^= Round(c, r) ^ c.P[i + 1];
  }
  left = r ^ c.P[17];
  right = l;
}

void DecryptBlock(const CipherKey& key, uint32_t& left, uint32_t& right) {
  const CipherContextRecord& c = key;
  uint32_t l = left ^ c.P[17];
  uint32_t r = right;
#pragma GCC unroll 8
  for (int i = 16; i > 0; i -= 2) {
    r ^= Round(c, l) ^ c.P[i];
    l ^= Round(c, r) ^ c.P[i - 1];
  }
  left = r ^ c.P[0];
  right = l;
}
