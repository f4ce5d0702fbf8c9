// Which round code the buffer routines run: x86-64 assembly with BMI1
// where the processor has them, portable C++ elsewhere. Both give the
// same bytes; tests and the benchmark run each through RunBuffer.
#pragma once

#include <cstdint>

#include "cipher/block_hash.h"
#include "cipher/cipher.h"

enum class BufferMode { EcbEncrypt, EcbDecrypt, CbcEncrypt, CbcDecrypt };
enum class RoundCode { Portable, Bmi };

// Bmi where this build and processor can run the assembly round.
RoundCode FastestRoundCode();

// The buffer routine of mode (chain ignored in ECB) with the round code
// given, which must be Portable or FastestRoundCode(); the public
// routines run FastestRoundCode(). With mixKey, the XOR of the keyed mix
// of every whole block as given (XorOfBlockMixes) goes into *mixes, taken
// in the same pass as the ciphering where the blocks are independent.
uint32_t RunBuffer(BufferMode mode, RoundCode code, const CipherKey& key, uint8_t* buffer,
                   uint32_t length, uint32_t& chainRight, uint32_t& chainLeft,
                   const HashKey* mixKey = nullptr, uint64_t* mixes = nullptr);
