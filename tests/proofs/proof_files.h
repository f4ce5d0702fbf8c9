// What the proofs share: the run's password, test data, and an
// independent reading of encrypted files to tell a complete result.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

constexpr const char* ProofPassword = "Geheimnis";
const std::string PasswordOption = std::string("/p") + ProofPassword;

constexpr std::size_t WorkBufferBytes = 65024;
constexpr std::size_t CycleBytes = 10 * WorkBufferBytes;  // the program's ten work buffers

// count bytes that differ from file to file (by seed) and block to block.
std::string TestData(std::size_t count, uint32_t seed = 1);

// Reads an encrypted file of either format under ProofPassword: false
// unless it is whole (header, exact body length) and its checksum holds.
bool DecryptWhole(const std::string& file, std::string& plain);

// Whether one decryption of file gives exactly plain.
bool DecryptsTo(const std::string& file, const std::string& plain);

// Whether file is plain encrypted under ProofPassword in the current
// format as far as a sample shows, at a small part of a decryption's
// cost: its header and length exact, and the cipher block at each 4 KiB
// of the body and the last one deciphering to plain's bytes (CBC
// deciphers a block from the one before it alone). The checksum is not
// read.
bool SampleDecryptsTo(const std::string& file, const std::string& plain);

// The line of a run's plain output that shows file (its name stands
// right-aligned, followed by two blanks, or ending the row where its
// notice went below), with the indented lines below it.
std::string LineOf(const std::string& output, const std::string& file);
