// Reading the header of an encrypted file from an open handle, with one
// policy for every reader: the first 23 bytes decide whether the file is
// encrypted (a file too short for them, or whose read fails, is not); a
// current-format header whose last 8 bytes cannot be read is damaged.
#pragma once

#include <cstddef>

#include "format/file_header.h"
#include "fs/file_system.h"

struct HeaderRead {
  HeaderKind Kind = HeaderKind::NotEncrypted;
  FileHeader Fields = {};
  bool Damaged = false;  // encrypted, but the whole header could not be read

  std::size_t BodyStart() const {
    return Kind == HeaderKind::Current ? CurrentHeaderSize : OldHeaderSize;
  }
};

// Recognises the file from its first bytes; the handle's position stays.
HeaderKind RecognizeFile(FileSystem& fs, FileHandle handle);

// Recognises the file and reads its whole header; the handle then stands
// at the start of the body.
HeaderRead ReadHeader(FileSystem& fs, FileHandle handle);

// How many bytes a file of fileSize lacks of the header and body its
// header claims: a file cut short. 0 when it holds them all, and for a
// claim beyond any source, which is damage rather than a cut.
uint64_t MissingBytes(const HeaderRead& header, uint64_t fileSize);
