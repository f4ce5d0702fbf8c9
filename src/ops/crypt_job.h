// What encryption and decryption of one file share: its handles and the
// ordered steps that abandon
// the temporary file or replace the source by it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "fs/file.h"
#include "ops/crypt_file.h"

struct CryptJob {
  const CryptContext& Context;
  const FilePlace& Place;
  CryptProgress& Progress;
  File Source{};
  File Temp{};
  FileInfo Opened = {};  // the source as its handle showed it when opened
  FileInfo Result = {};  // VK.TMP as its handle showed it (Regular once read), for its identity
  LeaseKind Lease = LeaseKind::None;  // the source's lease tells of every open of it for writing
  unsigned Errors = 0;                // failed calls so far; any one rejects the result
  IoFailure Failure = {};             // the first of them
  std::string TakenBy = {};           // TempNameTaken: the user's file that holds VK.TMP's name

  FileSystem& Fs() const { return Context.Fs; }
  // Counts a failed call; the first is the one the file's line names.
  void CountError(FsError error, IoFile file, IoCause call) {
    if (error != FsError::None) Count({file, call, error});
  }
  // Counts a failure, also one that no failed call gave (a check).
  void Count(IoFailure failure) {
    if (Errors++ == 0) Failure = failure;
  }
};

// Whether the source is removed once the result stands (in place, or /t).
bool SourceRemoved(const CryptSettings& settings);

// Whether an entry of any kind holds the final name in the target directory.
bool FinalNameTaken(CryptJob& job);
// Opens the source without following a link (for writing too when it is
// to be wiped), takes its identity and, where the system has them, a
// lease on it: Done, or the refusal's step.
CryptStep OpenSource(CryptJob& job, bool encrypting);
// Creates VK.TMP in the output directory: Done, or the step that refuses the file.
[[nodiscard]] CryptStep CreateTemp(CryptJob& job);

// A file refused before its temporary file existed: the source closed.
CryptOutcome Refuse(CryptJob& job, CryptStep step);
// A file whose recognition or header could not be read: an I/O error
// with its failure, the source closed (a failed close ends the run).
CryptOutcome RefuseUnread(CryptJob& job, const IoFailure& failure);
// Closes both files and deletes the temporary file: the source stays as it was.
CryptOutcome Abandon(CryptJob& job, CryptStep step);

// The end of a body whose Errors are counted: checks that the source is
// still the file that was read (device, inode, size, times, links, lease),
// gives the result the source's permissions and attributes and flushes it.
// Then Abandon (a verdict of ChecksumDiffers before IoError, IoError before
// ChecksumBlind) or closes the result and puts it in the source's place,
// checking the source again after every step until it is deleted.
CryptOutcome CompleteResult(CryptJob& job, CryptStep verdict = CryptStep::Done);
