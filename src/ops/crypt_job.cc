#include "ops/crypt_job.h"

#include <errno.h>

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
    case CryptStep::WrongKind:
    case CryptStep::TooLarge:
    case CryptStep::TrailingBytes:
    case CryptStep::Truncated:
    case CryptStep::TempNotOpened:
    case CryptStep::InUse:
    case CryptStep::TempLeftOver:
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
    case CryptStep::Partial:  // never taken for whole
      return FileResult::Failed;
    case CryptStep::FilesNotClosed:
    case CryptStep::TempDenied:
      return FileResult::Fatal;
  }
  return FileResult::Fatal;
}

bool SourceRemoved(const CryptSettings& settings) {
  return !settings.ToTargetDir || !settings.KeepSource;
}

bool FinalNameTaken(CryptJob& job) {
  // Opened as the DOS version did: a name whose link leads nowhere is free.
  File named;
  return named.Open(job.Fs(), job.Place.OutputDir, job.Place.Name, OpenMode::Read, Follow::Yes) ==
         0;  // opened to read only: the close loses nothing
}

namespace {

// A lease makes every later open of the source for writing wait and show;
// an open that exists already is the very writer whose data a
// replacement could lose. Without leases the checks of each step remain.
CryptStep LeaseSource(CryptJob& job, LeaseKind kind) {
  const FsError leased = job.Fs().TakeLease(job.Source.Handle(), kind);
  job.Lease = leased == 0 ? kind : LeaseKind::None;
  return leased == EAGAIN ? CryptStep::InUse : CryptStep::Done;
}

}  // namespace

CryptStep OpenSource(CryptJob& job, bool encrypting) {
  const CryptSettings& settings = job.Context.Settings;
  const bool wiping = settings.Wipe.Enabled && SourceRemoved(settings);
  // Opened for writing before anything else: a file that cannot be
  // overwritten is known before a byte of it is touched.
  FileSystem& fs = job.Fs();
  const FilePlace& place = job.Place;
  const FsError opened = job.Source.Open(fs, place.SourceDir, place.Name,
                                         wiping ? OpenMode::ReadWrite : OpenMode::Read, Follow::No);
  // Another program's lease on the file: it is in use (another run of vk, say).
  if (opened == EAGAIN) return CryptStep::InUse;  // EWOULDBLOCK of a non-blocking open
  if (opened != 0) {
    File readOnly;
    if (!wiping || readOnly.Open(fs, place.SourceDir, place.Name, OpenMode::Read, Follow::No) != 0)
      return CryptStep::SourceNotOpened;
    const bool regular = fs.Stat(readOnly.Handle(), job.Opened) == 0 && job.Opened.Regular;
    return regular ? CryptStep::NotWritable : CryptStep::SourceNotOpened;
  }
  // Found as a file, the name may since lead to a FIFO or a directory.
  if (fs.Stat(job.Source.Handle(), job.Opened) != 0 || !job.Opened.Regular)
    return CryptStep::SourceNotOpened;
  // A further name would keep the plaintext (encrypting) or be wiped with
  // it; the other names of an encrypted file keep only ciphertext.
  if (job.Opened.Links > 1 && (wiping || (encrypting && SourceRemoved(settings))))
    return CryptStep::HardLinks;
  // A source that stays needs no guard against writers.
  return SourceRemoved(settings) ? LeaseSource(job, wiping ? LeaseKind::Write : LeaseKind::Read)
                                 : CryptStep::Done;
}

CryptStep CreateTemp(CryptJob& job) {
  const FsError error = job.Temp.Open(job.Fs(), job.Place.OutputDir, TempFileName,
                                      OpenMode::CreateExclusive, Follow::No);
  return error == 0        ? CryptStep::Done
         : error == EEXIST ? CryptStep::TempLeftOver
                           : CryptStep::TempNotOpened;
}

CryptOutcome Refuse(CryptJob& job, CryptStep step) {
  CryptOutcome outcome{step};
  outcome.SourceNotClosed = job.Source.Close() != 0;
  return outcome;
}

namespace {

// Closes both files, each attempted; true when both closed.
bool CloseBoth(CryptJob& job) {
  const FsError source = job.Source.Close();
  const FsError temp = job.Temp.Close();
  return source == 0 && temp == 0;
}

// The source's watch at its own name, as opened.
SourceWatch WatchSource(const CryptJob& job) {
  return {job.Source.Handle(), job.Place.SourceDir, job.Place.Name, job.Lease, job.Opened};
}

// The result never got its name: VK.TMP goes, the source stays as it was.
// VK.TMP that may not be removed is kept from the user; one that cannot be
// removed for another reason (a file system shut down) is an I/O error.
CryptOutcome RemoveTemp(CryptJob& job, CryptStep step) {
  const FsError error = job.Fs().Unlink(job.Place.OutputDir, TempFileName);
  if (error == EACCES || error == EPERM) return {CryptStep::TempDenied};
  if (error != 0) job.Count({IoFile::Temp, IoCall::Delete, error});
  CryptOutcome outcome{error == 0 ? step : CryptStep::IoError,
                       error == 0 ? Cleanup::TempRemoved : Cleanup::TempNotDeleted};
  outcome.Failure = job.Failure;  // what failed first: a rename, a check, or this unlink
  return outcome;
}

// Counts a look at the source that found it not as vk left it.
void CountLook(CryptJob& job, Watched look) {
  switch (look) {
    case Watched::Unchanged:
      break;
    case Watched::Renamed:
      job.Count({IoFile::Source, IoCall::Replaced});
      break;
    case Watched::Changed:
      job.Count({IoFile::Source, IoCall::Changed});
      break;
    case Watched::Unreadable:
      job.Count({IoFile::Source, IoCall::Unreadable});
      break;
  }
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
    if (error == ENOSPC || error == EDQUOT) return CryptStep::DiskFull;
    if (error == EIO) job.Count({IoFile::Temp, IoCall::CopyMetadata, error});
  }
  job.CountError(fs.Sync(job.Temp.Handle()), IoFile::Temp, IoCall::Sync);
  return CryptStep::Done;
}

// A rename refused for want of the right to remove the source (a sticky
// directory, another user's file) says so; other failures are the rename's.
CryptOutcome NotReplaced(CryptJob& job, FsError error) {
  job.Count({IoFile::Temp, IoCall::Rename, error});
  return RemoveTemp(
      job, error == EPERM || error == EACCES ? CryptStep::SourceNotDeleted : CryptStep::NotRenamed);
}

// The step of a source that a look found changed once the result stood.
CryptStep KeptFor(Watched look) {
  switch (look) {
    case Watched::Unchanged:
      break;
    case Watched::Renamed:
      return CryptStep::WipeStopped;
    case Watched::Changed:
      return CryptStep::ChangedKept;
    case Watched::Unreadable:
      return CryptStep::ResultBesideSource;
  }
  return CryptStep::Done;
}

// The step of a change seen once the source may have lost its last name
// (a plain rename, or a wipe after it): kept only where it still has one.
CryptStep ChangedAt(CryptJob& job, const SourceWatch& watch) {
  FileInfo now;
  const bool named = job.Fs().Stat(watch.Handle, now) == 0 && now.Links > 0;
  return named || !watch.Name.empty() ? CryptStep::ChangedKept : CryptStep::ChangeLost;
}

// In place without an exchange: rename(2) replaces the name atomically,
// checked just before. What remains: another program that writes the file
// or saves over its name in the instant between the check and the rename
// loses that write.
CryptOutcome ReplaceInPlace(CryptJob& job, SourceWatch& watch) {
  const FilePlace& place = job.Place;
  const FsError replaced = job.Fs().Rename(place.OutputDir, TempFileName, place.SourceDir,
                                           place.Name, RenameHow::Replace);
  if (replaced != 0) return NotReplaced(job, replaced);
  watch.Name = {};  // the source has no name left, unless another program gave it one
  const Watched look = Look(job.Fs(), watch, true, -1);
  if (look == Watched::Changed) return {ChangedAt(job, watch)};
  return {KeptFor(look)};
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
  if (exchanged != 0) return NotReplaced(job, exchanged);
  watch.Dir = place.OutputDir;
  watch.Name = TempFileName;
  const Watched look = Look(fs, watch, true);
  if (look == Watched::Unchanged) return {CryptStep::Done};
  // Another file took the source's name just before the swap, or the
  // source changed: it goes back, and the result goes; unless a file was
  // saved over the result meanwhile, which then keeps the name.
  FileInfo named;
  if (fs.StatAt(place.SourceDir, place.Name, Follow::No, named) != 0 ||
      !SameFile(named, job.Result) ||
      fs.Rename(place.OutputDir, TempFileName, place.SourceDir, place.Name, RenameHow::Exchange) !=
          0)
    return {KeptFor(look)};
  if (look != Watched::Changed) CountLook(job, look);
  return RemoveTemp(job, look == Watched::Changed ? CryptStep::SourceChanged : CryptStep::IoError);
}

// Into a target directory: the result takes its name without replacing
// anything; the source then moves aside in its own directory, which
// proves it may be deleted before a byte of it is overwritten, and is
// looked at again there.
CryptOutcome NameInTarget(CryptJob& job, SourceWatch& watch) {
  FileSystem& fs = job.Fs();
  const FilePlace& place = job.Place;
  if (const FsError named = fs.Rename(place.OutputDir, TempFileName, place.OutputDir, place.Name,
                                      RenameHow::NoReplace);
      named != 0) {
    job.Count({IoFile::Temp, IoCall::Rename, named});
    return RemoveTemp(job, CryptStep::NotRenamed);
  }
  if (!SourceRemoved(job.Context.Settings)) return {CryptStep::Done};
  // The result's name reaches the disk before the source can go: the two
  // directories may not even share a file system.
  (void)fs.SyncDirectory(place.OutputDir);
  if (fs.Rename(place.SourceDir, place.Name, place.SourceDir, TempFileName, RenameHow::Aside) != 0)
    return {CryptStep::ResultBesideSource};
  watch.Name = TempFileName;
  const Watched look = Look(fs, watch, true);
  if (look == Watched::Unchanged) return {CryptStep::Done};
  // A file saved under the name or a change just before the move: the
  // source goes back to its name.
  (void)fs.Rename(place.SourceDir, TempFileName, place.SourceDir, place.Name, RenameHow::NoReplace);
  return {KeptFor(look)};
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
    switch (WipeFile(job.Context, watch, job.Progress, justLooked)) {
      case WipeEnd::Complete:
        break;
      case WipeEnd::PassFailed:
        end = CryptStep::WipeIncomplete;
        break;
      case WipeEnd::NameChanged:
        return {CryptStep::WipeStopped};
      case WipeEnd::Changed:
        return {ChangedAt(job, watch)};
      case WipeEnd::Unreadable:
        return {CryptStep::ResultBesideSource};
    }
  }
  if (watch.Name.empty()) return {end};
  // After a wipe, the state its last pass left is what the look compares with.
  if (!justLooked || settings.Wipe.Enabled) {
    if (const Watched look = Look(job.Fs(), watch); look != Watched::Unchanged)
      return {KeptFor(look)};
  }
  if (job.Fs().Unlink(watch.Dir, watch.Name) != 0) return {CryptStep::ResultBesideSource};
  return {end};  // the directory is synced once at the end of its pattern
}

// Whether the exchange must reach the disk before the next step: a wipe
// overwrites the old blocks in place, and a file system not known to keep
// its metadata in order might write back the delete before the exchange.
bool SyncAfterExchange(CryptJob& job) {
  return job.Context.Settings.Wipe.Enabled || !job.Place.Ordered;
}

// The result closed and on the disk, the source still open: the result
// takes its final name, then the source is wiped and deleted unless kept.
CryptOutcome ReplaceSource(CryptJob& job) {
  const bool inPlace = !job.Context.Settings.ToTargetDir;
  SourceWatch watch = WatchSource(job);
  // Checked again just before the names change.
  if (const Watched look = Look(job.Fs(), watch); look != Watched::Unchanged) {
    CountLook(job, look);
    return RemoveTemp(job, CryptStep::IoError);
  }
  const CryptOutcome named = inPlace ? ExchangeInPlace(job, watch) : NameInTarget(job, watch);
  if (named.Step != CryptStep::Done || !SourceRemoved(job.Context.Settings)) return named;
  const bool synced = inPlace && SyncAfterExchange(job);
  if (synced) (void)job.Fs().SyncDirectory(job.Place.OutputDir);
  return RemoveAside(job, watch, !synced);
}

}  // namespace

CryptOutcome Abandon(CryptJob& job, CryptStep step) {
  CryptOutcome outcome{step};
  outcome.Failure = job.Failure;
  if (!CloseBoth(job)) {
    outcome.Abandon = Cleanup::CloseFailed;
  } else if (job.Fs().Unlink(job.Place.OutputDir, TempFileName) != 0) {
    outcome.Abandon = Cleanup::TempNotDeleted;
  }
  return outcome;
}

CryptOutcome CompleteResult(CryptJob& job, CryptStep verdict) {
  SourceWatch atEnd = WatchSource(job);
  CountLook(job, Look(job.Fs(), atEnd));
  if (job.Errors == 0 && verdict == CryptStep::Done && SecureTemp(job) == CryptStep::DiskFull)
    return Abandon(job, CryptStep::DiskFull);
  if (verdict == CryptStep::ChecksumDiffers) return Abandon(job, verdict);
  if (job.Errors != 0) return Abandon(job, CryptStep::IoError);
  if (verdict != CryptStep::Done) return Abandon(job, verdict);
  job.Progress.BodyComplete();
  // The result's identity, to tell it from a file saved over it later: read
  // with its permissions, unless that stopped before.
  const bool known = job.Result.Regular || job.Fs().Stat(job.Temp.Handle(), job.Result) == 0;
  if (job.Temp.Close() != 0 || !known) {
    (void)job.Source.Close();  // the run stops on the failed close above
    return {CryptStep::FilesNotClosed};
  }
  const CryptOutcome outcome = ReplaceSource(job);
  // Read, or written and synced by each wiping pass: the close loses
  // nothing, and it lets go of the lease, so a writer waiting on it goes on.
  (void)job.Source.Close();
  return outcome;
}
