// Reading the header of an encrypted file from an open handle, with one
// policy for every reader: the first 23 bytes decide whether the file is
// encrypted (a file too short for them is not); a current-format header
// whose last 8 bytes are not there is damaged; a read that fails is the
// failure it is, never taken for either. What a header's claims mean for
// the file that holds it is decided here too.
#pragma once

#include <cstddef>
#include <cstdint>

#include "format/file_header.h"
#include "fs/file_system.h"
#include "ops/io_failure.h"

struct HeaderRead {
  HeaderKind Kind = HeaderKind::NotEncrypted;
  FileHeader Fields = {};
  bool Damaged = false;  // encrypted, but the file ends inside the header

  std::size_t BodyStart() const {
    return Kind == HeaderKind::Current ? CurrentHeaderSize : OldHeaderSize;
  }
};

// Recognises the file from its first bytes; the handle's position stays.
Expected<HeaderKind> RecognizeFile(FileSystem& fs, FileHandle handle);

// Recognises the file and reads its whole header; the handle then stands
// at the start of the body.
Expected<HeaderRead> ReadHeader(FileSystem& fs, FileHandle handle);

// What a header claims, held against the size of the file it is in.
struct BodyFit {
  // What the file lacks of the header and body it claims: a file cut
  // short. 0 when it holds them all, and for a claim beyond any source.
  uint64_t Missing = 0;
  // The whole header is not there, or it claims more than any source
  // holds (2^31 bytes or more): damage rather than a cut.
  bool Damaged = false;
  uint64_t End = 0;       // where the body ends, unless Damaged
  uint64_t Trailing = 0;  // bytes after the body, unless Damaged
};
BodyFit FitOf(const HeaderRead& header, uint64_t fileSize);
