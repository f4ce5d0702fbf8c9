// The program's 64-bit block cipher (a Blowfish variant: little-endian
// halves, byte-reversed initial tables, S1 and S3 contributing their low
// five bits only), its key set-up, and its one program-wide context.
#pragma once

#include <cstdint>

constexpr int CipherWords = 1042;  // 18 P words and four S-boxes of 256

struct CipherContextRecord {
  uint32_t P[18];
  uint32_t S0[256];
  uint32_t S1[256];
  uint32_t S2[256];
  uint32_t S3[256];
};

// The initial tables: pi's hexadecimal fraction as little-endian words.
extern const CipherContextRecord InitialCipherContext;

// Holds the initial tables at program start.
extern CipherContextRecord CipherContext;

// One block in place under the current context.
void EncryptBlock(uint32_t& left, uint32_t& right);
void DecryptBlock(uint32_t& left, uint32_t& right);

// Keys the context from a zero-terminated key (bytes up to the first zero),
// always starting from the initial tables. An empty key leaves the context
// untouched and gives false; the caller must then process no file.
bool KeySetup(const uint8_t* key);

// Zeroes the context and every key-dependent copy the fast paths keep,
// in a way the compiler cannot drop.
void ClearCipherContext();
