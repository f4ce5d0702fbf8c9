// The buffer routines, with each round code, against the worked values
// and against a plain block-at-a-time reference written here.
#include "cipher/buffer_modes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "cipher/block_hash.h"
#include "cipher/buffer_rounds.h"
#include "platform/byte_order.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Left and Right are the halves of the last cipher block, carried from one CBC call to the next.
// Brace lists name Left first, so Chain{5, 6} has Left 5 and Right 6, while the routines take
// Right first.
struct Chain {
  uint32_t Left = 0;
  uint32_t Right = 0;
  bool operator==(const Chain&) const = default;
};

// The routines as the file format defines them, one block at a time.
uint32_t ReferenceEcb(const CipherKey& key, Bytes& data, bool decrypt) {
  uint32_t sum = 0;
  // Adding to k, not subtracting from the size, keeps the unsigned test right for data shorter
  // than 8 bytes. With 12 bytes, k = 0 passes and k = 8 fails (16 > 12), so the last 4 bytes stay
  // as they were.
  for (std::size_t k = 0; k + 8 <= data.size(); k += 8) {
    uint32_t l = Load32(&data[k]), r = Load32(&data[k + 4]);
    // The checksum is of the plaintext in both directions: taken before encryption here, after
    // decryption below, so a round trip gives the same sum twice.
    if (!decrypt) sum ^= l ^ r;
    decrypt ? DecryptBlock(key, l, r) : EncryptBlock(key, l, r);
    if (decrypt) sum ^= l ^ r;
    Store32(&data[k], l);
    Store32(&data[k + 4], r);
  }
  return sum;
}

uint32_t ReferenceCbcEncrypt(const CipherKey& key, Bytes& data, Chain& chain) {
  uint32_t sum = 0;
  for (std::size_t k = 0; k + 8 <= data.size(); k += 8) {
    uint32_t l = Load32(&data[k]), r = Load32(&data[k + 4]);
    // Summed before the chain is mixed in, so the checksum covers the plaintext and not the value
    // fed to the cipher.
    sum ^= l ^ r;
    l ^= chain.Left;
    r ^= chain.Right;
    EncryptBlock(key, l, r);
    Store32(&data[k], l);
    Store32(&data[k + 4], r);
    // The cipher block just stored is mixed into the next block, and into the first block of a
    // following call given the same chain.
    chain = {l, r};
  }
  return sum;
}

uint32_t ReferenceCbcDecrypt(const CipherKey& key, Bytes& data, Chain& chain) {
  uint32_t sum = 0;
  for (std::size_t k = 0; k + 8 <= data.size(); k += 8) {
    // Kept aside because the stores below overwrite the ciphertext in place, and the next block
    // needs it as its chaining value.
    const Chain cipher{Load32(&data[k]), Load32(&data[k + 4])};
    uint32_t l = cipher.Left, r = cipher.Right;
    DecryptBlock(key, l, r);
    l ^= chain.Left;
    r ^= chain.Right;
    sum ^= l ^ r;
    Store32(&data[k], l);
    Store32(&data[k + 4], r);
    chain = cipher;
  }
  return sum;
}

uint32_t Length(const Bytes& data) {
  return static_cast<uint32_t>(data.size());
}

Bytes RandomBytes(std::mt19937& random, std::size_t size) {
  Bytes data(size);
  for (uint8_t& b : data) b = static_cast<uint8_t>(random());
  return data;
}

const struct {
  const char* name;
  BufferMode mode;
} Routines[] = {
    {"EcbEncrypt", BufferMode::EcbEncrypt},
    {"EcbDecrypt", BufferMode::EcbDecrypt},
    {"CbcEncrypt", BufferMode::CbcEncrypt},
    {"CbcDecrypt", BufferMode::CbcDecrypt},
};

Bytes Hex(const std::string& text) {
  Bytes data;
  // Steps over two digits and one separator, with no separator needed at the end: "41 32" has 5
  // characters, so i = 0 and i = 3 give a byte and i = 6 stops.
  for (std::size_t i = 0; i + 1 < text.size(); i += 3)
    data.push_back(static_cast<uint8_t>(std::stoul(text.substr(i, 2), nullptr, 16)));
  return data;
}

KeyHandle Keyed(const char* text) {
  return KeySetup(reinterpret_cast<const uint8_t*>(text));
}

std::string RoundName(RoundCode code) {
  switch (code) {
    case RoundCode::Portable:
      return "Portable";
    case RoundCode::Bmi:
      return "Bmi";
    case RoundCode::Avx512:
      return "Avx512";
  }
  return "";
}

// Runs every test with each round code this processor has (portable,
// BMI1 assembly, AVX-512), from a key holding the initial tables.
class BufferModesTest : public ::testing::TestWithParam<RoundCode> {
 protected:
  void SetUp() override {
    // A skip or a fatal failure in SetUp keeps googletest from running the test body, so the tests
    // may use the round code and dereference key_ without checks of their own.
    if (!RoundCodeRuns(GetParam())) GTEST_SKIP() << "this processor lacks the extensions";
    ASSERT_NE(key_, nullptr);
  }

  // The routine of mode over data under key.
  uint32_t Run(BufferMode mode, const CipherKey& key, Bytes& data, Chain& chain) {
    return RunBuffer(mode, GetParam(), key, data.data(), Length(data), chain.Right, chain.Left);
  }
  uint32_t Run(BufferMode mode, const CipherKey& key, uint8_t* data, uint32_t length,
               Chain& chain) {
    return RunBuffer(mode, GetParam(), key, data, length, chain.Right, chain.Left);
  }

  // googletest builds a new fixture for each test, so one that overwrites the tables does not
  // disturb the next.
  KeyHandle key_ = NewCipherKey();
};

INSTANTIATE_TEST_SUITE_P(Rounds, BufferModesTest,
                         ::testing::Values(RoundCode::Portable, RoundCode::Bmi, RoundCode::Avx512),
                         [](const auto& info) { return RoundName(info.param); });

TEST_P(BufferModesTest, WorkedValuesUnderInitialTables) {
  Bytes data(16, 0);
  Chain chain;
  EXPECT_EQ(Run(BufferMode::CbcEncrypt, *key_, data, chain), 0u);
  EXPECT_EQ(data, Hex("41 32 5E 5D 2B 93 F8 DB 1D B1 6C FE B5 2D 62 4D"));
  // The chain ends as the second cipher block, each half loaded low byte first: 1D B1 6C FE
  // becomes Left = 0xFE6CB11D.
  EXPECT_EQ(chain, (Chain{0xFE6CB11D, 0x4D622DB5}));

  data.assign(16, 0);
  EXPECT_EQ(Run(BufferMode::EcbEncrypt, *key_, data, chain), 0u);
  EXPECT_EQ(data, Hex("41 32 5E 5D 2B 93 F8 DB 41 32 5E 5D 2B 93 F8 DB"));

  data.assign(12, 0);
  EXPECT_EQ(Run(BufferMode::EcbEncrypt, *key_, data, chain), 0u);
  EXPECT_EQ(data, Hex("41 32 5E 5D 2B 93 F8 DB 00 00 00 00"));
}

// The public routines run the same code, with the chain's halves in the
// order the file format gives them: right first.
TEST_P(BufferModesTest, PublicRoutinesTakeTheRightHalfFirst) {
  const Bytes plain = Hex("01 00 00 00 02 00 00 00 04 00 00 00 08 00 00 00");
  Bytes data = plain;
  // The halves are 1, 2 and 4, 8, so the checksum is 1 ^ 2 ^ 4 ^ 8 = 0xF; decryption must arrive
  // at the same value from the recovered plaintext.
  EXPECT_EQ(EcbEncryptBuffer(*key_, data.data(), 16), 0xFu);
  EXPECT_EQ(EcbDecryptBuffer(*key_, data.data(), 16), 0xFu);
  EXPECT_EQ(data, plain);
  Chain enc{0x12345678, 0x9ABCDEF0}, dec = enc, reference = enc;
  EXPECT_EQ(CbcEncryptBuffer(*key_, data.data(), 16, enc.Right, enc.Left), 0xFu);
  Bytes expected = plain;
  ReferenceCbcEncrypt(*key_, expected, reference);
  EXPECT_EQ(data, expected);
  EXPECT_EQ(enc, reference);
  EXPECT_EQ(CbcDecryptBuffer(*key_, data.data(), 16, dec.Right, dec.Left), 0xFu);
  EXPECT_EQ(data, plain);
  EXPECT_EQ(dec, enc);
}

// The fast code against the plain definition on many lengths (whole
// groups of four and of sixteen blocks, the remainders, partial blocks,
// less than one block, a whole work buffer), chaining values and keys,
// including ones whose S1 and S3 entries have their high bits set.
TEST_P(BufferModesTest, MatchesTheReferenceOnRandomInput) {
  std::mt19937 random(7);
  // 65024 bytes are 8128 whole blocks; 65023 make 8127 blocks and 7 bytes over, 8235 make 1029
  // blocks and 3 bytes, and 136 is sixteen blocks plus one.
  std::vector<std::size_t> lengths = {0,  1,   7,   8,   12,  16,  24,  31,   32,   33,    40,
                                      64, 120, 127, 128, 136, 248, 256, 8185, 8235, 65023, 65024};
  for (int i = 0; i < 40; ++i) lengths.push_back(random() % 300);
  const char* keys[] = {nullptr, "Passwort", "x"};
  for (const char* text : keys) {
    const KeyHandle keyed = text != nullptr ? Keyed(text) : NewCipherKey();
    const CipherKey& key = *keyed;
    for (std::size_t length : lengths) {
      SCOPED_TRACE(testing::Message()
                   << "key " << (text ? text : "initial") << ", length " << length);
      const Bytes plain = RandomBytes(random, length);
      const Chain start{static_cast<uint32_t>(random()), static_cast<uint32_t>(random())};

      Bytes fast = plain, slow = plain;
      Chain unused;
      EXPECT_EQ(Run(BufferMode::EcbEncrypt, key, fast, unused), ReferenceEcb(key, slow, false));
      EXPECT_EQ(fast, slow);
      // Works on the ciphertext from the call above, so the comparison with plain below also
      // checks the round trip for this length.
      EXPECT_EQ(Run(BufferMode::EcbDecrypt, key, fast, unused), ReferenceEcb(key, slow, true));
      EXPECT_EQ(fast, plain);

      Chain fastChain = start, slowChain = start;
      fast = slow = plain;
      EXPECT_EQ(Run(BufferMode::CbcEncrypt, key, fast, fastChain),
                ReferenceCbcEncrypt(key, slow, slowChain));
      EXPECT_EQ(fast, slow);
      EXPECT_EQ(fastChain, slowChain);
      const Chain end = fastChain;
      // Decryption has to begin from the chaining value encryption began from, not from the one it
      // ended on; end is kept to show that both directions finish on the same value.
      fastChain = slowChain = start;
      EXPECT_EQ(Run(BufferMode::CbcDecrypt, key, fast, fastChain),
                ReferenceCbcDecrypt(key, slow, slowChain));
      EXPECT_EQ(fast, plain);
      EXPECT_EQ(fastChain, slowChain);
      EXPECT_EQ(fastChain, end);
    }
  }
}

// The keyed block mixes taken in the same pass as the ciphering are those
// of the blocks as given, and change no byte, checksum or chaining value.
TEST_P(BufferModesTest, BlockMixesTakenWhileCiphering) {
  std::mt19937 random(8);
  const KeyHandle keyed = Keyed("Passwort");
  const HashKey mixKey{0x0123456789ABCDEFULL, 0x1122334455667788ULL};
  for (std::size_t length : {0, 8, 24, 32, 40, 120, 128, 136, 8235, 65024}) {
    const Bytes input = RandomBytes(random, length);
    for (BufferMode mode : {BufferMode::EcbEncrypt, BufferMode::EcbDecrypt, BufferMode::CbcEncrypt,
                            BufferMode::CbcDecrypt}) {
      SCOPED_TRACE(testing::Message()
                   << "length " << length << ", mode " << static_cast<int>(mode));
      Bytes plain = input, mixed = input;
      Chain a{5, 6}, b{5, 6};
      // Starts at 7, not 0, so that a routine which stored its result instead of XORing it into
      // the caller's value would fail.
      uint64_t mixes = 7;
      const uint32_t sum = Run(mode, *keyed, plain, a);
      EXPECT_EQ(RunBuffer(mode, GetParam(), *keyed, mixed.data(), Length(mixed), b.Right, b.Left,
                          &mixKey, &mixes),
                sum);
      EXPECT_EQ(mixed, plain);
      EXPECT_EQ(b, a);
      EXPECT_EQ(mixes, 7 ^ XorOfBlockMixes(mixKey, input.data(), input.size()));
    }
  }
}

TEST_P(BufferModesTest, MatchesTheReferenceUnderRandomTables) {
  std::mt19937 random(8);
  CipherKey& key = *key_;
  uint32_t* words[] = {key.P, key.S0, key.S1, key.S2, key.S3};
  const int sizes[] = {18, 256, 256, 256, 256};
  for (int f = 0; f < 5; ++f)
    for (int i = 0; i < sizes[f]; ++i) words[f][i] = static_cast<uint32_t>(random());
  const Bytes plain = RandomBytes(random, 4096 + 40);
  Bytes fast = plain, slow = plain;
  Chain fastChain{1, 2}, slowChain{1, 2};
  // The ECB calls get fastChain too, while the reference takes none. An ECB routine that changed
  // it would make the CBC comparison below fail, since slowChain still holds {1, 2}.
  EXPECT_EQ(Run(BufferMode::EcbEncrypt, key, fast, fastChain), ReferenceEcb(key, slow, false));
  EXPECT_EQ(fast, slow);
  EXPECT_EQ(Run(BufferMode::EcbDecrypt, key, fast, fastChain), ReferenceEcb(key, slow, true));
  EXPECT_EQ(fast, slow);
  EXPECT_EQ(Run(BufferMode::CbcEncrypt, key, fast, fastChain),
            ReferenceCbcEncrypt(key, slow, slowChain));
  EXPECT_EQ(fast, slow);
  // Carries on from the chain that encryption left, not from {1, 2}, so this is no round trip;
  // that is why fast is checked against slow and not against an earlier copy.
  EXPECT_EQ(Run(BufferMode::CbcDecrypt, key, fast, fastChain),
            ReferenceCbcDecrypt(key, slow, slowChain));
  EXPECT_EQ(fast, slow);
  EXPECT_EQ(fastChain, slowChain);
}

// A file's buffers one call after another give the bytes, chaining value
// and (XOR-combined) checksum of one call over all of its data.
TEST_P(BufferModesTest, PiecesEqualOneCall) {
  const KeyHandle key = Keyed("Passwort");
  std::mt19937 random(9);
  const Bytes plain = RandomBytes(random, 65024);
  std::vector<uint32_t> cuts = {0};
  // Steps are multiples of 8, at most 8 * 2499 = 19992 bytes, so no piece splits a block; a step
  // of 0 gives an empty piece, which must change nothing. The minimum makes the last cut exactly
  // 65024.
  while (cuts.back() < 65024)
    cuts.push_back(std::min<uint32_t>(65024, cuts.back() + 8 * (random() % 2500)));

  for (const auto& routine : Routines) {
    Bytes whole = plain, pieces = plain;
    Chain wholeChain{5, 6}, piecesChain{5, 6};
    const uint32_t wholeSum = Run(routine.mode, *key, whole, wholeChain);
    uint32_t piecesSum = 0;
    for (std::size_t i = 1; i < cuts.size(); ++i)
      piecesSum ^=
          Run(routine.mode, *key, &pieces[cuts[i - 1]], cuts[i] - cuts[i - 1], piecesChain);
    EXPECT_EQ(pieces, whole) << routine.name;
    EXPECT_EQ(piecesSum, wholeSum) << routine.name;
    EXPECT_EQ(piecesChain, wholeChain) << routine.name;
  }
}

TEST_P(BufferModesTest, WrongKeyGivesAnotherChecksum) {
  const KeyHandle key = Keyed("Passwort"), wrong = Keyed("Passworu");
  std::mt19937 random(10);
  Bytes data = RandomBytes(random, 1024);
  Chain enc{3, 4}, dec{3, 4};
  const uint32_t sum = Run(BufferMode::CbcEncrypt, *key, data, enc);
  // Copied because the CBC decryption below overwrites data, and the ECB one needs the same
  // ciphertext.
  Bytes copy = data;
  EXPECT_NE(Run(BufferMode::CbcDecrypt, *wrong, data, dec), sum);
  EXPECT_NE(Run(BufferMode::EcbDecrypt, *wrong, copy, dec), sum);
}

TEST_P(BufferModesTest, EcbRepeatsEqualBlocksAndCbcDoesNot) {
  // Two equal blocks. ECB maps them alike; in CBC the second is first XORed with the cipher block
  // of the first, so the results differ.
  Bytes ecb(16, 0x55), cbc(16, 0x55);
  Chain chain{7, 8};
  Run(BufferMode::EcbEncrypt, *key_, ecb, chain);
  Run(BufferMode::CbcEncrypt, *key_, cbc, chain);
  EXPECT_TRUE(std::equal(ecb.begin(), ecb.begin() + 8, ecb.begin() + 8));
  EXPECT_FALSE(std::equal(cbc.begin(), cbc.begin() + 8, cbc.begin() + 8));
}

}  // namespace
