#include "cipher/cipher.h"

#include "platform/secure_zero.h"

static_assert(sizeof(CipherContextRecord) == CipherWords * sizeof(uint32_t));

namespace {

// The round function. S1 and S3 give only their low five bits: this, the
// byte order of the halves and the byte-reversed tables set the cipher
// apart from Blowfish.
inline uint32_t Round(const CipherContextRecord& c, uint32_t x) {
  return ((c.S0[x >> 24] + (c.S1[x >> 16 & 0xFF] & 0x1F)) ^ c.S2[x >> 8 & 0xFF]) +
         (c.S3[x & 0xFF] & 0x1F);
}

}  // namespace

// The halves are renamed instead of exchanged: l and r take turns as the
// round's input, which leaves the last round unexchanged for free.
void EncryptBlock(uint32_t& left, uint32_t& right) {
  const CipherContextRecord& c = CipherContext;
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

void DecryptBlock(uint32_t& left, uint32_t& right) {
  const CipherContextRecord& c = CipherContext;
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

void ClearCipherContext() {
  SecureZero(&CipherContext, sizeof CipherContext);
}
