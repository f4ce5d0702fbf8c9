// Overwriting a file before it is deleted (/o), so that its former
// contents cannot be read back from the disk.
#pragma once

#include "ops/crypt_file.h"
#include "ops/source_watch.h"

struct WipeEnd {
  // The look that stopped the wipe before a pass (Renamed: the name no
  // longer led to the file; Changed: another program changed it or gave
  // it a name; Unreadable: it could not be looked at); Unchanged when
  // every pass ran.
  Watched StoppedBy = Watched::Unchanged;
  bool PassFailed = false;  // a pass failed to be written or synced (the others still ran)

  bool Complete() const { return StoppedBy == Watched::Unchanged && !PassFailed; }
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
