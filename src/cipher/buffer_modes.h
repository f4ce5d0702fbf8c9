// Whole work buffers through the block cipher, in place, in the two modes
// of the file format. Each routine returns the XOR of the plaintext's
// 32-bit little-endian words (the file's checksum). Only length / 8 whole
// blocks are processed; the rest of the buffer is left untouched.
#pragma once

#include <cstdint>

#include "cipher/cipher.h"

uint32_t EcbEncryptBuffer(const CipherKey& key, uint8_t* buffer, uint32_t length);
uint32_t EcbDecryptBuffer(const CipherKey& key, uint8_t* buffer, uint32_t length);

// chainRight/chainLeft hold the chaining block on entry (the file's
// initialisation words for its first buffer) and the last ciphertext
// block on return. Note the order: right half first.
uint32_t CbcEncryptBuffer(const CipherKey& key, uint8_t* buffer, uint32_t length,
                          uint32_t& chainRight, uint32_t& chainLeft);
uint32_t CbcDecryptBuffer(const CipherKey& key, uint8_t* buffer, uint32_t length,
                          uint32_t& chainRight, uint32_t& chainLeft);
