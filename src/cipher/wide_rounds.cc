#include "cipher/wide_rounds.h"

#if defined(__x86_64__) && defined(__GNUC__)

#include <immintrin.h>

#include <algorithm>
#include <cstring>

#include "platform/secure_zero.h"

// Only the functions marked so are compiled for AVX-512; the processor is
// asked before any of them runs.
#define VK_WIDE __attribute__((target("avx512f,avx512bw,avx512dq,avx512vbmi")))

namespace {

// The tables of one call on whole cache lines, so that no permute's table
// operand straddles two: the key's S0 and S2, the prepared S1 and S3 bytes
// and the P words. Wiped before the call returns.
struct alignas(64) WideTables {
  uint32_t S0[256];
  uint32_t S2[256];
  uint8_t M1[256];
  uint8_t M3[256];
  uint32_t P[18];
};

// Keeps the compiler from holding table lines in registers across rounds:
// it would run out of them and spill key material to the stack.
inline const WideTables* Fresh(const WideTables* w) {
  asm("" : "+r"(w));
  return w;
}

VK_WIDE inline __m512i Line(const void* table, int i) {
  return _mm512_load_si512(static_cast<const __m512i*>(table) + i);
}

// The zero-masked forms: GCC 12's plain ones warn of an uninitialized value.
VK_WIDE inline __m512i ShiftRight32(__m512i x, unsigned n) {
  return _mm512_maskz_srli_epi32(0xFFFF, x, n);
}
VK_WIDE inline __m512i ShiftRight64(__m512i x, unsigned n) {
  return _mm512_maskz_srli_epi64(0xFF, x, n);
}

VK_WIDE inline __mmask16 Bit(__m512i x, int n) {
  return _mm512_test_epi32_mask(x, _mm512_set1_epi32(static_cast<int>(1u << n)));
}

// s[i] for each lane's 8-bit i in each of N vectors, given idx whose low
// five bits are i's and i's bits 5, 6 and 7 as masks: eight permutes over
// 32-entry pieces, the lane's piece chosen by a tree of blends. Each
// piece is loaded once for all N vectors.
template <int N>
VK_WIDE inline void WordLookups(const uint32_t* s, const __m512i (&idx)[N],
                                const __mmask16 (&b5)[N], const __mmask16 (&b6)[N],
                                const __mmask16 (&b7)[N], __m512i (&out)[N]) {
  __m512i a[N][4];
#pragma GCC unroll 4
  for (int p = 0; p < 4; ++p) {
    const __m512i t0 = Line(s, 4 * p), t1 = Line(s, 4 * p + 1);
    const __m512i t2 = Line(s, 4 * p + 2), t3 = Line(s, 4 * p + 3);
#pragma GCC unroll 4
    for (int n = 0; n < N; ++n)
      a[n][p] = _mm512_mask_blend_epi32(b5[n], _mm512_permutex2var_epi32(t0, idx[n], t1),
                                        _mm512_permutex2var_epi32(t2, idx[n], t3));
  }
#pragma GCC unroll 4
  for (int n = 0; n < N; ++n)
    out[n] = _mm512_mask_blend_epi32(b7[n], _mm512_mask_blend_epi32(b6[n], a[n][0], a[n][1]),
                                     _mm512_mask_blend_epi32(b6[n], a[n][2], a[n][3]));
}

// A 256-entry byte table in four registers, 128 entries per permute.
struct ByteTable {
  __m512i Low0, Low1, High0, High1;
};

VK_WIDE inline ByteTable LoadBytes(const uint8_t* m) {
  return {Line(m, 0), Line(m, 1), Line(m, 2), Line(m, 3)};
}

// m[x's byte] in the bytes of lane that hold the index (the rest zero),
// high the indexes' bit 7.
VK_WIDE inline __m512i ByteLookup(const ByteTable& m, __m512i x, __mmask64 high, __mmask64 lane) {
  return _mm512_mask_blend_epi8(high, _mm512_maskz_permutex2var_epi8(lane, m.Low0, x, m.Low1),
                                _mm512_maskz_permutex2var_epi8(lane, m.High0, x, m.High1));
}

constexpr __mmask64 Byte0 = 0x1111111111111111, Byte2 = 0x4444444444444444;

VK_WIDE inline __m512i Xor3(__m512i a, __m512i b, __m512i c) {
  return _mm512_ternarylogic_epi32(a, b, c, 0x96);
}

// k ^= p ^ F(x) in N vectors of sixteen lanes, F the round function
// ((S0[x>>24] + M1[x>>16 & 255]) ^ S2[x>>8 & 255]) + M3[x & 255], taken
// in that order so that few values are live at once: every table comes
// from memory, each line loaded once for all N vectors.
template <int N>
VK_WIDE inline void Round(const WideTables& w, const __m512i (&x)[N], __m512i (&k)[N], __m512i p) {
  __m512i f[N], idx[N], s[N];
  __mmask16 b5[N], b6[N], b7[N];
  __mmask64 high[N];
  const ByteTable m1 = LoadBytes(w.M1);
#pragma GCC unroll 4
  for (int n = 0; n < N; ++n) {
    high[n] = _mm512_movepi8_mask(x[n]);
    f[n] = ShiftRight32(ByteLookup(m1, x[n], high[n], Byte2), 16);
    idx[n] = ShiftRight32(x[n], 24);
    b5[n] = Bit(x[n], 29);
    b6[n] = Bit(x[n], 30);
    b7[n] = _mm512_movepi32_mask(x[n]);
  }
  WordLookups<N>(w.S0, idx, b5, b6, b7, s);
#pragma GCC unroll 4
  for (int n = 0; n < N; ++n) {
    f[n] = _mm512_add_epi32(f[n], s[n]);
    idx[n] = ShiftRight32(x[n], 8);
    b5[n] = Bit(x[n], 13);
    b6[n] = Bit(x[n], 14);
    b7[n] = Bit(x[n], 15);
  }
  WordLookups<N>(w.S2, idx, b5, b6, b7, s);
  const ByteTable m3 = LoadBytes(w.M3);
#pragma GCC unroll 4
  for (int n = 0; n < N; ++n) {
    f[n] = _mm512_add_epi32(_mm512_xor_si512(f[n], s[n]), ByteLookup(m3, x[n], high[n], Byte0));
    k[n] = Xor3(k[n], f[n], p);
  }
}

VK_WIDE inline __m512i Word(const WideTables* w, int i) {
  return _mm512_set1_epi32(static_cast<int>(w->P[i]));
}

// Sixteen rounds over N groups of sixteen blocks whose halves are l and
// r; on return they hold the output halves.
template <int N>
VK_WIDE inline void CipherGroups(const WideTables* w, __m512i (&l)[N], __m512i (&r)[N]) {
#pragma GCC unroll 4
  for (int n = 0; n < N; ++n) l[n] = _mm512_xor_si512(l[n], Word(w, 0));
#pragma GCC unroll 8
  for (int i = 1; i < 17; i += 2) {
    w = Fresh(w);
    Round<N>(*w, l, r, Word(w, i));
    w = Fresh(w);
    Round<N>(*w, r, l, Word(w, i + 1));
  }
#pragma GCC unroll 4
  for (int n = 0; n < N; ++n) {
    const __m512i out = _mm512_xor_si512(r[n], Word(w, 17));
    r[n] = l[n];
    l[n] = out;
  }
}

// The keyed mixes of eight blocks (BlockMix).
VK_WIDE inline __m512i Mixes(__m512i blocks, __m512i k0, __m512i k1) {
  __m512i m = _mm512_mullo_epi64(_mm512_xor_si512(blocks, k0), k1);
  m = _mm512_xor_si512(m, ShiftRight64(m, 32));
  m = _mm512_mullo_epi64(m, _mm512_set1_epi64(static_cast<long long>(0x9E3779B97F4A7C15ULL)));
  return _mm512_xor_si512(m, ShiftRight64(m, 29));
}

struct Totals {
  __m512i Sum, Mixes;
};

// N groups of sixteen blocks (128 bytes each) at b: loaded, split into
// left and right halves, ciphered, joined and stored. carry holds the
// chaining block in its last 64-bit lane (CBC decryption) and the last
// input block on return.
template <BufferMode Mode, bool Mix, int N>
VK_WIDE inline void Groups(const WideTables* w, uint8_t* b, __m512i& carry, Totals& totals,
                           __m512i k0, __m512i k1) {
  const __m512i even = _mm512_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30);
  const __m512i odd = _mm512_setr_epi32(1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 21, 23, 25, 27, 29, 31);
  const __m512i first = _mm512_setr_epi32(0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23);
  const __m512i second =
      _mm512_setr_epi32(8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30, 15, 31);
  __m512i in[N][2], l[N], r[N];
#pragma GCC unroll 4
  for (int n = 0; n < N; ++n) {
    in[n][0] = _mm512_loadu_si512(b + 128 * n);
    in[n][1] = _mm512_loadu_si512(b + 128 * n + 64);
    if constexpr (Mix)
      totals.Mixes = Xor3(totals.Mixes, Mixes(in[n][0], k0, k1), Mixes(in[n][1], k0, k1));
    if constexpr (Mode == BufferMode::EcbEncrypt) totals.Sum = Xor3(totals.Sum, in[n][0], in[n][1]);
    l[n] = _mm512_permutex2var_epi32(in[n][0], even, in[n][1]);
    r[n] = _mm512_permutex2var_epi32(in[n][0], odd, in[n][1]);
  }
  CipherGroups<N>(w, l, r);
#pragma GCC unroll 4
  for (int n = 0; n < N; ++n) {
    __m512i out0 = _mm512_permutex2var_epi32(l[n], first, r[n]);
    __m512i out1 = _mm512_permutex2var_epi32(l[n], second, r[n]);
    if constexpr (Mode == BufferMode::CbcDecrypt) {
      out0 = _mm512_xor_si512(out0, _mm512_maskz_alignr_epi64(0xFF, in[n][0], carry, 7));
      out1 = _mm512_xor_si512(out1, _mm512_maskz_alignr_epi64(0xFF, in[n][1], in[n][0], 7));
      carry = in[n][1];
    }
    if constexpr (Mode != BufferMode::EcbEncrypt) totals.Sum = Xor3(totals.Sum, out0, out1);
    _mm512_storeu_si512(b + 128 * n, out0);
    _mm512_storeu_si512(b + 128 * n + 64, out1);
  }
}

// Groups at a time, as many as keep the permute units busy (each table
// line loaded once for all of them), then one at a time.
constexpr int Together = 2;

template <BufferMode Mode, bool Mix>
VK_WIDE void AllGroups(const WideTables* w, uint8_t* buffer, uint32_t groups, uint32_t& l,
                       uint32_t& r, uint32_t& sum, const HashKey* mixKey, uint64_t& mixes) {
  __m512i k0 = _mm512_setzero_si512(), k1 = k0;
  if constexpr (Mix) {
    k0 = _mm512_set1_epi64(static_cast<long long>(mixKey->K0));
    k1 = _mm512_set1_epi64(static_cast<long long>(mixKey->K1 | 1));
  }
  __m512i carry = _mm512_set1_epi64(static_cast<long long>(uint64_t{l} | uint64_t{r} << 32));
  Totals totals{_mm512_setzero_si512(), _mm512_setzero_si512()};
  uint32_t g = 0;
  for (; g + Together <= groups; g += Together)
    Groups<Mode, Mix, Together>(Fresh(w), buffer + 128 * g, carry, totals, k0, k1);
  for (; g < groups; ++g) Groups<Mode, Mix, 1>(Fresh(w), buffer + 128 * g, carry, totals, k0, k1);
  alignas(64) uint32_t words[16];
  _mm512_store_si512(words, totals.Sum);
  for (uint32_t word : words) sum ^= word;
  alignas(64) uint64_t lanes[8];
  if constexpr (Mix) {
    _mm512_store_si512(lanes, totals.Mixes);
    for (uint64_t lane : lanes) mixes ^= lane;
  }
  if constexpr (Mode == BufferMode::CbcDecrypt) {
    _mm512_store_si512(lanes, carry);
    l = static_cast<uint32_t>(lanes[7]);
    r = static_cast<uint32_t>(lanes[7] >> 32);
  }
}

template <bool Mix>
void GroupsOf(BufferMode mode, const WideTables* w, uint8_t* buffer, uint32_t groups, uint32_t& l,
              uint32_t& r, uint32_t& sum, const HashKey* mixKey, uint64_t& mixes) {
  switch (mode) {
    case BufferMode::EcbEncrypt:
      return AllGroups<BufferMode::EcbEncrypt, Mix>(w, buffer, groups, l, r, sum, mixKey, mixes);
    case BufferMode::EcbDecrypt:
      return AllGroups<BufferMode::EcbDecrypt, Mix>(w, buffer, groups, l, r, sum, mixKey, mixes);
    default:
      return AllGroups<BufferMode::CbcDecrypt, Mix>(w, buffer, groups, l, r, sum, mixKey, mixes);
  }
}

// The first count slots' blocks, blocks of each, in N groups of sixteen
// chains: each block gathered from its lane's buffer, chained, ciphered
// and scattered back. Slots past the count are masked off: their lanes
// cipher zeros.
template <int N>
VK_WIDE void ChainGroups(const WideTables* w, ChainSlots& s, int count, uint32_t blocks) {
  const __m512i even = _mm512_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30);
  const __m512i odd = _mm512_setr_epi32(1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 21, 23, 25, 27, 29, 31);
  const __m512i first = _mm512_setr_epi32(0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23);
  const __m512i second =
      _mm512_setr_epi32(8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30, 15, 31);
  const __m512i step = _mm512_set1_epi64(8);
  __m512i at[N][2], cl[N], cr[N];
  __mmask8 on[N][2];
#pragma GCC unroll 2
  for (int n = 0; n < N; ++n) {
    cl[n] = _mm512_loadu_si512(s.Left + 16 * n);
    cr[n] = _mm512_loadu_si512(s.Right + 16 * n);
#pragma GCC unroll 2
    for (int h = 0; h < 2; ++h) {
      at[n][h] = _mm512_loadu_si512(s.At + 16 * n + 8 * h);
      const int live = std::clamp(count - 16 * n - 8 * h, 0, 8);
      on[n][h] = static_cast<__mmask8>((1u << live) - 1);
    }
  }
  for (uint32_t b = 0; b < blocks; ++b) {
    __m512i l[N], r[N];
#pragma GCC unroll 2
    for (int n = 0; n < N; ++n) {
      const __m512i zero = _mm512_setzero_si512();
      const __m512i in0 = _mm512_mask_i64gather_epi64(zero, on[n][0], at[n][0], nullptr, 1);
      const __m512i in1 = _mm512_mask_i64gather_epi64(zero, on[n][1], at[n][1], nullptr, 1);
      l[n] = _mm512_xor_si512(_mm512_permutex2var_epi32(in0, even, in1), cl[n]);
      r[n] = _mm512_xor_si512(_mm512_permutex2var_epi32(in0, odd, in1), cr[n]);
    }
    CipherGroups<N>(Fresh(w), l, r);
#pragma GCC unroll 2
    for (int n = 0; n < N; ++n) {
      cl[n] = l[n];
      cr[n] = r[n];
      _mm512_mask_i64scatter_epi64(nullptr, on[n][0], at[n][0],
                                   _mm512_permutex2var_epi32(l[n], first, r[n]), 1);
      _mm512_mask_i64scatter_epi64(nullptr, on[n][1], at[n][1],
                                   _mm512_permutex2var_epi32(l[n], second, r[n]), 1);
      at[n][0] = _mm512_add_epi64(at[n][0], step);
      at[n][1] = _mm512_add_epi64(at[n][1], step);
    }
  }
#pragma GCC unroll 2
  for (int n = 0; n < N; ++n) {
    _mm512_storeu_si512(s.Left + 16 * n, cl[n]);
    _mm512_storeu_si512(s.Right + 16 * n, cr[n]);
    _mm512_storeu_si512(s.At + 16 * n, at[n][0]);
    _mm512_storeu_si512(s.At + 16 * n + 8, at[n][1]);
  }
}

// The fewest chains that run faster in two groups than sixteen in one,
// the others waiting (and then in the scalar code): twenty, equal in
// length, ran 0.95x as fast in two, twenty-two 1.15x.
constexpr int FewestInTwoGroups = 21;

// The tables of a call, as the vector code reads them.
void CopyWideTables(WideTables& w, const CipherContextRecord& c, const RoundTables& t) {
  std::memcpy(w.S0, c.S0, sizeof w.S0);
  std::memcpy(w.S2, c.S2, sizeof w.S2);
  std::memcpy(w.M1, t.M1, sizeof w.M1);
  std::memcpy(w.M3, t.M3, sizeof w.M3);
  std::memcpy(w.P, t.P, sizeof w.P);
}

// The routines above keep more values than there are registers and put
// some on the stack, among them table entries; this call's frame lies
// where theirs did (they never take more than a few hundred bytes).
[[gnu::noinline]] void WipeStackBelow() {
  uint8_t area[4096];
  SecureZero(area, sizeof area);
}

}  // namespace

bool WideRoundsRun() {
  return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
         __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512vbmi");
}

uint32_t WideLanes(BufferMode mode, const CipherContextRecord& c, const RoundTables& t,
                   uint8_t* buffer, uint32_t blocks, uint32_t& l, uint32_t& r, uint32_t& sum,
                   const HashKey* mixKey, uint64_t& mixes) {
  const uint32_t groups = blocks / 16;
  if (groups == 0) return 0;
  WideTables w;
  CopyWideTables(w, c, t);
  if (mixKey != nullptr) {
    GroupsOf<true>(mode, &w, buffer, groups, l, r, sum, mixKey, mixes);
  } else {
    GroupsOf<false>(mode, &w, buffer, groups, l, r, sum, mixKey, mixes);
  }
  SecureZero(&w, sizeof w);
  WipeStackBelow();
  ClearVectorRegisters();  // the tables and the mix key were in them, as were the copies'
  return 128 * groups;
}

void WideChainLanes(const CipherContextRecord& c, const RoundTables& t, int width,
                    std::span<ChainLane> lanes, ChainSlots& s) {
  width = std::min(width, MostWideChains);
  WideTables w;
  CopyWideTables(w, c, t);
  for (;;) {
    FillSlots(s, width, lanes);
    if (s.Count < FewestWideChains) break;
    // Two groups where they are full enough to pay; else one group of
    // sixteen, the others waiting for a slot in it.
    const int count = s.Count >= FewestInTwoGroups ? s.Count : std::min(s.Count, 16);
    const uint32_t blocks = FewestBlocks(s, count);
    if (count > 16) {
      ChainGroups<2>(&w, s, count, blocks);
    } else {
      ChainGroups<1>(&w, s, count, blocks);
    }
    AdvanceSlots(s, count, blocks);
  }
  SecureZero(&w, sizeof w);
  WipeStackBelow();
  ClearVectorRegisters();
}

#else

bool WideRoundsRun() {
  return false;
}

uint32_t WideLanes(BufferMode, const CipherContextRecord&, const RoundTables&, uint8_t*, uint32_t,
                   uint32_t&, uint32_t&, uint32_t&, const HashKey*, uint64_t&) {
  return 0;  // never chosen: WideRoundsRun() is false
}

void WideChainLanes(const CipherContextRecord&, const RoundTables&, int, std::span<ChainLane>,
                    ChainSlots&) {}  // never chosen: WideRoundsRun() is false

#endif
