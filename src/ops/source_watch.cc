/*
 * Compares a source's name and open handle with the state last stored in the watch. The name is
 * looked up first, then the handle's metadata and lease. The stored state moves on only after an
 * unchanged look that allowed for vk's own step, or through Retake.
 */
#include "ops/source_watch.h"

Watched Look(FileSystem& fs, SourceWatch& watch, bool ownStepMovedChange, int linksDelta) {
  if (!watch.Name.empty()) {
    FileInfo named;
    const FsError error = fs.StatAt(watch.Dir, watch.Name, Follow::No, named);
    if (error == ENOENT || (error == 0 && !SameFile(named, watch.Seen))) return Watched::Renamed;
    if (error != 0) return Watched::Unreadable;
  }
  FileInfo now;
  if (fs.Stat(watch.Handle, now) != 0) return Watched::Unreadable;
  const FileInfo& seen = watch.Seen;
  // Signed link counts allow a negative delta: 2 links seen with a delta of -1 require 1 now.
  const bool same =
      SameFile(now, seen) && now.Size == seen.Size && now.ModifiedNs == seen.ModifiedNs &&
      (ownStepMovedChange || now.ChangedNs == seen.ChangedNs) &&
      static_cast<int64_t>(now.Links) == static_cast<int64_t>(seen.Links) + linksDelta;
  if (!same || (watch.Lease != LeaseKind::None && fs.LeaseBroken(watch.Handle, watch.Lease)))
    return Watched::Changed;
  // Read right after vk's own step: what the next look compares with.
  if (ownStepMovedChange) watch.Seen = now;
  return Watched::Unchanged;
}

bool Retake(FileSystem& fs, SourceWatch& watch) {
  return fs.Stat(watch.Handle, watch.Seen) == 0;
}
