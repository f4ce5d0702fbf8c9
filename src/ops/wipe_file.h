// Overwriting a file before it is deleted (/o), so that its former
// contents cannot be read back from the disk.
#pragma once

#include <cstdint>
#include <string_view>

#include "ops/crypt_file.h"
#include "ops/source_watch.h"

enum class WipeEnd : uint8_t {
  Complete,     // every pass written and synced
  PassFailed,   // a pass failed (the others still ran)
  NameChanged,  // the name no longer led to the file: stopped before that pass
  Changed,      // another program changed the file, or gave it a name: stopped
  Unreadable,   // the file could not be looked at: stopped
};

// Overwrites the file open for writing as watch.Handle from start to end
// Settings.Wipe.Passes times with zeros or random data through the first
// work buffer, each pass synced, or fewer times when progress says to stop
// after a pass; the file keeps its length and is not deleted. Before each pass the file must be as
// watch saw it (vk's own last pass aside): the handle never follows a name to another file, and a
// file that another program has written or linked meanwhile is kept. justLooked: the caller has
// just looked, with nothing of its own since, so the first pass needs no look of its own.
[[nodiscard]] WipeEnd WipeFile(const CryptContext& context, SourceWatch& watch,
                               CryptProgress& progress, bool justLooked = false);
