#include "ops/header_reader.h"

#include "ops/crypt_file.h"

namespace {

HeaderKind RecognizeInto(FileSystem& fs, FileHandle handle, uint8_t* bytes) {
  std::size_t got;
  const bool whole = fs.Read(handle, bytes, OldHeaderSize, got) == 0 && got == OldHeaderSize;
  return RecognizeHeader(bytes, whole ? OldHeaderSize : 0);
}

}  // namespace

HeaderKind RecognizeFile(FileSystem& fs, FileHandle handle) {
  uint8_t bytes[OldHeaderSize] = {};
  std::size_t got;
  const bool whole = fs.ReadAt(handle, bytes, OldHeaderSize, 0, got) == 0 && got == OldHeaderSize;
  return RecognizeHeader(bytes, whole ? OldHeaderSize : 0);
}

HeaderRead ReadHeader(FileSystem& fs, FileHandle handle) {
  uint8_t bytes[CurrentHeaderSize] = {};
  HeaderRead header;
  header.Kind = RecognizeInto(fs, handle, bytes);
  if (header.Kind == HeaderKind::NotEncrypted) return header;
  std::size_t got;
  constexpr std::size_t rest = CurrentHeaderSize - OldHeaderSize;
  if (header.Kind == HeaderKind::Current)
    header.Damaged = fs.Read(handle, bytes + OldHeaderSize, rest, got) != 0 || got != rest;
  header.Fields = DecodeHeader(bytes, header.Damaged ? OldHeaderSize : header.BodyStart());
  return header;
}

uint64_t MissingBytes(const HeaderRead& header, uint64_t fileSize) {
  if (header.Kind == HeaderKind::NotEncrypted || header.Fields.SourceSize > LargestSourceSize)
    return 0;
  const uint64_t end = header.BodyStart() + BodyLength(header.Fields.SourceSize);
  return end > fileSize ? end - fileSize : 0;
}
