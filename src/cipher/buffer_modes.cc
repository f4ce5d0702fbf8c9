#include "cipher/buffer_modes.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>

#include "cipher/block_hash.h"
#include "cipher/buffer_rounds.h"
#include "cipher/chain_lanes.h"
#include "cipher/chain_slots.h"
#include "cipher/round_function.h"
#include "cipher/round_tables.h"
#include "cipher/wide_rounds.h"
#include "platform/byte_order.h"
#include "platform/secure_zero.h"

namespace {

void PrepareTables(RoundTables& t, const CipherContextRecord& c, bool decrypt) {
  for (int i = 0; i < 18; ++i) t.P[i] = c.P[decrypt ? 17 - i : i];
  for (int i = 0; i < 256; ++i) {
    t.M1[i] = static_cast<uint8_t>(c.S1[i] & 0x1F);
    t.M3[i] = static_cast<uint8_t>(c.S3[i] & 0x1F);
  }
}

// k ^= F(x) under key c, with S1 and S3 read from the prepared tables.
using RoundFunction = void (*)(const CipherContextRecord&, const RoundTables&, uint32_t, uint32_t&);

inline void PortableRound(const CipherContextRecord& c, const RoundTables& t, uint32_t x,
                          uint32_t& k) {
  k ^= RoundOver(c.S0, t.M1, c.S2, t.M3, x);
}

#if defined(__x86_64__) && defined(__GNUC__)
// The same round in x86-64 with BMI1. Extractions that need no register
// copies, no masking, and M1 read through a register of its own without
// displacement or scale (the fastest load form on current cores; "Q"
// keeps that register off rbp and r13, which cannot be a base without a
// displacement) keep the dependent chain that bounds CBC encryption short.
// The top byte is taken with a copy and a shift, which needs no register
// for a shift count.
// It gains in all four routines, so all four keep it: cipher_bench, one
// thread, against the portable round, 1.10x in CBC encryption, 1.11x in
// CBC decryption and ECB encryption, 1.10x in ECB decryption (AMD EPYC,
// g++ 12, medians of five).
inline void BmiRound(const CipherContextRecord& c, const RoundTables& t, uint32_t x, uint32_t& k) {
  uint32_t a, b;
  asm("movl %[x], %[a]\n\t"
      "shrl $24, %[a]\n\t"
      "bextr %[c16], %[x], %[b]\n\t"
      "movl (%[s0], %q[a], 4), %[a]\n\t"
      "movzbl (%[m], %q[b]), %[b]\n\t"
      "addl %[b], %[a]\n\t"
      "bextr %[c8], %[x], %[b]\n\t"
      "xorl %c[s2](%[s0], %q[b], 4), %[a]\n\t"
      "movzbl %b[x], %[b]\n\t"
      "movzbl %c[m3](%[m], %q[b]), %[b]\n\t"
      "addl %[b], %[a]\n\t"
      "xorl %[a], %[k]"
      : [k] "+r"(k), [a] "=&r"(a), [b] "=&r"(b)
      : [x] "r"(x), [s0] "r"(c.S0), [m] "Q"(t.M1),
        [s2] "i"(offsetof(CipherContextRecord, S2) - offsetof(CipherContextRecord, S0)),
        [m3] "i"(offsetof(RoundTables, M3) - offsetof(RoundTables, M1)), [c16] "r"(0x0810),
        [c8] "r"(0x0808), "m"(c), "m"(t));
}
#else
constexpr RoundFunction BmiRound = PortableRound;
#endif

constexpr int Lanes = 4;

// Sixteen rounds over four independent blocks at once, so that their
// table loads overlap; on return l and r hold the blocks' output halves.
template <RoundFunction Step>
inline void CipherLanes(const CipherContextRecord& c, const RoundTables& t, uint32_t (&l)[Lanes],
                        uint32_t (&r)[Lanes]) {
  const uint32_t* P = t.P;
#pragma GCC unroll 4
  for (int j = 0; j < Lanes; ++j) l[j] ^= P[0];
#pragma GCC unroll 8
  for (int i = 1; i < 17; i += 2) {
#pragma GCC unroll 4
    for (int j = 0; j < Lanes; ++j) {
      r[j] ^= P[i];
      Step(c, t, l[j], r[j]);
    }
#pragma GCC unroll 4
    for (int j = 0; j < Lanes; ++j) {
      l[j] ^= P[i + 1];
      Step(c, t, r[j], l[j]);
    }
  }
#pragma GCC unroll 4
  for (int j = 0; j < Lanes; ++j) {
    const uint32_t out = r[j] ^ P[17];
    r[j] = l[j];
    l[j] = out;
  }
}

// A block's halves, little-endian, in one store: compilers do not reliably
// merge two adjacent byte-wise Store32s, and may emit eight byte stores.
inline void StoreBlock(uint8_t* p, uint32_t left, uint32_t right) {
  if constexpr (std::endian::native == std::endian::little) {
    const uint32_t halves[2] = {left, right};
    std::memcpy(p, halves, sizeof halves);
  } else {
    Store32(p, left);
    Store32(p + 4, right);
  }
}

inline void LoadLanes(const uint8_t* b, uint32_t (&l)[Lanes], uint32_t (&r)[Lanes]) {
#pragma GCC unroll 4
  for (int j = 0; j < Lanes; ++j) {
    l[j] = Load32(b + 8 * j);
    r[j] = Load32(b + 8 * j + 4);
  }
}

inline void StoreLanes(uint8_t* b, const uint32_t (&l)[Lanes], const uint32_t (&r)[Lanes]) {
#pragma GCC unroll 4
  for (int j = 0; j < Lanes; ++j) StoreBlock(b + 8 * j, l[j], r[j]);
}

inline uint32_t LaneSum(const uint32_t (&l)[Lanes], const uint32_t (&r)[Lanes]) {
  uint32_t sum = 0;
#pragma GCC unroll 4
  for (int j = 0; j < Lanes; ++j) sum ^= l[j] ^ r[j];
  return sum;
}

// The XOR of the keyed mixes of the lanes' blocks.
inline uint64_t LaneMixes(const HashKey& key, const uint32_t (&l)[Lanes],
                          const uint32_t (&r)[Lanes]) {
  uint64_t mixes = 0;
#pragma GCC unroll 4
  for (int j = 0; j < Lanes; ++j) mixes ^= BlockMix(key, uint64_t{l[j]} | uint64_t{r[j]} << 32);
  return mixes;
}

// Whole groups of four blocks only; returns the bytes processed. With
// Mix, the keyed mix of every input block goes into mixes as the block is
// loaded: its multiplications run beside the rounds' table lookups. The
// blocks that remain go through the plain block routines.
template <RoundFunction Step, bool Mix>
uint32_t EcbLanes(const CipherContextRecord& c, const RoundTables& t, uint8_t* buffer,
                  uint32_t blocks, bool decrypt, uint32_t& sum, const HashKey* mixKey,
                  uint64_t& mixes) {
  uint8_t* b = buffer;
  for (uint8_t* end = b + 8 * (blocks - blocks % Lanes); b != end; b += 8 * Lanes) {
    uint32_t l[Lanes], r[Lanes];
    LoadLanes(b, l, r);
    if constexpr (Mix) mixes ^= LaneMixes(*mixKey, l, r);
    if (!decrypt) sum ^= LaneSum(l, r);
    CipherLanes<Step>(c, t, l, r);
    if (decrypt) sum ^= LaneSum(l, r);
    StoreLanes(b, l, r);
  }
  return static_cast<uint32_t>(b - buffer);
}

template <RoundFunction Step, bool Mix>
uint32_t CbcDecryptLanes(const CipherContextRecord& c, const RoundTables& t, uint8_t* buffer,
                         uint32_t blocks, uint32_t& cl, uint32_t& cr, uint32_t& sum,
                         const HashKey* mixKey, uint64_t& mixes) {
  uint8_t* b = buffer;
  for (uint8_t* end = b + 8 * (blocks - blocks % Lanes); b != end; b += 8 * Lanes) {
    uint32_t l[Lanes], r[Lanes];
    LoadLanes(b, l, r);
    if constexpr (Mix) mixes ^= LaneMixes(*mixKey, l, r);
    CipherLanes<Step>(c, t, l, r);
    l[0] ^= cl;
    r[0] ^= cr;
#pragma GCC unroll 4
    for (int j = 1; j < Lanes; ++j) {
      l[j] ^= Load32(b + 8 * j - 8);
      r[j] ^= Load32(b + 8 * j - 4);
    }
    cl = Load32(b + 8 * Lanes - 8);
    cr = Load32(b + 8 * Lanes - 4);
    sum ^= LaneSum(l, r);
    StoreLanes(b, l, r);
  }
  return static_cast<uint32_t>(b - buffer);
}

// CBC encryption is one serial chain per body. A chain is carried as its
// last block's final round inputs (r the left output before whitening, l
// the right output), so the output whitening and the next block's first P
// word fold into one word combined with the plaintext off the chain, and
// the next block's first round overlaps the last round of this one. K
// chains (the bodies of several files) run side by side, their rounds
// interleaved so that their table loads overlap; all advance blocks
// blocks, and the bases at are left after them. Beside one chain the
// checksum's XORs cost nothing, and its checksum is returned; beside
// several they cost more than a pass of their own (PlainChecksum), and 0
// is returned.
template <RoundFunction Step, int K>
uint32_t CbcEncryptChains(const CipherContextRecord& c, const RoundTables& t, uint8_t* (&at)[K],
                          uint32_t blocks, uint32_t (&cl)[K], uint32_t (&cr)[K]) {
  const uint32_t* P = t.P;
  uint32_t sum = 0;
  const uint32_t fold = P[0] ^ P[17];
  // Local copies: the buffers' bytes may alias anything.
  uint8_t* b[K];
  uint32_t l[K], r[K];
#pragma GCC unroll 4
  for (int j = 0; j < K; ++j) b[j] = at[j], l[j] = cr[j], r[j] = cl[j] ^ P[17];
  for (uint32_t o = 0, end = 8 * blocks; o != end; o += 8) {
#pragma GCC unroll 4
    for (int j = 0; j < K; ++j) {
      const uint32_t pl = Load32(b[j] + o), pr = Load32(b[j] + o + 4);
      if constexpr (K == 1) sum ^= pl ^ pr;
      const uint32_t x = (pl ^ fold) ^ r[j];
      r[j] = l[j] ^ (pr ^ P[1]);
      l[j] = x;
      Step(c, t, l[j], r[j]);
    }
#pragma GCC unroll 8
    for (int i = 2; i < 16; i += 2) {
#pragma GCC unroll 4
      for (int j = 0; j < K; ++j) {
        l[j] ^= P[i];
        Step(c, t, r[j], l[j]);
      }
#pragma GCC unroll 4
      for (int j = 0; j < K; ++j) {
        r[j] ^= P[i + 1];
        Step(c, t, l[j], r[j]);
      }
    }
#pragma GCC unroll 4
    for (int j = 0; j < K; ++j) {
      l[j] ^= P[16];
      Step(c, t, r[j], l[j]);
      StoreBlock(b[j] + o, r[j] ^ P[17], l[j]);
    }
  }
#pragma GCC unroll 4
  for (int j = 0; j < K; ++j) at[j] = b[j] + 8 * blocks, cl[j] = r[j] ^ P[17], cr[j] = l[j];
  return sum;
}

// The most chains the scalar code interleaves: beyond four, the lanes'
// values no longer fit in the registers.
constexpr int MostScalarChains = 4;

// Runs the first K slots for blocks blocks. Not inlined: in its caller's
// frame the compiler keeps the chains' values on the stack.
template <RoundFunction Step, int K>
[[gnu::noinline]] void ChainsStep(const CipherContextRecord& c, const RoundTables& t, ChainSlots& s,
                                  uint32_t blocks) {
  uint8_t* at[K];
  uint32_t l[K], r[K];
  for (int j = 0; j < K; ++j) at[j] = s.At[j], l[j] = s.Left[j], r[j] = s.Right[j];
  (void)CbcEncryptChains<Step, K>(c, t, at, blocks, l, r);
  for (int j = 0; j < K; ++j) s.At[j] = at[j], s.Left[j] = l[j], s.Right[j] = r[j];
}

template <RoundFunction Step>
void ScalarChainLanes(const CipherContextRecord& c, const RoundTables& t, int width,
                      std::span<ChainLane> lanes, ChainSlots& s) {
  for (;;) {
    FillSlots(s, width, lanes);
    // The vector code may leave more slots than the width: the first run.
    const int count = std::min(s.Count, width);
    if (count == 0) return;
    const uint32_t blocks = FewestBlocks(s, count);
    switch (count) {
      case 1:
        ChainsStep<Step, 1>(c, t, s, blocks);
        break;
      case 2:
        ChainsStep<Step, 2>(c, t, s, blocks);
        break;
      case 3:
        ChainsStep<Step, 3>(c, t, s, blocks);
        break;
      default:
        ChainsStep<Step, 4>(c, t, s, blocks);
        break;
    }
    AdvanceSlots(s, count, blocks);
  }
}

// The blocks after the last whole group of four.
void EcbRest(const CipherKey& key, uint8_t* b, uint8_t* end, bool decrypt, uint32_t& sum) {
  for (; b != end; b += 8) {
    uint32_t l = Load32(b), r = Load32(b + 4);
    if (decrypt) {
      DecryptBlock(key, l, r);
      sum ^= l ^ r;
    } else {
      sum ^= l ^ r;
      EncryptBlock(key, l, r);
    }
    StoreBlock(b, l, r);
  }
}

void CbcDecryptRest(const CipherKey& key, uint8_t* b, uint8_t* end, uint32_t& cl, uint32_t& cr,
                    uint32_t& sum) {
  for (; b != end; b += 8) {
    const uint32_t tl = Load32(b), tr = Load32(b + 4);
    uint32_t l = tl, r = tr;
    DecryptBlock(key, l, r);
    l ^= cl;
    r ^= cr;
    sum ^= l ^ r;
    StoreBlock(b, l, r);
    cl = tl;
    cr = tr;
  }
}

template <bool Mix>
uint32_t IndependentLanes(BufferMode mode, bool bmi, const CipherKey& key, const RoundTables& t,
                          uint8_t* buffer, uint32_t blocks, uint32_t& l, uint32_t& r, uint32_t& sum,
                          const HashKey* mixKey, uint64_t& mixes) {
  if (mode == BufferMode::CbcDecrypt) {
    return bmi ? CbcDecryptLanes<BmiRound, Mix>(key, t, buffer, blocks, l, r, sum, mixKey, mixes)
               : CbcDecryptLanes<PortableRound, Mix>(key, t, buffer, blocks, l, r, sum, mixKey,
                                                     mixes);
  }
  const bool decrypt = mode == BufferMode::EcbDecrypt;
  return bmi ? EcbLanes<BmiRound, Mix>(key, t, buffer, blocks, decrypt, sum, mixKey, mixes)
             : EcbLanes<PortableRound, Mix>(key, t, buffer, blocks, decrypt, sum, mixKey, mixes);
}

// The routines with independent blocks (ECB both ways, CBC decryption):
// with the vector code, its groups of sixteen blocks first, then groups of
// four, then single blocks. Works on local copies: the buffer's bytes may
// alias anything, so values reached through a pointer would be stored
// back on every block.
uint32_t RunIndependent(BufferMode mode, RoundCode code, const CipherKey& key, const RoundTables& t,
                        uint8_t* buffer, uint32_t length, uint32_t& cl, uint32_t& cr,
                        const HashKey* mixKey, uint64_t& mixes) {
  const uint32_t blocks = length / 8;
  uint8_t* const end = buffer + 8 * blocks;
  const bool bmi = code != RoundCode::Portable;
  uint32_t sum = 0, l = cl, r = cr;
  uint64_t mixed = 0;
  uint32_t done = code == RoundCode::Avx512
                      ? WideLanes(mode, key, t, buffer, blocks, l, r, sum, mixKey, mixed)
                      : 0;
  uint8_t* const rest = buffer + done;
  const uint32_t left = blocks - done / 8;
  done += mixKey != nullptr
              ? IndependentLanes<true>(mode, bmi, key, t, rest, left, l, r, sum, mixKey, mixed)
              : IndependentLanes<false>(mode, bmi, key, t, rest, left, l, r, sum, mixKey, mixed);
  if (mixKey != nullptr) mixed ^= XorOfBlockMixes(*mixKey, buffer + done, end - (buffer + done));
  if (mode == BufferMode::CbcDecrypt) {
    CbcDecryptRest(key, buffer + done, end, l, r, sum);
  } else {
    EcbRest(key, buffer + done, end, mode == BufferMode::EcbDecrypt, sum);
  }
  cl = l;
  cr = r;
  mixes ^= mixed;
  return sum;
}

uint32_t RunCbcEncrypt(RoundCode code, const CipherKey& key, const RoundTables& t, uint8_t* buffer,
                       uint32_t length, uint32_t& cl, uint32_t& cr) {
  uint8_t* at[1] = {buffer};
  uint32_t l[1] = {cl}, r[1] = {cr};
  // One serial chain: the vector code has nothing to run beside it.
  const uint32_t sum = code != RoundCode::Portable
                           ? CbcEncryptChains<BmiRound, 1>(key, t, at, length / 8, l, r)
                           : CbcEncryptChains<PortableRound, 1>(key, t, at, length / 8, l, r);
  cl = l[0];
  cr = r[0];
  return sum;
}

}  // namespace

RoundCode FastestRoundCode() {
#if defined(__x86_64__) && defined(__GNUC__)
  static const RoundCode code = !__builtin_cpu_supports("bmi") ? RoundCode::Portable
                                : WideRoundsRun()              ? RoundCode::Avx512
                                                               : RoundCode::Bmi;
  return code;
#else
  return RoundCode::Portable;
#endif
}

bool RoundCodeRuns(RoundCode code) {
  return static_cast<int>(code) <= static_cast<int>(FastestRoundCode());
}

uint32_t RunBuffer(BufferMode mode, RoundCode code, const CipherKey& key, uint8_t* buffer,
                   uint32_t length, uint32_t& chainRight, uint32_t& chainLeft,
                   const HashKey* mixKey, uint64_t* mixes) {
  RoundTables t;
  PrepareTables(t, key, mode != BufferMode::EcbEncrypt && mode != BufferMode::CbcEncrypt);
  uint64_t mixed = 0;
  uint32_t sum;
  if (mode == BufferMode::CbcEncrypt) {
    if (mixKey != nullptr) mixed = XorOfBlockMixes(*mixKey, buffer, length);
    sum = RunCbcEncrypt(code, key, t, buffer, length, chainLeft, chainRight);
  } else {
    sum = RunIndependent(mode, code, key, t, buffer, length, chainLeft, chainRight, mixKey, mixed);
  }
  if (mixes != nullptr) *mixes ^= mixed;
  SecureZero(&t, sizeof t);
  return sum;
}

uint32_t EcbEncryptBuffer(const CipherKey& key, uint8_t* buffer, uint32_t length) {
  uint32_t unused = 0;
  return RunBuffer(BufferMode::EcbEncrypt, FastestRoundCode(), key, buffer, length, unused, unused);
}

uint32_t EcbDecryptBuffer(const CipherKey& key, uint8_t* buffer, uint32_t length) {
  uint32_t unused = 0;
  return RunBuffer(BufferMode::EcbDecrypt, FastestRoundCode(), key, buffer, length, unused, unused);
}

uint32_t CbcEncryptBuffer(const CipherKey& key, uint8_t* buffer, uint32_t length,
                          uint32_t& chainRight, uint32_t& chainLeft) {
  return RunBuffer(BufferMode::CbcEncrypt, FastestRoundCode(), key, buffer, length, chainRight,
                   chainLeft);
}

uint32_t CbcDecryptBuffer(const CipherKey& key, uint8_t* buffer, uint32_t length,
                          uint32_t& chainRight, uint32_t& chainLeft) {
  return RunBuffer(BufferMode::CbcDecrypt, FastestRoundCode(), key, buffer, length, chainRight,
                   chainLeft);
}

int MostChainLanes(RoundCode code) {
  return code == RoundCode::Avx512 ? MostWideChains : MostScalarChains;
}

int FastestChainLanes() {
  return FastestRoundCode() == RoundCode::Avx512 ? FastestWideChains : MostScalarChains;
}

// The vector code takes the lanes while enough are left to be worth it,
// the scalar code the rest.
void RunChainLanes(RoundCode code, int width, const CipherKey& key, std::span<ChainLane> lanes) {
  RoundTables t;
  PrepareTables(t, key, false);
  width = std::clamp(width, 1, MostChainLanes(code));
  ChainSlots slots{};
  if (code == RoundCode::Avx512 && width >= FewestWideChains)
    WideChainLanes(key, t, width, lanes, slots);
  width = std::min(width, MostScalarChains);
  if (code != RoundCode::Portable) {
    ScalarChainLanes<BmiRound>(key, t, width, lanes, slots);
  } else {
    ScalarChainLanes<PortableRound>(key, t, width, lanes, slots);
  }
  SecureZero(&t, sizeof t);
}

void CbcEncryptLanes(const CipherKey& key, std::span<ChainLane> lanes) {
  RunChainLanes(FastestRoundCode(), FastestChainLanes(), key, lanes);
}
