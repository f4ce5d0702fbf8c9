// The program's 64-bit block cipher (a Blowfish variant: little-endian
// halves, byte-reversed initial tables, S1 and S3 contributing their low
// five bits only) and its key set-up, which yields the keyed tables as a
// value of their own.
//
// Table lookups are not constant time: every round indexes the S-boxes
// with bytes of the data under a key-dependent table, so the cache lines
// touched depend on key and data. That is what this cipher is, and every
// file already written in the format depends on it; no implementation of
// the format can avoid it.
#pragma once

#include <cstdint>
#include <memory>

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

// A set of cipher tables holding a key. Not copyable: it lives only in
// the page-aligned allocation of its own that NewCipherKey makes (whole
// pages, so that it can be locked in memory and kept out of core dumps),
// and KeyDeleter zeroes it before freeing it.
struct CipherKey : CipherContextRecord {
  CipherKey() = default;
  CipherKey(const CipherKey&) = delete;
  CipherKey& operator=(const CipherKey&) = delete;
};

struct KeyDeleter {
  void operator()(CipherKey* key) const;
};
using KeyHandle = std::unique_ptr<CipherKey, KeyDeleter>;

// A key holding the initial tables; nullptr when memory runs out.
[[nodiscard]] KeyHandle NewCipherKey();

// One block in place under key.
void EncryptBlock(const CipherKey& key, uint32_t& left, uint32_t& right);
void DecryptBlock(const CipherKey& key, uint32_t& left, uint32_t& right);

// The tables keyed from a zero-terminated key (bytes up to the first zero),
// starting from the initial tables. nullptr for an empty key (the caller
// must then process no file) or when memory runs out.
[[nodiscard]] KeyHandle KeySetup(const uint8_t* key);
