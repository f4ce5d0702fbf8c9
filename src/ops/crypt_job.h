// What encryption and decryption of one file share: its handles and the
// ordered steps that abandon
// the temporary file or replace the source by it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "fs/file.h"
#include "ops/crypt_file.h"

// What a result that takes its name adds to the outcome (decryption).
struct DoneNotes {
  bool PasswordUnchecked = false;  // a checksum that passes every key
  uint64_t MissingBytes = 0;       // a file cut short: Partial, with PartialBytes decrypted
  uint64_t PartialBytes = 0;
  uint64_t PaddingDropped = 0;  // transfer padding after the body, of PaddingByte
  uint8_t PaddingByte = 0;
};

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
  // VK.TMP is made without a name (ahead of the file's turn) and named by NameTemp.
  bool TempUnnamed = false;
  DoneNotes Notes = {};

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
// Creates VK.TMP in the output directory (with TempUnnamed, a file
// without a name there): Done, or the step that refuses the file.
[[nodiscard]] CryptStep CreateTemp(CryptJob& job);
// The unnamed VK.TMP takes its name; false (the error counted) where it
// cannot: the name is taken, say.
[[nodiscard]] bool NameTemp(CryptJob& job);
// Whether the source is still as it was opened (a look, as before the
// names change), and with /d its final name still free.
[[nodiscard]] bool StillAsOpened(CryptJob& job);

// A file refused before its temporary file existed: the source closed.
CryptOutcome Refuse(CryptJob& job, CryptStep step);
// A file whose recognition or header could not be read: an I/O error
// with its failure, the source closed (a failed close ends the run).
CryptOutcome RefuseUnread(CryptJob& job, const IoFailure& failure);
// Closes both files and deletes the temporary file (one with a name): the
// source stays as it was.
CryptOutcome Abandon(CryptJob& job, CryptStep step);

// The end of a body whose Errors are counted: checks that the source is
// still the file that was read (device, inode, size, times, links, lease),
// gives the result the source's permissions and attributes and flushes it.
// Nothing when the result is ready for its name; else the outcome of
// Abandon (a verdict of ChecksumDiffers before IoError, IoError before
// ChecksumBlind).
std::optional<CryptOutcome> SecureResult(CryptJob& job, CryptStep verdict = CryptStep::Done);
// A result that SecureResult made ready (and NameTemp named): closes it
// and puts it in the source's place, checking the source again after
// every step until it is deleted; the notes join a result that stands.
CryptOutcome NameResult(CryptJob& job);

// The job's file encrypted (decrypted) up to a result ready for its name:
// nothing then, else the outcome the file ended with. EncryptFile and
// DecryptFile go on with NameResult at once.
std::optional<CryptOutcome> EncryptUntilNamed(CryptJob& job);
std::optional<CryptOutcome> DecryptUntilNamed(CryptJob& job);
