// Overwriting a file before it is deleted (/o), so that its former
// contents cannot be read back from the disk.
#pragma once

#include <cstdint>
#include <string_view>

#include "ops/crypt_file.h"

enum class WipeEnd : uint8_t {
  Complete,     // every pass written and synced
  PassFailed,   // a pass failed (the others still ran)
  NameChanged,  // name no longer led to the file: stopped before that pass
};

// Overwrites the file open for writing as handle from start to end
// Settings.Wipe.Passes times with zeros or random data through the first
// work buffer, each pass synced; the file keeps its length and is not
// deleted. Before each pass, unless name is empty, name in dir must still
// lead to that file: the handle never follows a name to another one.
[[nodiscard]] WipeEnd WipeFile(const CryptContext& context, FileHandle handle, DirHandle dir,
                               std::string_view name, CryptProgress& progress);
