// What encryption and decryption of one file share: its handles, the
// cipher pass over the work buffers, and the ordered steps that abandon
// the temporary file or replace the source by it.
#pragma once

#include <cstdint>

#include "ops/crypt_file.h"

struct CryptJob {
  const CryptContext& Context;
  const FilePlace& Place;
  CryptProgress& Progress;
  FileHandle Source = NoHandle;
  FileHandle Temp = NoHandle;
  unsigned Errors = 0;  // failed calls so far; any one rejects the result

  FileSystem& Fs() const { return Context.Fs; }
  // Counts a failed call.
  void Check(FsError error) {
    if (error != 0) ++Errors;
  }
};

// The cipher side of the body: mode, chaining words and checksum.
struct CipherPass {
  bool OldFormat;   // ECB; otherwise CBC through ChainRight/ChainLeft
  bool Decrypting;  // the body is read in whole blocks and written to its exact size
  uint32_t ChainRight = 0, ChainLeft = 0;
  uint32_t Checksum = 0;  // XOR of the plaintext's words so far
};

// Moves size bytes of body from Source to Temp through the work buffers,
// ciphered by the context's workers. Failures are counted in job.Errors;
// false when a break was seen (what was read is written first).
bool RunCycles(CryptJob& job, CipherPass& pass, uint32_t size);

// Whether the final name is already taken in the target directory.
bool FinalNameTaken(CryptJob& job);
// Opens the source for reading; false when it cannot be opened.
bool OpenSource(CryptJob& job);
// Creates VK.TMP in the output directory; false when it cannot be.
bool CreateTemp(CryptJob& job);
// The source's length, with the file left at its start; UINT64_MAX on failure.
uint64_t SourceLength(CryptJob& job);

// A file refused before its temporary file existed: the source closed.
CryptOutcome Refuse(CryptJob& job, CryptStep step);
// Closes both files and deletes the temporary file: the source stays as it was.
CryptOutcome Abandon(CryptJob& job, CryptStep step);

// The end of a body whose Errors are counted: checks that the source is
// still the file that was read, gives the result the source's
// permissions and flushes it and its directory entry. Then Abandon
// (ChecksumDiffers before IoError) or closes both files and replaces the
// source.
CryptOutcome CompleteResult(CryptJob& job, bool checksumDiffers = false);
