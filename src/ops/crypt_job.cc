#include "ops/crypt_job.h"

#include "ops/wipe_file.h"

FileResult ResultOf(const CryptOutcome& outcome) {
  switch (outcome.Step) {
    case CryptStep::Done:
      return Succeeded;
    case CryptStep::TargetExists:
    case CryptStep::SourceNotOpened:
    case CryptStep::WrongKind:
    case CryptStep::TooLarge:
    case CryptStep::TempNotOpened:
      return outcome.SourceNotClosed ? Fatal : Failed;
    case CryptStep::Break:
      return outcome.Abandon == Cleanup::TempRemoved ? Aborted : Fatal;
    case CryptStep::IoError:
    case CryptStep::ChecksumDiffers:
      return outcome.Abandon == Cleanup::TempRemoved ? Failed : Fatal;
    case CryptStep::SourceNotDeleted:
      return Failed;
    default:
      return Fatal;
  }
}

bool FinalNameTaken(CryptJob& job) {
  // Opened as the original did: a name whose link leads nowhere is free.
  FileHandle handle;
  if (job.Fs().Open(job.Place.OutputDir, job.Place.Name, OpenMode::Read, Follow::Yes, handle) != 0)
    return false;
  (void)job.Fs().Close(handle);  // opened to read only: nothing to lose
  return true;
}

bool OpenSource(CryptJob& job) {
  return job.Fs().Open(job.Place.SourceDir, job.Place.Name, OpenMode::Read, Follow::Yes,
                       job.Source) == 0;
}

bool CreateTemp(CryptJob& job) {
  return job.Fs().Open(job.Place.OutputDir, TempFileName, OpenMode::CreateExclusive, Follow::No,
                       job.Temp) == 0;
}

uint64_t SourceLength(CryptJob& job) {
  uint64_t length, start;
  if (job.Fs().Seek(job.Source, SeekFrom::End, 0, length) != 0) return UINT64_MAX;
  if (job.Fs().Seek(job.Source, SeekFrom::Start, 0, start) != 0) return UINT64_MAX;
  return length;
}

CryptOutcome Refuse(CryptJob& job, CryptStep step) {
  CryptOutcome outcome{step};
  outcome.SourceNotClosed = job.Fs().Close(job.Source) != 0;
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

// Whether the name of the source still leads to the file open as Source:
// another run may have replaced the source by its own result meanwhile,
// and that result must not be deleted.
bool SourceStillNamed(CryptJob& job) {
  FileInfo open, named;
  return job.Fs().Stat(job.Source, open) == 0 &&
         job.Fs().StatAt(job.Place.SourceDir, job.Place.Name, Follow::Yes, named) == 0 &&
         SameFile(open, named);
}

// The complete temporary file gets the source's permissions (best effort:
// it stays owner-only otherwise) and reaches the disk with its entry.
void SecureTemp(CryptJob& job) {
  // A file system without Unix permissions may refuse them; the result
  // then keeps the temporary file's owner-only bits, which exposes nothing.
  (void)job.Fs().CopyPermissions(job.Source, job.Temp);
  job.Check(job.Fs().Sync(job.Temp));
  job.Check(job.Fs().SyncDirectory(job.Place.OutputDir));
}

bool SourceRemoved(const CryptSettings& settings) {
  return !settings.ToTargetDir || !settings.KeepSource;
}

// Both files closed: wipes and deletes the source unless it is kept, then
// renames the temporary file and flushes its directory.
CryptOutcome ReplaceSource(CryptJob& job) {
  const CryptSettings& settings = job.Context.Settings;
  const FilePlace& place = job.Place;
  if (SourceRemoved(settings)) {
    if (settings.Wipe.Enabled) {
      job.Progress.WipeStarts();
      if (!WipeFile(job.Context, place.SourceDir, place.Name, job.Progress))
        return {CryptStep::WipeIncomplete};
    }
    if (job.Fs().Unlink(place.SourceDir, place.Name) != 0) {
      if (settings.Wipe.Enabled) return {CryptStep::WipedNotDeleted};
      return {job.Fs().Unlink(place.OutputDir, TempFileName) == 0 ? CryptStep::SourceNotDeleted
                                                                  : CryptStep::TempDenied};
    }
  }
  if (job.Fs().Rename(place.OutputDir, TempFileName, place.OutputDir, place.Name,
                      RenameHow::NoReplace) != 0)
    return {CryptStep::NotRenamed};
  // The result is complete under one name or the other whatever happens
  // now; the flush only makes the final name last.
  (void)job.Fs().SyncDirectory(place.OutputDir);
  return {CryptStep::Done};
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

CryptOutcome CompleteResult(CryptJob& job, bool checksumDiffers) {
  if (!SourceStillNamed(job)) ++job.Errors;
  if (job.Errors == 0 && !checksumDiffers) SecureTemp(job);
  if (checksumDiffers) return Abandon(job, CryptStep::ChecksumDiffers);
  if (job.Errors != 0) return Abandon(job, CryptStep::IoError);
  job.Progress.BodyComplete();
  if (!CloseBoth(job)) return {CryptStep::FilesNotClosed};
  return ReplaceSource(job);
}
