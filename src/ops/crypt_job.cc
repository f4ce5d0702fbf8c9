#include "ops/crypt_job.h"

#include <errno.h>

#include "ops/wipe_file.h"

FileResult ResultOf(const CryptOutcome& outcome) {
  switch (outcome.Step) {
    case CryptStep::Done:
      return Succeeded;
    case CryptStep::TargetExists:
    case CryptStep::SourceNotOpened:
    case CryptStep::NotWritable:
    case CryptStep::HardLinks:
    case CryptStep::WrongKind:
    case CryptStep::TooLarge:
    case CryptStep::TrailingBytes:
    case CryptStep::TempNotOpened:
    case CryptStep::TempLeftOver:
      return outcome.SourceNotClosed ? Fatal : Failed;
    case CryptStep::Break:
      return outcome.Abandon == Cleanup::TempRemoved ? Aborted : Fatal;
    case CryptStep::IoError:
    case CryptStep::DiskFull:
    case CryptStep::ChecksumDiffers:
    case CryptStep::ChecksumBlind:
      return outcome.Abandon == Cleanup::TempRemoved ? Failed : Fatal;
    case CryptStep::SourceNotDeleted:
    case CryptStep::NotRenamed:
    case CryptStep::WipeStopped:
    case CryptStep::WipeIncomplete:
    case CryptStep::ResultBesideSource:
      return Failed;
    case CryptStep::FilesNotClosed:
    case CryptStep::TempDenied:
      return Fatal;
  }
  return Fatal;
}

bool SourceRemoved(const CryptSettings& settings) {
  return !settings.ToTargetDir || !settings.KeepSource;
}

bool FinalNameTaken(CryptJob& job) {
  // Opened as the original did: a name whose link leads nowhere is free.
  FileHandle handle;
  if (job.Fs().Open(job.Place.OutputDir, job.Place.Name, OpenMode::Read, Follow::Yes, handle) != 0)
    return false;
  (void)job.Fs().Close(handle);  // opened to read only: nothing to lose
  return true;
}

CryptStep OpenSource(CryptJob& job, bool encrypting) {
  const CryptSettings& settings = job.Context.Settings;
  const bool wiping = settings.Wipe.Enabled && SourceRemoved(settings);
  // Opened for writing before anything else: a file that cannot be
  // overwritten is known before a byte of it is touched.
  FileSystem& fs = job.Fs();
  const FilePlace& place = job.Place;
  if (fs.Open(place.SourceDir, place.Name, wiping ? OpenMode::ReadWrite : OpenMode::Read,
              Follow::No, job.Source) != 0) {
    if (!wiping ||
        fs.Open(place.SourceDir, place.Name, OpenMode::Read, Follow::No, job.Source) != 0)
      return CryptStep::SourceNotOpened;
    const bool regular = fs.Stat(job.Source, job.Opened) == 0 && job.Opened.Regular;
    (void)fs.Close(job.Source);  // opened to read only: nothing to lose
    job.Source = NoHandle;
    return regular ? CryptStep::NotWritable : CryptStep::SourceNotOpened;
  }
  // Found as a file, the name may since lead to a FIFO or a directory.
  if (fs.Stat(job.Source, job.Opened) != 0 || !job.Opened.Regular)
    return CryptStep::SourceNotOpened;
  // A further name would keep the plaintext (encrypting) or be wiped with
  // it; the other names of an encrypted file keep only ciphertext.
  if (job.Opened.Links > 1 && (wiping || (encrypting && SourceRemoved(settings))))
    return CryptStep::HardLinks;
  return CryptStep::Done;
}

CryptStep CreateTemp(CryptJob& job) {
  const FsError error = job.Fs().Open(job.Place.OutputDir, TempFileName, OpenMode::CreateExclusive,
                                      Follow::No, job.Temp);
  return error == 0        ? CryptStep::Done
         : error == EEXIST ? CryptStep::TempLeftOver
                           : CryptStep::TempNotOpened;
}

uint64_t SourceLength(CryptJob& job) {
  uint64_t length, start;
  if (job.Fs().Seek(job.Source, SeekFrom::End, 0, length) != 0) return UINT64_MAX;
  if (job.Fs().Seek(job.Source, SeekFrom::Start, 0, start) != 0) return UINT64_MAX;
  return length;
}

CryptOutcome Refuse(CryptJob& job, CryptStep step) {
  CryptOutcome outcome{step};
  if (job.Source != NoHandle) outcome.SourceNotClosed = job.Fs().Close(job.Source) != 0;
  job.Source = NoHandle;
  return outcome;
}

namespace {

// Closes both files, each attempted; true when both closed.
bool CloseBoth(CryptJob& job) {
  const FsError source = job.Fs().Close(job.Source);
  const FsError temp = job.Fs().Close(job.Temp);
  job.Source = job.Temp = NoHandle;
  return source == 0 && temp == 0;
}

// Whether the open source is still the file that was read: a write of the
// same length changes its times, a new name its link count.
bool SourceUnchanged(CryptJob& job) {
  FileInfo now;
  const FileInfo& then = job.Opened;
  return job.Fs().Stat(job.Source, now) == 0 && SameFile(now, then) && now.Size == then.Size &&
         now.ModifiedNs == then.ModifiedNs && now.ChangedNs == then.ChangedNs &&
         now.Links == then.Links;
}

// Whether name in dir leads to the file that was opened as the source.
bool NameHoldsSource(CryptJob& job, DirHandle dir, std::string_view name) {
  FileInfo named;
  return job.Fs().StatAt(dir, name, Follow::No, named) == 0 && SameFile(named, job.Opened);
}

// The complete temporary file gets the source's permissions, owner and
// attributes (best effort: it stays owner-only otherwise) and its data
// reaches the disk before any name changes.
void SecureTemp(CryptJob& job) {
  // A file system without Unix permissions may refuse them; the result
  // then keeps the temporary file's owner-only bits, which exposes nothing.
  (void)job.Fs().CopyPermissions(job.Source, job.Temp);
  // Attributes it cannot take are lost; an ACL refused narrows the mode.
  (void)job.Fs().CopyAttributes(job.Source, job.Temp);
  job.Check(job.Fs().Sync(job.Temp));
}

// The result never got its name: VK.TMP goes, the source stays as it was.
CryptOutcome RemoveTemp(CryptJob& job, CryptStep step) {
  return {job.Fs().Unlink(job.Place.OutputDir, TempFileName) == 0 ? step : CryptStep::TempDenied};
}

bool ExchangeUnsupported(FsError error) {
  return error == EINVAL || error == ENOSYS || error == ENOTSUP;
}

// A rename refused for want of the right to remove the source (a sticky
// directory, another user's file) says so; other failures are the rename's.
CryptOutcome NotReplaced(CryptJob& job, FsError error) {
  return RemoveTemp(
      job, error == EPERM || error == EACCES ? CryptStep::SourceNotDeleted : CryptStep::NotRenamed);
}

// Where the old source stands once the result has its name, if anywhere.
struct Aside {
  DirHandle Dir;
  std::string_view Name;  // empty: no name left to delete
};

// In place: the result and the source swap names in one step, so that the
// name is never missing, and the swap proves that the source may go.
// Without an exchange, rename(2) replaces the source just as atomically.
CryptOutcome ExchangeInPlace(CryptJob& job, Aside& aside) {
  FileSystem& fs = job.Fs();
  const FilePlace& place = job.Place;
  const FsError exchanged =
      fs.Rename(place.OutputDir, TempFileName, place.SourceDir, place.Name, RenameHow::Exchange);
  if (ExchangeUnsupported(exchanged)) {
    const FsError replaced =
        fs.Rename(place.OutputDir, TempFileName, place.SourceDir, place.Name, RenameHow::Replace);
    if (replaced != 0) return NotReplaced(job, replaced);
    aside = {place.SourceDir, {}};
    return {CryptStep::Done};
  }
  if (exchanged != 0) return NotReplaced(job, exchanged);
  aside = {place.OutputDir, TempFileName};
  if (NameHoldsSource(job, aside.Dir, aside.Name)) return {CryptStep::Done};
  // Another file took the source's name just before the swap: it goes back.
  if (fs.Rename(place.OutputDir, TempFileName, place.SourceDir, place.Name, RenameHow::Exchange) !=
      0)
    return {CryptStep::WipeStopped};
  return RemoveTemp(job, CryptStep::IoError);
}

// Into a target directory: the result takes its name without replacing
// anything; the source then moves aside in its own directory, which
// proves it may be deleted before a byte of it is overwritten.
CryptOutcome NameInTarget(CryptJob& job, Aside& aside) {
  FileSystem& fs = job.Fs();
  const FilePlace& place = job.Place;
  if (fs.Rename(place.OutputDir, TempFileName, place.OutputDir, place.Name, RenameHow::NoReplace) !=
      0)
    return RemoveTemp(job, CryptStep::NotRenamed);
  (void)fs.SyncDirectory(place.OutputDir);  // the result stands whatever the flush says
  if (!SourceRemoved(job.Context.Settings)) return {CryptStep::Done};
  if (fs.Rename(place.SourceDir, place.Name, place.SourceDir, TempFileName, RenameHow::NoReplace) !=
      0)
    return {CryptStep::ResultBesideSource};
  aside = {place.SourceDir, TempFileName};
  if (NameHoldsSource(job, aside.Dir, aside.Name)) return {CryptStep::Done};
  // A file saved under the name just before the move goes back to it.
  (void)fs.Rename(place.SourceDir, TempFileName, place.SourceDir, place.Name, RenameHow::NoReplace);
  return {CryptStep::WipeStopped};
}

// The old source, moved aside: wiped through its open handle and deleted
// while its name still leads to it.
CryptOutcome RemoveAside(CryptJob& job, const Aside& aside) {
  const CryptSettings& settings = job.Context.Settings;
  CryptStep end = CryptStep::Done;
  if (settings.Wipe.Enabled) {
    job.Progress.WipeStarts();
    const WipeEnd wiped = WipeFile(job.Context, job.Source, aside.Dir, aside.Name, job.Progress);
    if (wiped == WipeEnd::NameChanged) return {CryptStep::WipeStopped};
    if (wiped == WipeEnd::PassFailed) end = CryptStep::WipeIncomplete;
  }
  if (aside.Name.empty()) return {end};
  if (!NameHoldsSource(job, aside.Dir, aside.Name)) return {CryptStep::WipeStopped};
  if (job.Fs().Unlink(aside.Dir, aside.Name) != 0) return {CryptStep::ResultBesideSource};
  (void)job.Fs().SyncDirectory(aside.Dir);  // only makes the removal last
  return {end};
}

// The result closed and on the disk, the source still open: the result
// takes its final name, then the source is wiped and deleted unless kept.
CryptOutcome ReplaceSource(CryptJob& job) {
  const bool inPlace = !job.Context.Settings.ToTargetDir;
  // Checked again just before the names change.
  if (!SourceUnchanged(job) || !NameHoldsSource(job, job.Place.SourceDir, job.Place.Name))
    return RemoveTemp(job, CryptStep::IoError);
  Aside aside{NoHandle, {}};
  const CryptOutcome named = inPlace ? ExchangeInPlace(job, aside) : NameInTarget(job, aside);
  if (named.Step != CryptStep::Done || aside.Dir == NoHandle) return named;
  if (inPlace) (void)job.Fs().SyncDirectory(job.Place.OutputDir);  // only makes the name last
  return RemoveAside(job, aside);
}

}  // namespace

CryptOutcome Abandon(CryptJob& job, CryptStep step) {
  CryptOutcome outcome{step};
  if (!CloseBoth(job)) {
    outcome.Abandon = Cleanup::CloseFailed;
  } else if (job.Fs().Unlink(job.Place.OutputDir, TempFileName) != 0) {
    outcome.Abandon = Cleanup::TempNotDeleted;
  }
  return outcome;
}

CryptOutcome CompleteResult(CryptJob& job, CryptStep verdict) {
  if (!SourceUnchanged(job)) ++job.Errors;
  if (job.Errors == 0 && verdict == CryptStep::Done) SecureTemp(job);
  if (verdict == CryptStep::ChecksumDiffers) return Abandon(job, verdict);
  if (job.Errors != 0) return Abandon(job, CryptStep::IoError);
  if (verdict != CryptStep::Done) return Abandon(job, verdict);
  job.Progress.BodyComplete();
  if (job.Fs().Close(job.Temp) != 0) {
    job.Temp = NoHandle;
    (void)job.Fs().Close(job.Source);  // the run stops on the failed close above
    job.Source = NoHandle;
    return {CryptStep::FilesNotClosed};
  }
  job.Temp = NoHandle;
  const CryptOutcome outcome = ReplaceSource(job);
  // Read, or written and synced by each wiping pass: the close loses nothing.
  (void)job.Fs().Close(job.Source);
  job.Source = NoHandle;
  return outcome;
}
