#include "ops/crypt_job.h"

#include <algorithm>
#include <string>
#include <vector>

#include "ops/source_watch.h"
#include "ops/wipe_file.h"

FileResult ResultOf(const CryptOutcome& outcome) {
  switch (outcome.Step) {
    case CryptStep::Done:
      return FileResult::Succeeded;
    case CryptStep::TargetExists:
    case CryptStep::SourceNotOpened:
    case CryptStep::NotWritable:
    case CryptStep::HardLinks:
    case CryptStep::WipeImpossible:
    case CryptStep::WrongKind:
    case CryptStep::TooLarge:
    case CryptStep::TrailingBytes:
    case CryptStep::Truncated:
    case CryptStep::TempNotOpened:
    case CryptStep::InUse:
    case CryptStep::TempLeftOver:
    case CryptStep::TempNameTaken:
      return outcome.SourceNotClosed ? FileResult::Fatal : FileResult::Failed;
    case CryptStep::Break:
      return outcome.Abandon == Cleanup::TempRemoved ? FileResult::Aborted : FileResult::Fatal;
    case CryptStep::IoError:
    case CryptStep::DiskFull:
    case CryptStep::ChecksumDiffers:
    case CryptStep::ChecksumBlind:
      return outcome.Abandon == Cleanup::TempRemoved ? FileResult::Failed : FileResult::Fatal;
    case CryptStep::SourceNotDeleted:
    case CryptStep::NotRenamed:
    case CryptStep::SourceChanged:
    case CryptStep::WipeStopped:
    case CryptStep::WipeIncomplete:
    case CryptStep::ResultBesideSource:
    case CryptStep::ChangedKept:
    case CryptStep::ChangeLost:
    case CryptStep::NotSynced:
    case CryptStep::Partial:  // never taken for whole
      return FileResult::Failed;
    case CryptStep::FilesNotClosed:
    case CryptStep::TempDenied:
      return FileResult::Fatal;
  }
  return FileResult::Fatal;
}

bool SourceRemoved(const CryptSettings& settings) {
  return !settings.TargetDirGiven || !settings.KeepSources;
}

bool FinalNameTaken(CryptJob& job) {
  // Looked up, never opened: an open through a link planted there could
  // reach a FIFO or a device. Any entry takes the name, a link that leads
  // nowhere and a file vk may not read included, as the rename that
  // follows would find it taken.
  FileInfo named;
  return job.Fs().StatAt(job.Place.OutputDir, job.Place.Name, Follow::No, named) == FsError::None;
}

namespace {

// A lease makes every later open of the source for writing wait and show;
// an open that exists already is the very writer whose data a
// replacement could lose. Without leases the checks of each step remain.
CryptStep LeaseSource(CryptJob& job, LeaseKind kind) {
  const FsError leased = job.Fs().TakeLease(job.Source.Handle(), kind);
  job.Lease = leased == FsError::None ? kind : LeaseKind::None;
  return leased == FsError::WouldBlock ? CryptStep::InUse : CryptStep::Done;
}

// Counts what kept the source from being opened, for its line to name.
CryptStep NotOpened(CryptJob& job, const IoFailure& failure) {
  job.Count(failure);
  return CryptStep::SourceNotOpened;
}

// Found as a file, the name may since lead to a FIFO or a directory.
CryptStep LookedAt(CryptJob& job, const File& source) {
  const FsError error = job.Fs().Stat(source.Handle(), job.Opened);
  if (error != FsError::None) return NotOpened(job, {IoFile::Source, IoCause::Unreadable, error});
  return job.Opened.Regular ? CryptStep::Done : CryptStep::SourceNotOpened;
}

}  // namespace

CryptStep OpenSource(CryptJob& job, bool encrypting) {
  const CryptSettings& settings = job.Context.Settings;
  const bool wiping = settings.Wipe.Enabled && SourceRemoved(settings);
  if (wiping && !WipeReachesSource(job.Place.Kind)) return CryptStep::WipeImpossible;
  // Opened for writing before anything else: a file that cannot be
  // overwritten is known before a byte of it is touched.
  FileSystem& fs = job.Fs();
  const FilePlace& place = job.Place;
  const FsError opened = job.Source.Open(fs, place.SourceDir, place.Name,
                                         wiping ? OpenMode::ReadWrite : OpenMode::Read, Follow::No);
  // Another program's lease on the file: it is in use (another run of vk, say).
  if (opened == FsError::WouldBlock) return CryptStep::InUse;  // EWOULDBLOCK of a non-blocking open
  if (opened != FsError::None) {
    if (!wiping) return NotOpened(job, {IoFile::Source, IoCause::Open, opened});
    // Not writable, or not to be opened at all: the open to read tells.
    File readOnly;
    const FsError read = readOnly.Open(fs, place.SourceDir, place.Name, OpenMode::Read, Follow::No);
    if (read != FsError::None) return NotOpened(job, {IoFile::Source, IoCause::Open, read});
    return LookedAt(job, readOnly) == CryptStep::Done ? CryptStep::NotWritable
                                                      : CryptStep::SourceNotOpened;
  }
  if (const CryptStep looked = LookedAt(job, job.Source); looked != CryptStep::Done) return looked;
  // A further name would keep the plaintext (encrypting) or be wiped with
  // it; the other names of an encrypted file keep only ciphertext.
  if (job.Opened.Links > 1 && (wiping || (encrypting && SourceRemoved(settings))))
    return CryptStep::HardLinks;
  // A source that stays needs no guard against writers.
  if (!SourceRemoved(settings) || !LeasesSpeak(place.Kind)) return CryptStep::Done;
  return LeaseSource(job, wiping ? LeaseKind::Write : LeaseKind::Read);
}

namespace {

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  const auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; };
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [&](char x, char y) { return upper(x) == upper(y); });
}

// VK.TMP is taken: by VK.TMP itself (an earlier run's, or another run's
// now), or, where names ignore case (FAT, exFAT), by a file of the user's
// such as vk.tmp, which TakenBy then names.
CryptStep TempTaken(CryptJob& job) {
  std::vector<ListedName> names;
  if (job.Fs().List(job.Place.OutputDir, names) != FsError::None) return CryptStep::TempLeftOver;
  std::string_view other;
  for (const ListedName& entry : names) {
    if (entry.Name == TempFileName) return CryptStep::TempLeftOver;
    if (SameIgnoringCase(entry.Name, TempFileName)) other = entry.Name;
  }
  if (other.empty()) return CryptStep::TempLeftOver;
  job.TakenBy = other;
  return CryptStep::TempNameTaken;
}

}  // namespace

CryptStep CreateTemp(CryptJob& job) {
  FileSystem& fs = job.Fs();
  const FsError error = job.TempUnnamed ? job.Temp.OpenUnnamed(fs, job.Place.OutputDir)
                                        : job.Temp.Open(fs, job.Place.OutputDir, TempFileName,
                                                        OpenMode::CreateExclusive, Follow::No);
  if (error == FsError::Exists) return TempTaken(job);
  if (error != FsError::None) {
    job.Count({IoFile::Temp, IoCause::Open, error});
    return CryptStep::TempNotOpened;
  }
  // A new file as the DOS version made it on FAT: normal, with the archive
  // bit that tells a backup to take it. Elsewhere there is nothing to set,
  // and a FAT that refuses it loses no data. FAT is never among the file
  // systems known to keep their order, which spares those the question.
  if (!job.Place.Ordered) (void)fs.SetFatAttributes(job.Temp.Handle(), FatArchive);
  return CryptStep::Done;
}

CryptOutcome Refuse(CryptJob& job, CryptStep step) {
  CryptOutcome outcome{step};
  outcome.Failure = job.Failure;
  outcome.TakenBy = job.TakenBy;
  outcome.SourceNotClosed = job.Source.Close() != FsError::None;
  return outcome;
}

CryptOutcome RefuseUnread(CryptJob& job, const IoFailure& failure) {
  job.Count(failure);
  CryptOutcome outcome = Refuse(job, CryptStep::IoError);
  if (outcome.SourceNotClosed) outcome.Abandon = Cleanup::CloseFailed;
  return outcome;
}

namespace {

// Closes both files, each attempted; true when both closed.
bool CloseBoth(CryptJob& job) {
  const FsError source = job.Source.Close();
  const FsError temp = job.Temp.Close();
  return source == FsError::None && temp == FsError::None;
}

// The source's watch at its own name, as opened.
SourceWatch WatchSource(const CryptJob& job) {
  return {job.Source.Handle(), job.Place.SourceDir, job.Place.Name,
          job.Lease,           job.Opened,          job.Place.Kind};
}

// The result never got its name: VK.TMP goes, the source stays as it was.
// VK.TMP that may not be removed is kept from the user; one that cannot be
// removed for another reason (a file system shut down) is an I/O error.
CryptOutcome RemoveTemp(CryptJob& job, CryptStep step) {
  const FsError error = job.Fs().Unlink(job.Place.OutputDir, TempFileName);
  if (error == FsError::Access || error == FsError::NotPermitted) return {CryptStep::TempDenied};
  if (error != FsError::None) job.Count({IoFile::Temp, IoCause::Delete, error});
  CryptOutcome outcome{error == FsError::None ? step : CryptStep::IoError,
                       error == FsError::None ? Cleanup::TempRemoved : Cleanup::TempNotDeleted};
  outcome.Failure = job.Failure;  // what failed first: a rename, a check, or this unlink
  return outcome;
}

// Counts a look at the source that found it not as vk left it.
void CountLook(CryptJob& job, Watched look) {
  if (look != Watched::Unchanged) job.Count({IoFile::Source, VerdictOf(look).Failure});
}

// Copies what the result takes from the source and flushes it. A target
// that refuses an owner, a mode, an ACL or an attribute keeps less
// (owner-only at worst), as with cp -p; a full disk fails the file
// (DiskFull), a failing one counts as an error. The source is as opened:
// the look at the end of the body has just compared it.
CryptStep SecureTemp(CryptJob& job) {
  FileSystem& fs = job.Fs();
  for (const FsError error : {fs.CopyPermissions(job.Opened, job.Temp.Handle(), job.Result),
                              fs.CopyAttributes(job.Source.Handle(), job.Temp.Handle())}) {
    if (error == FsError::NoSpace || error == FsError::QuotaExceeded) return CryptStep::DiskFull;
    if (error == FsError::Io) job.Count({IoFile::Temp, IoCause::CopyMetadata, error});
  }
  job.CountError(fs.Sync(job.Temp.Handle()), IoFile::Temp, IoCause::Sync);
  return CryptStep::Done;
}

// A rename refused for want of the right to remove the source (a sticky
// directory, another user's file) says so; other failures are the rename's.
CryptOutcome NotReplaced(CryptJob& job, FsError error) {
  job.Count({IoFile::Temp, IoCause::Rename, error});
  return RemoveTemp(job, error == FsError::NotPermitted || error == FsError::Access
                             ? CryptStep::SourceNotDeleted
                             : CryptStep::NotRenamed);
}

// The step of a change seen once the source may have lost its last name
// (a plain rename, or a wipe after it): kept only where it still has one.
CryptStep ChangedAt(CryptJob& job, const SourceWatch& watch) {
  return !watch.Name.empty() || StillNamed(job.Fs(), watch) ? CryptStep::ChangedKept
                                                            : CryptStep::ChangeLost;
}

// Whether the change of names in place must reach the disk before the
// next step: a wipe overwrites the old blocks in place, and a file system
// not known to keep its metadata in order might write back the delete
// before the rename.
bool SyncInPlace(CryptJob& job) {
  return job.Context.Settings.Wipe.Enabled || !job.Place.Ordered;
}

// The result's entry on the disk, through a handle of its own: on a file
// system not known to keep its metadata in order (FAT), a rename changes
// the entry only in memory, and its first cluster and size reach the disk
// with the file. A name that no longer leads to the result (another
// program saved over it) holds nothing of vk's. Error 0 when synced.
IoFailure SyncResult(CryptJob& job) {
  if (job.Place.Ordered) return {};
  FileSystem& fs = job.Fs();
  File result;
  const FsError opened =
      result.Open(fs, job.Place.OutputDir, job.Place.Name, OpenMode::Read, Follow::No);
  if (opened == FsError::NotFound || opened == FsError::SymbolicLink) return {};
  FileInfo named;
  FsError error = opened != FsError::None ? opened : fs.Stat(result.Handle(), named);
  if (error == FsError::None && SameFile(named, job.Result)) error = fs.Sync(result.Handle());
  const FsError closed = result.Close();  // opened to read only: the close loses nothing
  return {IoFile::Result, IoCause::Sync, error != FsError::None ? error : closed};
}

// The output directory's entries on the disk, when asked; Error 0 when synced.
IoFailure SyncOutputDir(CryptJob& job, bool wanted) {
  return {IoFile::Directory, IoCause::Sync,
          wanted ? job.Fs().SyncDirectory(job.Place.OutputDir) : FsError::None};
}

// A sync of the changed names failed: the file fails there, the source
// not removed.
CryptOutcome NotSynced(CryptJob& job, const IoFailure& failed, SourceLeft left) {
  job.Count(failed);
  CryptOutcome outcome{CryptStep::NotSynced};
  outcome.Failure = job.Failure;
  outcome.Left = left;
  return outcome;
}

// In place without an exchange: rename(2) replaces the name atomically,
// checked just before. What remains: another program that writes the file
// or saves over its name in the instant between the check and the rename
// loses that write.
CryptOutcome ReplaceInPlace(CryptJob& job, SourceWatch& watch) {
  const FilePlace& place = job.Place;
  const FsError replaced = job.Fs().Rename(place.OutputDir, TempFileName, place.SourceDir,
                                           place.Name, RenameHow::Replace);
  if (replaced != FsError::None) return NotReplaced(job, replaced);
  watch.Name = {};  // the source has no name left, unless another program gave it one
  const Watched look = Look(job.Fs(), watch, AfterOwnReplace);
  if (look == Watched::Changed) return {ChangedAt(job, watch)};
  if (look != Watched::Unchanged) return {VerdictOf(look).Kept};
  // The old entry leaves the disk before the result's is written, so that
  // on FAT no state between has two names for one file. The source,
  // without a name, cannot be put back.
  const SourceLeft left =
      job.Context.Settings.Wipe.Enabled ? SourceLeft::Unwiped : SourceLeft::Replaced;
  if (const IoFailure failed = SyncOutputDir(job, SyncInPlace(job)); failed.Error != FsError::None)
    return NotSynced(job, failed, left);
  if (const IoFailure failed = SyncResult(job); failed.Error != FsError::None)
    return NotSynced(job, failed, left);
  return {CryptStep::Done};
}

// After an exchange: the source back under its name and the result under
// VK.TMP, unless a file was saved over the result meanwhile, which then
// keeps the name. False where nothing was swapped.
bool SwapBack(CryptJob& job) {
  FileSystem& fs = job.Fs();
  const FilePlace& place = job.Place;
  FileInfo named;
  return fs.StatAt(place.SourceDir, place.Name, Follow::No, named) == FsError::None &&
         SameFile(named, job.Result) &&
         fs.Rename(place.OutputDir, TempFileName, place.SourceDir, place.Name,
                   RenameHow::Exchange) == FsError::None;
}

// In place: the result and the source swap names in one step, so that the
// name is never missing. The old file, now under VK.TMP, is looked at
// again: a write that reached it just before the swap sends it back.
CryptOutcome ExchangeInPlace(CryptJob& job, SourceWatch& watch) {
  FileSystem& fs = job.Fs();
  const FilePlace& place = job.Place;
  const FsError exchanged =
      fs.Rename(place.OutputDir, TempFileName, place.SourceDir, place.Name, RenameHow::Exchange);
  if (RenameFlagUnsupported(exchanged)) return ReplaceInPlace(job, watch);
  if (exchanged != FsError::None) return NotReplaced(job, exchanged);
  watch.Dir = place.OutputDir;
  watch.Name = TempFileName;
  const Watched look = Look(fs, watch, AfterOwnRename);
  if (look == Watched::Unchanged) {
    IoFailure failed = SyncOutputDir(job, SyncInPlace(job));
    if (failed.Error == FsError::None) failed = SyncResult(job);
    if (failed.Error == FsError::None) return {CryptStep::Done};
    // Not known to be on the disk: the swap is undone, as for a change.
    if (!SwapBack(job)) return NotSynced(job, failed, SourceLeft::InTemp);
    job.Count(failed);
    return RemoveTemp(job, CryptStep::IoError);
  }
  // Another file took the source's name just before the swap, or the
  // source changed: it goes back, and the result goes.
  if (!SwapBack(job)) return {VerdictOf(look).Kept};
  if (look != Watched::Changed) CountLook(job, look);
  return RemoveTemp(job, look == Watched::Changed ? CryptStep::SourceChanged : CryptStep::IoError);
}

// Whether the final name still holds the empty file vk made there, as held.
bool HoldsPlaceholder(CryptJob& job, const FileInfo& held) {
  FileInfo now;
  return job.Fs().StatAt(job.Place.OutputDir, job.Place.Name, Follow::No, now) == FsError::None &&
         now.Regular && SameFile(now, held) && now.Size == 0 && now.Links == held.Links &&
         now.ModifiedNs == held.ModifiedNs && now.ChangedNs == held.ChangedNs;
}

// A target that can neither rename without replacing nor link: an empty
// file made exclusively holds the final name, so that no file saved there
// can be replaced unseen, and VK.TMP replaces it by rename(2) only while
// the name still leads to it, unchanged, looked at just before. What
// remains: a file saved over it in the instant between that look and the
// rename is replaced. EEXIST: the name is another file's.
FsError NameOverPlaceholder(CryptJob& job) {
  FileSystem& fs = job.Fs();
  const FilePlace& place = job.Place;
  FileInfo held;
  {  // closed before the rename: FUSE keeps a replaced file still open under a hidden name
    File placeholder;
    const FsError made =
        placeholder.Open(fs, place.OutputDir, place.Name, OpenMode::CreateExclusive, Follow::No);
    if (made != FsError::None) return made;
    const FsError seen = fs.Stat(placeholder.Handle(), held);
    if (seen != FsError::None)
      return seen;  // left as it is: without its identity, it may be another's
  }
  if (!HoldsPlaceholder(job, held)) return FsError::Exists;
  const FsError renamed =
      fs.Rename(place.OutputDir, TempFileName, place.OutputDir, place.Name, RenameHow::Replace);
  if (renamed != FsError::None && HoldsPlaceholder(job, held))
    (void)fs.Unlink(place.OutputDir, place.Name);
  return renamed;
}

// Into a target directory: the result takes its name without replacing
// anything; the source then moves aside in its own directory, which
// proves it may be deleted before a byte of it is overwritten, and is
// looked at again there.
CryptOutcome NameInTarget(CryptJob& job, SourceWatch& watch) {
  FileSystem& fs = job.Fs();
  const FilePlace& place = job.Place;
  FsError named =
      fs.Rename(place.OutputDir, TempFileName, place.OutputDir, place.Name, RenameHow::NoReplace);
  if (RenameFlagUnsupported(named)) named = NameOverPlaceholder(job);
  if (named != FsError::None) {
    job.Count({IoFile::Temp, IoCause::Rename, named});
    return RemoveTemp(job, CryptStep::NotRenamed);
  }
  // On FAT the new entry gets the result's first cluster and size only
  // when the result is synced.
  if (const IoFailure failed = SyncResult(job); failed.Error != FsError::None)
    return NotSynced(job, failed, SourceLeft::Kept);
  if (!SourceRemoved(job.Context.Settings)) return {CryptStep::Done};
  // The result's name reaches the disk before the source can go: the two
  // directories may not even share a file system.
  if (const IoFailure failed = SyncOutputDir(job, true); failed.Error != FsError::None)
    return NotSynced(job, failed, SourceLeft::Kept);
  if (const FsError aside =
          fs.Rename(place.SourceDir, place.Name, place.SourceDir, TempFileName, RenameHow::Aside);
      aside != FsError::None)
    return {CryptStep::ResultBesideSource,
            Cleanup::TempRemoved,
            {IoFile::Source, IoCause::Rename, aside}};
  watch.Name = TempFileName;
  const Watched look = Look(fs, watch, AfterOwnRename);
  if (look == Watched::Unchanged) return {CryptStep::Done};
  // A file saved under the name or a change just before the move: the
  // source goes back to its name, never over a file saved there.
  (void)fs.Rename(place.SourceDir, TempFileName, place.SourceDir, place.Name, RenameHow::Aside);
  return {VerdictOf(look).Kept};
}

// The old source, moved aside: wiped through its open handle and deleted
// while it is still as vk left it. justLooked: the look after the rename
// came with nothing of vk's own since, and stands for the next one; its
// reaction to a change (the source back under its name) is the sounder.
CryptOutcome RemoveAside(CryptJob& job, SourceWatch& watch, bool justLooked) {
  const CryptSettings& settings = job.Context.Settings;
  CryptStep end = CryptStep::Done;
  if (settings.Wipe.Enabled) {
    job.Progress.WipeStarts();
    const WipeEnd wiped = WipeFile(job.Context, watch, job.Progress, justLooked);
    if (wiped.StoppedBy == Watched::Changed) return {ChangedAt(job, watch)};
    if (wiped.StoppedBy != Watched::Unchanged) return {VerdictOf(wiped.StoppedBy).Kept};
    if (wiped.PassFailed) end = CryptStep::WipeIncomplete;
  }
  if (watch.Name.empty()) return {end};
  // After a wipe, the state its last pass left is what the look compares with.
  if (!justLooked || settings.Wipe.Enabled) {
    if (const Watched look = Look(job.Fs(), watch); look != Watched::Unchanged)
      return {VerdictOf(look).Kept};
  }
  if (const FsError error = job.Fs().Unlink(watch.Dir, watch.Name); error != FsError::None)
    return {CryptStep::ResultBesideSource,
            Cleanup::TempRemoved,
            {IoFile::Source, IoCause::Delete, error}};
  return {end};  // the directory is synced once at the end of its pattern
}

// A source left beside the result because a look could not read it (a
// file system shut down, say): the reason a fresh look gives.
CryptOutcome Explained(CryptJob& job, const SourceWatch& watch, CryptOutcome outcome) {
  if (outcome.Step != CryptStep::ResultBesideSource || outcome.Failure.Error != FsError::None)
    return outcome;
  FileInfo info;
  FsError error =
      watch.Name.empty() ? FsError::None : job.Fs().StatAt(watch.Dir, watch.Name, Follow::No, info);
  if (error == FsError::None) error = job.Fs().Stat(watch.Handle, info);
  outcome.Failure = {IoFile::Source, IoCause::Unreadable, error};
  return outcome;
}

// The result closed and on the disk, the source still open: the result
// takes its final name, then the source is wiped and deleted unless kept.
CryptOutcome ReplaceSource(CryptJob& job) {
  const bool inPlace = !job.Context.Settings.TargetDirGiven;
  SourceWatch watch = WatchSource(job);
  // Checked again just before the names change.
  if (const Watched look = Look(job.Fs(), watch); look != Watched::Unchanged) {
    CountLook(job, look);
    return RemoveTemp(job, CryptStep::IoError);
  }
  // FAT writes the two entries of an exchange one at a time, and between
  // them both names lead to one file: there the result replaces the source.
  const CryptOutcome named = !inPlace                        ? NameInTarget(job, watch)
                             : job.Place.Kind != Medium::Fat ? ExchangeInPlace(job, watch)
                                                             : ReplaceInPlace(job, watch);
  if (named.Step != CryptStep::Done || !SourceRemoved(job.Context.Settings))
    return Explained(job, watch, named);
  // A sync in place came after the look that followed the rename, which
  // then no longer stands for the look before the delete.
  return Explained(job, watch, RemoveAside(job, watch, !(inPlace && SyncInPlace(job))));
}

}  // namespace

CryptOutcome Abandon(CryptJob& job, CryptStep step) {
  CryptOutcome outcome{step};
  outcome.Failure = job.Failure;
  if (!CloseBoth(job)) {
    outcome.Abandon = Cleanup::CloseFailed;
  } else if (!job.TempUnnamed &&
             job.Fs().Unlink(job.Place.OutputDir, TempFileName) != FsError::None) {
    outcome.Abandon = Cleanup::TempNotDeleted;
  }
  return outcome;
}

std::optional<CryptOutcome> SecureResult(CryptJob& job, CryptStep verdict) {
  SourceWatch atEnd = WatchSource(job);
  CountLook(job, Look(job.Fs(), atEnd));
  job.Lease = atEnd.Lease;  // a reader's break lets it go
  if (job.Errors == 0 && verdict == CryptStep::Done && SecureTemp(job) == CryptStep::DiskFull)
    return Abandon(job, CryptStep::DiskFull);
  if (verdict == CryptStep::ChecksumDiffers) return Abandon(job, verdict);
  if (job.Errors != 0) return Abandon(job, CryptStep::IoError);
  if (verdict != CryptStep::Done) return Abandon(job, verdict);
  return std::nullopt;
}

bool NameTemp(CryptJob& job) {
  const FsError error = job.Fs().LinkUnnamed(job.Temp.Handle(), job.Place.OutputDir, TempFileName);
  job.CountError(error, IoFile::Temp, IoCause::Open);
  job.TempUnnamed = error != FsError::None;
  return error == FsError::None;
}

bool StillAsOpened(CryptJob& job) {
  if (job.Context.Settings.TargetDirGiven && FinalNameTaken(job)) return false;
  SourceWatch watch = WatchSource(job);
  const bool unchanged = Look(job.Fs(), watch) == Watched::Unchanged;
  job.Lease = watch.Lease;  // a reader's break lets it go
  return unchanged;
}

namespace {

// What the notes add to a result that stands.
CryptOutcome Noted(CryptOutcome outcome, const DoneNotes& notes) {
  if (outcome.Step != CryptStep::Done) return outcome;
  outcome.PasswordUnchecked = notes.PasswordUnchecked;
  if (notes.MissingBytes != 0) {
    outcome.Step = CryptStep::Partial;
    outcome.MissingBytes = notes.MissingBytes;
    outcome.PartialBytes = notes.PartialBytes;
    return outcome;
  }
  outcome.PaddingDropped = notes.PaddingDropped;
  outcome.PaddingByte = notes.PaddingByte;
  return outcome;
}

}  // namespace

CryptOutcome NameResult(CryptJob& job) {
  job.Progress.BodyComplete();
  // The result's identity, to tell it from a file saved over it later: read
  // with its permissions, unless that stopped before.
  const bool known =
      job.Result.Regular || job.Fs().Stat(job.Temp.Handle(), job.Result) == FsError::None;
  if (job.Temp.Close() != FsError::None || !known) {
    (void)job.Source.Close();  // the run stops on the failed close above
    return {CryptStep::FilesNotClosed};
  }
  const CryptOutcome outcome = ReplaceSource(job);
  // Read, or written and synced by each wiping pass: the close loses
  // nothing, and it lets go of the lease, so a writer waiting on it goes on.
  (void)job.Source.Close();
  return Noted(outcome, job.Notes);
}
