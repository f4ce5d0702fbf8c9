/*
 * Reads an encrypted file's header and measures its claims against the file's size. Both readers
 * share one recognition step, so they agree on what counts as encrypted. ReadHeader reads from the
 * handle's current position, so it needs a handle still at the file's start.
 */
#include "ops/header_reader.h"

#include "ops/crypt_file.h"

namespace {

// The kind the first bytes give: a file that ends before them is not
// encrypted; a read that fails is a failure.
Expected<HeaderKind> Recognized(FsError error, std::size_t got, const uint8_t* bytes) {
  if (error != FsError::None) return IoFailure{IoFile::Source, IoCause::Read, error};
  // A short read is passed on as length 0, so a partial header is never matched.
  return RecognizeHeader(bytes, got == OldHeaderSize ? OldHeaderSize : 0);
}

}  // namespace

Expected<HeaderKind> RecognizeFile(FileSystem& fs, FileHandle handle) {
  uint8_t bytes[OldHeaderSize] = {};
  std::size_t got = 0;
  const FsError error = fs.ReadAt(handle, bytes, OldHeaderSize, 0, got);
  return Recognized(error, got, bytes);
}

Expected<HeaderRead> ReadHeader(FileSystem& fs, FileHandle handle) {
  uint8_t bytes[CurrentHeaderSize] = {};
  std::size_t got = 0;
  FsError error = fs.Read(handle, bytes, OldHeaderSize, got);
  const Expected<HeaderKind> kind = Recognized(error, got, bytes);
  if (!kind.HasValue()) return kind.Failure();
  HeaderRead header;
  header.Kind = kind.Value();
  if (header.Kind == HeaderKind::NotEncrypted) return header;
  constexpr std::size_t rest = CurrentHeaderSize - OldHeaderSize;
  if (header.Kind == HeaderKind::Current) {
    error = fs.Read(handle, bytes + OldHeaderSize, rest, got);
    if (error != FsError::None) return IoFailure{IoFile::Source, IoCause::Read, error};
    header.Damaged = got != rest;
  }
  // When damaged, the last 8 bytes are partly zero filler, so only the first 23 are decoded.
  header.Fields = DecodeHeader(bytes, header.Damaged ? OldHeaderSize : header.BodyStart());
  return header;
}

BodyFit FitOf(const HeaderRead& header, uint64_t fileSize) {
  BodyFit fit;
  if (header.Kind == HeaderKind::NotEncrypted) return fit;
  const uint32_t size = header.Fields.SourceSize;
  const uint64_t end = header.BodyStart() + BodyLength(size);
  fit.Damaged = header.Damaged || size > LargestSourceSize;
  // A 25-byte file whose current header claims an empty body gives end 31 and Missing 6, besides
  // Damaged. An oversized claim leaves Missing 0, so callers testing Missing first still reach
  // Damaged.
  if (size <= LargestSourceSize && end > fileSize) fit.Missing = end - fileSize;
  if (fit.Damaged) return fit;
  fit.End = end;
  fit.Trailing = fileSize > end ? fileSize - end : 0;
  return fit;
}
