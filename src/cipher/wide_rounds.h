// The routines with independent blocks, and CBC encryption of several
// chains, sixteen blocks at a time in AVX-512 registers, the table
// lookups done by permutes. x86-64 only; the code is compiled for those
// extensions alone, the rest of the build keeps its flags.
#pragma once

#include <cstdint>

#include "cipher/block_hash.h"
#include "cipher/buffer_rounds.h"
#include "cipher/chain_slots.h"
#include "cipher/cipher.h"
#include "cipher/round_tables.h"

// Whether this build and processor can run WideLanes.
bool WideRoundsRun();

// Whole groups of sixteen blocks of mode (ECB either way, CBC decryption)
// only; returns the bytes processed. Otherwise as the scalar lanes: l and
// r the chaining block in and the last ciphertext block out (CBC), the
// checksum XORed into sum, and with mixKey the XOR of the input blocks'
// mixes into mixes.
uint32_t WideLanes(BufferMode mode, const CipherContextRecord& c, const RoundTables& t,
                   uint8_t* buffer, uint32_t blocks, uint32_t& l, uint32_t& r, uint32_t& sum,
                   const HashKey* mixKey, uint64_t& mixes);

// The most CBC encryption chains the vector code interleaves (two groups
// of sixteen), the number that is fastest, and the fewest worth it: with
// fewer, four chains at a time in the scalar code are faster.
constexpr int MostWideChains = 32;
constexpr int FastestWideChains = 32;
constexpr int FewestWideChains = 13;
static_assert(MostWideChains <= MostChainSlots);

// CBC encryption of lanes, up to width (at most MostWideChains) at a time,
// a chain in each of sixteen lanes of a vector, while at least
// FewestWideChains are left; on return slots hold those left, for the
// scalar code.
void WideChainLanes(const CipherContextRecord& c, const RoundTables& t, int width,
                    std::span<ChainLane> lanes, ChainSlots& slots);
