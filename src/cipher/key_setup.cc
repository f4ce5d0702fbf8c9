
#include "cipher/key_setup.h"

#include <cstddef>
#include <new>

#include "cipher/cipher.h"
#include "platform/locked_memory.h"

namespace {

// Every field holds an even number of words, so no block straddles two.
void FillFromChain(const CipherKey& key, uint32_t* words, int count, uint32_t& l, uint32_t& r) {
  for (int i = 0; i < count; i += 2) {
    EncryptBlock(key, l, r);
    words[i] = l;
    words[i + 1] = r;
  }
}

}  // namespace

void KeyDeleter::operator()(CipherKey* key) const {
  key->~CipherKey();
  FreeLocked(key, sizeof *key);
}

KeyHandle NewCipherKey() {
  void* memory = AllocateLocked(sizeof(CipherKey));
  if (memory == nullptr) return nullptr;
  CipherKey* key = new (memory) CipherKey;
  static_cast<CipherContextRecord&>(*key) = InitialCipherContext;
  return KeyHandle(key);
}

void ExpandCipherContext(CipherKey& key) {
  uint32_t l = 0;
  uint32_t r = 0;
  FillFromChain(key, key.P, 18, l, r);
  FillFromChain(key, key.S0, 256, l, r);
  FillFromChain(key, key.S1, 256, l, r);
  FillFromChain(key, key.S2, 256, l, r);
  FillFromChain(key, key.S3, 256, l, r);
}

KeyHandle KeySetup(const uint8_t* text) {
  std::size_t length = 0;
  while (text[length] != 0) ++length;
  if (length == 0) return nullptr;
  KeyHandle key = NewCipherKey();
  if (key == nullptr) return nullptr;
  // The key bytes run on cyclically across word boundaries; the first byte
  // of each group of four is the word's most significant one.
  std::size_t j = 0;
  for (uint32_t& p : key->P) {
    uint32_t word = 0;
    for (int k = 0; k < 4; ++k) {
      word = word << 8 | text[j];
      j = j + 1 == length ? 0 : j + 1;
    }
    p ^= word;
  }
  ExpandCipherContext(*key);
  return key;
}
