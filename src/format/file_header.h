// The header of an encrypted file: 23 bytes in the old format (ECB), 31 in
// the current one (CBC), all numbers little-endian.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr std::size_t OldHeaderSize = 23;
constexpr std::size_t CurrentHeaderSize = 31;
constexpr uint16_t OldFormatVersion = 0x0500;
constexpr uint16_t CurrentFormatVersion = 0x0507;
constexpr uint16_t FirstChainedVersion = 0x0505;  // this and above: CBC

struct FileHeader {
  uint32_t SourceSize;
  uint32_t Checksum;
  uint16_t Version;
  uint32_t InitRight;  // current format only
  uint32_t InitLeft;
};

enum class HeaderKind : uint8_t { NotEncrypted, Old, Current };

// What the first bytes of a file say; got is how many of the 23 could be read.
HeaderKind RecognizeHeader(const uint8_t* bytes, std::size_t got);

// Lays out the header (23 or 31 bytes by format) into out; returns its size.
std::size_t EncodeHeader(const FileHeader& header, bool oldFormat, uint8_t* out);

// Reads the fields of a header; InitRight/InitLeft only when size is 31.
FileHeader DecodeHeader(const uint8_t* bytes, std::size_t size);

// Body length for a source size: raised to whole cipher blocks.
inline uint64_t BodyLength(uint64_t sourceSize) {
  return (sourceSize + 7) / 8 * 8;
}
