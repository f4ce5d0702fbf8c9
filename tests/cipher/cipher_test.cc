// The block cipher, its initial tables and its key set-up, against the
// values every file already written in this format depends on.
#include "cipher/cipher.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "cipher/key_setup.h"
#include "platform/byte_order.h"

namespace {

using Block = std::array<uint8_t, 8>;

// Word n of the context in key set-up order: P, S0, S1, S2, S3.
uint32_t& Word(CipherContextRecord& c, int n) {
  // Numbers 0 to 17 are P; from 18 on, each box takes 256 words in turn. So 18 is S0[0], and 274
  // is S1[0]: 274 - 18 = 256, which gives box 1, entry 0. n must stay below 18 + 4 * 256 = 1042.
  if (n < 18) return c.P[n];
  n -= 18;
  uint32_t* boxes[] = {c.S0, c.S1, c.S2, c.S3};
  return boxes[n / 256][n % 256];
}

std::vector<uint8_t> Image(const CipherContextRecord& c) {
  // Word hands out a writable reference, so it cannot take the const context; a local copy keeps
  // the caller's tables untouched.
  CipherContextRecord copy = c;
  std::vector<uint8_t> image(4 * CipherWords);
  // Store32 puts the low byte first, so the image, and any CRC over it, is the same whatever the
  // byte order of the machine.
  for (int n = 0; n < CipherWords; ++n) Store32(&image[4 * n], Word(copy, n));
  return image;
}

// CRC-32 as zlib computes it (reflected, polynomial 0xEDB88320).
uint32_t Crc32(const std::vector<uint8_t>& data) {
  uint32_t crc = 0xFFFFFFFF;
  for (uint8_t byte : data) {
    crc ^= byte;
    // 0 - (crc & 1) is all ones when the low bit is set and zero otherwise, so the polynomial is
    // XORed in only for a set bit, without a branch.
    for (int k = 0; k < 8; ++k) crc = crc >> 1 ^ (0xEDB88320 & (0 - (crc & 1)));
  }
  return ~crc;
}

Block Encrypt(const CipherKey& key, Block b) {
  // The left half is the first four bytes, low byte first: the bytes 41 32 5E 5D are l =
  // 0x5D5E3241. The block comes by value, so the caller's stays as it was.
  uint32_t l = Load32(&b[0]), r = Load32(&b[4]);
  EncryptBlock(key, l, r);
  Store32(&b[0], l);
  Store32(&b[4], r);
  return b;
}

Block Decrypt(const CipherKey& key, Block b) {
  uint32_t l = Load32(&b[0]), r = Load32(&b[4]);
  DecryptBlock(key, l, r);
  Store32(&b[0], l);
  Store32(&b[4], r);
  return b;
}

std::vector<Block> RandomBlocks(int count, unsigned seed) {
  // The standard fixes the output of mt19937 for a given seed, so a failing block comes back on
  // every run and platform.
  std::mt19937 random(seed);
  std::vector<Block> blocks(count);
  for (Block& b : blocks)
    for (uint8_t& byte : b) byte = static_cast<uint8_t>(random());
  return blocks;
}

std::vector<Block> EncryptAll(const CipherKey& key, const std::vector<Block>& blocks) {
  std::vector<Block> out;
  for (const Block& b : blocks) out.push_back(Encrypt(key, b));
  return out;
}

void FillRandom(CipherContextRecord& c, unsigned seed) {
  std::mt19937 random(seed);
  for (int n = 0; n < CipherWords; ++n) Word(c, n) = static_cast<uint32_t>(random());
}

KeyHandle Keyed(const char* text) {
  // No length goes along: a zero byte ends the key, so a text with one inside is cut there.
  return KeySetup(reinterpret_cast<const uint8_t*>(text));
}

bool KeyContextsEqual(const std::string& a, const std::string& b) {
  const KeyHandle first = Keyed(a.c_str()), second = Keyed(b.c_str());
  // Compares the expanded tables and not the texts, so two spellings of a key count as equal when
  // every word matches. Both texts must be ones KeySetup accepts, as the records are read without
  // a null check.
  return std::memcmp(static_cast<const CipherContextRecord*>(first.get()),
                     static_cast<const CipherContextRecord*>(second.get()),
                     sizeof(CipherContextRecord)) == 0;
}

// Each test starts from a key holding the initial tables.
class CipherTest : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, so the tests may use key_ without
  // checking it. Each test has a fixture of its own, and changes to the key's tables do not reach
  // the next one.
  void SetUp() override { ASSERT_NE(key_, nullptr); }
  KeyHandle key_ = NewCipherKey();
};

TEST_F(CipherTest, InitialTablesAreThePiImage) {
  const std::vector<uint8_t> image = Image(InitialCipherContext);
  // The first eight bytes are spelled out to show the byte order; the CRC below covers the whole
  // image.
  EXPECT_EQ(std::vector<uint8_t>(image.begin(), image.begin() + 8),
            (std::vector<uint8_t>{0x24, 0x3F, 0x6A, 0x88, 0x85, 0xA3, 0x08, 0xD3}));
  EXPECT_EQ(Crc32(image), 0x83336CD0u);
  EXPECT_EQ(Image(*key_), image);  // where every key starts
  CipherContextRecord c = InitialCipherContext;
  // The sum wraps modulo 2^32 and does not depend on the order of the words. If it holds while the
  // CRC fails, look for swapped words or bytes before looking for a wrong value.
  uint32_t sum = 0;
  for (int n = 0; n < CipherWords; ++n) sum += Word(c, n);
  EXPECT_EQ(sum, 0xAEF6D273u);

  const struct {
    const uint32_t& word;
    uint32_t value;
  } samples[] = {
      {c.P[0], 0x886A3F24},  {c.P[1], 0xD308A385},    {c.P[16], 0xD9D51692}, {c.P[17], 0x1BFB7989},
      {c.S0[0], 0xA60B31D1}, {c.S0[255], 0x6A07856E}, {c.S1[0], 0xE9707A4B}, {c.S2[0], 0x685A3DE9},
      {c.S3[0], 0x37CE393A}, {c.S3[255], 0xE672C33A},
  };
  for (const auto& s : samples) EXPECT_EQ(s.word, s.value);
}

TEST_F(CipherTest, ZeroBlockUnderInitialTables) {
  EXPECT_EQ(Encrypt(*key_, {}), (Block{0x41, 0x32, 0x5E, 0x5D, 0x2B, 0x93, 0xF8, 0xDB}));
  EXPECT_EQ(Decrypt(*key_, {}), (Block{0x71, 0x6D, 0x00, 0xD6, 0x3E, 0x78, 0x88, 0xD4}));
  uint32_t l = 0, r = 0;
  EncryptBlock(*key_, l, r);
  EXPECT_EQ(l, 0x5D5E3241u);
  EXPECT_EQ(r, 0xDBF8932Bu);
  // The block calls work in place, so both halves still hold the ciphertext and must be cleared
  // first.
  l = r = 0;
  DecryptBlock(*key_, l, r);
  EXPECT_EQ(l, 0xD6006D71u);
  EXPECT_EQ(r, 0xD488783Eu);
}

TEST_F(CipherTest, HighBitsOfEveryS1AndS3EntryHaveNoEffect) {
  const std::vector<Block> blocks = RandomBlocks(256, 1);
  const std::vector<Block> expected = EncryptAll(*key_, blocks);
  for (int i = 0; i < 256; ++i) {
    // The mask flips bits 5 to 31 and leaves bits 0 to 4, the part of these entries that may
    // count.
    key_->S1[i] ^= 0xFFFFFFE0;
    key_->S3[i] ^= 0xFFFFFFE0;
  }
  EXPECT_EQ(EncryptAll(*key_, blocks), expected);
}

TEST_F(CipherTest, LowBitsOfS1AndS3AndAnyBitElsewhereMatter) {
  // The words are references into key_, so a flip through a case changes the live key.
  const struct {
    const char* name;
    uint32_t& word;
    uint32_t flip;
  } cases[] = {
      {"S1[7] bit 0", key_->S1[7], 0x01},      {"S1[7] bit 4", key_->S1[7], 0x10},
      {"S3[200] bit 0", key_->S3[200], 0x01},  {"S3[200] bit 4", key_->S3[200], 0x10},
      {"S0[3] bit 31", key_->S0[3], 1u << 31}, {"S2[100] bit 5", key_->S2[100], 0x20},
      {"P[5] bit 8", key_->P[5], 0x100},       {"P[17] bit 0", key_->P[17], 0x01},
  };
  // One table entry shows only in blocks whose rounds look it up; a single block could miss it, so
  // many are compared.
  const std::vector<Block> blocks = RandomBlocks(256, 2);
  const std::vector<Block> expected = EncryptAll(*key_, blocks);
  for (const auto& c : cases) {
    c.word ^= c.flip;
    EXPECT_NE(EncryptAll(*key_, blocks), expected) << c.name;
    // The same XOR again restores the word, so each case changes one bit of otherwise intact
    // tables.
    c.word ^= c.flip;
  }
}

TEST_F(CipherTest, DecryptUndoesEncryptUnderAnyContext) {
  const KeyHandle keyed = Keyed("Passwort");
  const KeyHandle random = NewCipherKey(), zero = NewCipherKey();
  FillRandom(*random, 3);
  std::memset(static_cast<CipherContextRecord*>(zero.get()), 0, sizeof(CipherContextRecord));
  const struct {
    const char* name;
    const CipherKey& key;
  } contexts[] = {
      {"initial", *key_}, {"keyed", *keyed}, {"random words", *random}, {"all zero", *zero}};
  const std::vector<Block> blocks = RandomBlocks(100, 4);
  for (const auto& c : contexts) {
    for (const Block& b : blocks) {
      // Both orders are checked, over tables that no key set-up would yield as well, since neither
      // direction may rely on what the tables hold.
      EXPECT_EQ(Decrypt(c.key, Encrypt(c.key, b)), b) << c.name;
      EXPECT_EQ(Encrypt(c.key, Decrypt(c.key, b)), b) << c.name;
    }
  }
}

// Whole pages of their own, so that a key can be locked in memory and kept
// out of core dumps without taking other data along; pages are 4 KiB, or
// a multiple of it, on every system vk is built for.
TEST_F(CipherTest, KeysStartOnAPageOfTheirOwn) {
  constexpr uintptr_t page = 4096;
  const KeyHandle keyed = Keyed("Passwort");
  EXPECT_EQ(reinterpret_cast<uintptr_t>(keyed.get()) % page, 0u);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(key_.get()) % page, 0u);
}

TEST_F(CipherTest, ExpansionAloneOnInitialTables) {
  ExpandCipherContext(*key_);
  const CipherContextRecord& c = *key_;
  // The first pair is the zero block encrypted under the initial tables, the same l and r as in
  // ZeroBlockUnderInitialTables.
  EXPECT_EQ(c.P[0], 0x5D5E3241u);
  EXPECT_EQ(c.P[1], 0xDBF8932Bu);
  EXPECT_EQ(c.P[16], 0x993C0EDDu);
  EXPECT_EQ(c.P[17], 0xFE7043E7u);
  EXPECT_EQ(c.S0[0], 0x68B73A83u);
  EXPECT_EQ(c.S0[1], 0xE2E21609u);
  EXPECT_EQ(c.S3[254], 0xBA4E81E7u);
  EXPECT_EQ(c.S3[255], 0x608AB546u);
  EXPECT_EQ(Encrypt(*key_, {}), (Block{0x8C, 0x46, 0xAE, 0x99, 0xC4, 0x31, 0x7C, 0x6B}));
}

// Key words taken cyclically from the key, first byte most significant,
// XORed into the byte-reversed initial P words before the expansion.
TEST_F(CipherTest, KeyBytesMixCyclicallyIntoP) {
  const struct {
    const char* key;
    // The cycle ends where key and word boundaries meet again: five bytes in words of four repeat
    // after 20 bytes, so ABCDE has five words and P[5] gets 0x41424344 once more. The key with
    // bytes above 0x7F would show a sign extension.
    std::vector<uint32_t> cycle;  // the words for P[0], P[1], ... repeating
  } cases[] = {
      {"abcd", {0x61626364}},
      {"ABCDE", {0x41424344, 0x45414243, 0x44454142, 0x43444541, 0x42434445}},
      {"\xFF\x80", {0xFF80FF80}},
  };
  for (const auto& c : cases) {
    const KeyHandle expected = NewCipherKey();
    for (int i = 0; i < 18; ++i) expected->P[i] ^= c.cycle[i % c.cycle.size()];
    ExpandCipherContext(*expected);
    const KeyHandle keyed = Keyed(c.key);
    ASSERT_NE(keyed, nullptr);
    EXPECT_EQ(Image(*keyed), Image(*expected)) << c.key;
  }
}

TEST_F(CipherTest, KeysThatMustKeyAlike) {
  const std::string key72 =
      "Ein langes Passwort mit genau zweiundsiebzig Zeichen, davon keins zuviel";
  // The 18 words of P take 18 * 4 = 72 key bytes. With a shorter text the added XYZ would count,
  // so the length is asserted first.
  ASSERT_EQ(key72.size(), 72u);
  const struct {
    const char* name;
    std::string a, b;
  } cases[] = {
      {"key written twice", "Geheim12", "Geheim12Geheim12"},
      {"bytes after the 72nd", key72, key72 + "XYZ"},
      {"cut at a zero byte", "abcd", std::string("abcd\0efgh", 9)},
  };
  for (const auto& c : cases) EXPECT_TRUE(KeyContextsEqual(c.a, c.b)) << c.name;
  // The counterpart to the cases above: keys that differ in their last byte only must not compare
  // equal.
  EXPECT_FALSE(KeyContextsEqual("Geheim12", "Geheim13"));
}

TEST(KeySetupTest, EmptyKeyIsRefused) {
  const uint8_t empty[] = {0};
  // The zero comes first with other bytes behind it: the key is still empty and must be refused,
  // not read past its end.
  const uint8_t zeroFirst[] = {0, 'a', 'b', 'c', 'd', 0};
  EXPECT_EQ(KeySetup(empty), nullptr);
  EXPECT_EQ(KeySetup(zeroFirst), nullptr);
}

}  // namespace
