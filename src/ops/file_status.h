// Mode v: whether one file is encrypted, and in which format.
#pragma once

#include <string_view>

#include "format/file_header.h"
#include "fs/file_system.h"
#include "ops/file_result.h"
#include "ops/io_failure.h"

struct FileStatus {
  bool Opened = false;  // false: the file could not be opened
  HeaderKind Kind = HeaderKind::NotEncrypted;
  bool Truncated = false;    // encrypted, but shorter than its header says
  bool CloseFailed = false;  // read, but the close failed
  IoFailure Failure = {};    // the open, the look or the header's read failed: Kind says nothing
};

// Reads the header of name in dir and changes nothing; a file too short
// for a header's first 23 bytes is not encrypted. A link or anything but a
// file under the name counts as not opened.
FileStatus ReadFileStatus(FileSystem& fs, DirHandle dir, std::string_view name);

// The batch run's view of a status: Failed when the file could not be
// opened or its header read, Fatal when it could not be closed.
FileResult ResultOf(const FileStatus& status);
