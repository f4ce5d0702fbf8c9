/*
 * Converts between FileHeader and its bytes, and tells from a file's first bytes which format it
 * has. Both formats share the first 23 bytes, so recognition needs no more; the current one
 * appends the two init words.
 */
#include "format/file_header.h"

#include <cstring>

#include "platform/byte_order.h"

namespace {

// The signature field: a length byte of 8 and the name, compared together.
constexpr uint8_t Signature[9] = {8, 'V', 'E', 'L', 'K', 'A', 'R', 'I', 'S'};
constexpr std::size_t SignatureOffset = 14;

}  // namespace

HeaderKind RecognizeHeader(const uint8_t* bytes, std::size_t got) {
  // Checked first, since the signature compare reads bytes 14 to 22.
  if (got < OldHeaderSize) return HeaderKind::NotEncrypted;
  if (std::memcmp(bytes + SignatureOffset, Signature, sizeof Signature) != 0)
    return HeaderKind::NotEncrypted;
  return Load16(bytes + 12) < FirstChainedVersion ? HeaderKind::Old : HeaderKind::Current;
}

// The layout follows oldFormat alone, while RecognizeHeader goes by the version, so the caller
// must keep the two in step.
std::size_t EncodeHeader(const FileHeader& header, bool oldFormat, uint8_t* out) {
  Store32(out, 0);  // reserved
  Store32(out + 4, header.SourceSize);
  Store32(out + 8, header.Checksum);
  Store16(out + 12, header.Version);
  std::memcpy(out + SignatureOffset, Signature, sizeof Signature);
  if (oldFormat) return OldHeaderSize;
  Store32(out + 23, header.InitRight);
  Store32(out + 27, header.InitLeft);
  return CurrentHeaderSize;
}

FileHeader DecodeHeader(const uint8_t* bytes, std::size_t size) {
  FileHeader header{};
  header.SourceSize = Load32(bytes + 4);
  header.Checksum = Load32(bytes + 8);
  header.Version = Load16(bytes + 12);
  if (size >= CurrentHeaderSize) {
    header.InitRight = Load32(bytes + 23);
    header.InitLeft = Load32(bytes + 27);
  }
  return header;
}
