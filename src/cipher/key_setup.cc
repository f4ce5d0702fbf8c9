#include <cstddef>

#include "cipher/cipher.h"
#include "cipher/key_schedule.h"

namespace {

// Every field holds an even number of words, so no block straddles two.
void FillFromChain(uint32_t* words, int count, uint32_t& l, uint32_t& r) {
  for (int i = 0; i < count; i += 2) {
    EncryptBlock(l, r);
    words[i] = l;
    words[i + 1] = r;
  }
}

}  // namespace

void ExpandCipherContext() {
  CipherContextRecord& c = CipherContext;
  uint32_t l = 0;
  uint32_t r = 0;
  FillFromChain(c.P, 18, l, r);
  FillFromChain(c.S0, 256, l, r);
  FillFromChain(c.S1, 256, l, r);
  FillFromChain(c.S2, 256, l, r);
  FillFromChain(c.S3, 256, l, r);
}

bool KeySetup(const uint8_t* key) {
  std::size_t length = 0;
  while (key[length] != 0) ++length;
  if (length == 0) return false;
  CipherContext = InitialCipherContext;
  // The key bytes run on cyclically across word boundaries; the first byte
  // of each group of four is the word's most significant one.
  std::size_t j = 0;
  for (uint32_t& p : CipherContext.P) {
    uint32_t word = 0;
    for (int k = 0; k < 4; ++k) {
      word = word << 8 | key[j];
      j = j + 1 == length ? 0 : j + 1;
    }
    p ^= word;
  }
  ExpandCipherContext();
  return true;
}
