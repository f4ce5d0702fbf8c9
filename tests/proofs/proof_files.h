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

// The line of a run's plain output that shows file (its name stands
// right-aligned, followed by two blanks, or ending the row where its
// notice went below), with the indented lines below it.
std::string LineOf(const std::string& output, const std::string& file);
