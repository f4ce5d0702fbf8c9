// Which round code the buffer routines run: sixteen blocks at a time in
// AVX-512 registers where the processor has the extensions (the routines
// with independent blocks only; their last blocks and CBC encryption run
// the BMI1 round), x86-64 assembly with BMI1 where it has those, portable
// C++ elsewhere. All give the same bytes; tests and the benchmark run
// each through RunBuffer.
#pragma once

#include <cstdint>

#include "cipher/block_hash.h"
#include "cipher/cipher.h"

enum class BufferMode { EcbEncrypt, EcbDecrypt, CbcEncrypt, CbcDecrypt };
enum class RoundCode { Portable, Bmi, Avx512 };

// The fastest code this build and processor can run.
RoundCode FastestRoundCode();

// Whether this build and processor can run code (each code needs what
// the one before it in the list needs).
bool RoundCodeRuns(RoundCode code);

// The buffer routine of mode (chain ignored in ECB) with the round code
// given, which must be one that runs here; the public routines run
// FastestRoundCode(). With mixKey, the XOR of the keyed mix of every
// whole block as given (XorOfBlockMixes) goes into *mixes, taken in the
// same pass as the ciphering where the blocks are independent.
uint32_t RunBuffer(BufferMode mode, RoundCode code, const CipherKey& key, uint8_t* buffer,
                   uint32_t length, uint32_t& chainRight, uint32_t& chainLeft,
                   const HashKey* mixKey = nullptr, uint64_t* mixes = nullptr);
