// Overwriting a file before it is deleted (/o), so that its former
// contents cannot be read back from the disk.
#pragma once

#include <string_view>

#include "ops/crypt_file.h"

// Overwrites name in dir from start to end Settings.Wipe.Passes times with
// zeros or random data through the first work buffer, each pass synced;
// the file keeps its length and is not deleted. False when any pass failed
// (the others still run).
bool WipeFile(const CryptContext& context, DirHandle dir, std::string_view name,
              CryptProgress& progress);
