#include "ops/source_watch.h"

namespace {

// Whether the one link more than expected is the hidden name the file
// system keeps a replaced open file under: exactly one such entry, of
// this file, in its directory.
bool OneHiddenName(FileSystem& fs, const SourceWatch& watch, const FileInfo& now) {
  std::vector<ListedName> hidden;
  if (fs.HiddenNames(watch.Dir, hidden) != FsError::None) return false;
  int found = 0;
  for (const ListedName& entry : hidden) found += SameFile(entry.Info, now) ? 1 : 0;
  return found == 1;
}

// Whether the link count is as expected after vk's own steps.
bool LinksAsExpected(FileSystem& fs, const SourceWatch& watch, const FileInfo& now,
                     int linksDelta) {
  const int64_t expected = static_cast<int64_t>(watch.Seen.Links) + linksDelta;
  const auto links = static_cast<int64_t>(now.Links);
  if (links == expected) return true;
  return linksDelta < 0 && links == expected + 1 && ServedElsewhere(watch.Kind) &&
         OneHiddenName(fs, watch, now);
}

// The file's state as the handle shows it; fresh from a file system served
// elsewhere, whose cached attributes may be older than a write there.
FsError StatNow(FileSystem& fs, const SourceWatch& watch, FileInfo& now) {
  return ServedElsewhere(watch.Kind) ? fs.StatFresh(watch.Handle, now) : fs.Stat(watch.Handle, now);
}

}  // namespace

LookVerdict VerdictOf(Watched look) {
  switch (look) {
    case Watched::Unchanged:
      break;
    case Watched::Renamed:
      return {IoCause::Replaced, CryptStep::WipeStopped};
    case Watched::Changed:
      return {IoCause::Changed, CryptStep::ChangedKept};
    case Watched::Unreadable:
      return {IoCause::Unreadable, CryptStep::ResultBesideSource};
  }
  return {IoCause::None, CryptStep::Done};
}

bool NoWriterSeen(FileSystem& fs, FileHandle handle, LeaseKind& lease) {
  if (lease == LeaseKind::None) return true;
  switch (fs.LeaseNow(handle, lease)) {
    case LeaseState::Held:
      return true;
    case LeaseState::ReaderWaits:
      // Released, or lost at the break time: no longer a guard either way.
      (void)fs.ReleaseLease(handle);
      lease = LeaseKind::None;
      return true;
    case LeaseState::Broken:
      break;
  }
  return false;
}

Watched Look(FileSystem& fs, SourceWatch& watch, OwnStep own) {
  if (!watch.Name.empty()) {
    FileInfo named;
    const FsError error = fs.StatAt(watch.Dir, watch.Name, Follow::No, named);
    if (error == FsError::NotFound || (error == FsError::None && !SameFile(named, watch.Seen)))
      return Watched::Renamed;
    if (error != FsError::None) return Watched::Unreadable;
  }
  FileInfo now;
  if (StatNow(fs, watch, now) != FsError::None) return Watched::Unreadable;
  const FileInfo& seen = watch.Seen;
  const bool modifiedMoves = own.Renamed && RenameMovesModified(watch.Kind);
  const bool same = SameFile(now, seen) && now.Size == seen.Size &&
                    (modifiedMoves || now.ModifiedNs == seen.ModifiedNs) &&
                    (own.Renamed || now.ChangedNs == seen.ChangedNs) &&
                    LinksAsExpected(fs, watch, now, own.LinksDelta);
  if (!same || !NoWriterSeen(fs, watch.Handle, watch.Lease)) return Watched::Changed;
  // Read right after vk's own step: what the next look compares with.
  if (own.Renamed) watch.Seen = now;
  return Watched::Unchanged;
}

bool StillNamed(FileSystem& fs, const SourceWatch& watch) {
  FileInfo now;
  if (StatNow(fs, watch, now) != FsError::None || now.Links == 0) return false;
  return now.Links > 1 || !ServedElsewhere(watch.Kind) || !OneHiddenName(fs, watch, now);
}

bool Retake(FileSystem& fs, SourceWatch& watch) {
  return StatNow(fs, watch, watch.Seen) == FsError::None;
}
