// What encryption and decryption of one file share: its paths and handles,
// its screen line, the cycle schedule over the work buffers, and the
// ordered steps that replace the source by the finished temporary file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "ops/file_result.h"
#include "fs/file_primitives.h"
#include "ui/status_line.h"

constexpr uint32_t LargestSourceSize = 0x7FFFFFFF;  // what the header's size field can hold
constexpr int FileBarWidth = 20;  // the cells between "[" and "]" of the size display

struct CryptJob {
  std::string SourcePath;  // dir + name
  std::string TempPath;    // output dir + "VK.TMP"
  std::string FinalPath;   // output dir + name
  FileHandle Source = -1;
  FileHandle Temp = -1;
  int Sx = 0, Sy = 0;   // status position: just after the line prefix
  unsigned Errors = 0;  // sum of the primitives' failure flags
};

// The cipher side of the schedule: mode, chaining words and checksum.
struct CipherPass {
  bool OldFormat;   // ECB; otherwise CBC through ChainRight/ChainLeft
  bool Decrypting;  // the body is read in whole blocks and written to its exact size
  uint32_t ChainRight = 0, ChainLeft = 0;
  uint32_t Checksum = 0;  // XOR of the plaintext's words so far
};

// Paths of name from dir, with the output directory of the run settings.
CryptJob MakeJob(std::string_view name, std::string_view dir);

// The per-file question of /a ("Verschlüssele "/"Entschlüssele "); false on N.
bool ConfirmFile(std::string_view question, std::string_view name);

// Writes the prefix ("  verschlüssele " + name ...) and remembers the status position.
void StartFileLine(CryptJob& job, std::string_view verb, std::string_view name);

// Leaves the file's line: back over it when not scrolling, else to the next line.
void EndFileLine(const CryptJob& job);

// A message at the cursor, then EndFileLine.
void Notice(const CryptJob& job, std::string_view text);

// The size display at the status position; the cursor ends on the bar's first cell.
void ShowSize(const CryptJob& job, uint32_t size, std::string_view counter);

// Moves size bytes of body from Source to Temp through the work buffers.
// Failures are added to job.Errors; false when a break was seen.
bool RunCycles(CryptJob& job, CipherPass& pass, uint32_t size, StatusLine& bar);

// Gives the complete temporary file the source's permissions (best
// effort: it stays owner-only otherwise) and flushes it and its directory
// entry to the disk; failures are added to job.Errors.
void SecureTemp(CryptJob& job);

// Closes both files, each attempted; 0 when both closed.
uint16_t CloseBoth(CryptJob& job);

// Closes the source of a file refused before its temporary file existed:
// Failed, or Fatal after "kann Originaldatei nicht schließen." when the
// close fails, written at the status position and/or after a line end.
FileResult CloseRefused(CryptJob& job, bool toStatus, bool newLine);

// A break at the start of a cycle: Aborted once the temporary file is gone.
FileResult BreakPath(CryptJob& job);

enum AbandonOutcome { TempRemoved, CloseFailed, TempNotDeleted };
// Closes both files and deletes the temporary file: the source stays as it was.
AbandonOutcome AbandonTemp(CryptJob& job);

enum ReplaceOutcome {
  Replaced,          // the result stands under its final name
  SourceNotDeleted,  // temporary file removed, source as it was
  TempDenied,        // source not deleted and the temporary file neither
  WipeIncomplete,    // a wiping pass failed: source kept, maybe partly overwritten; VK.TMP kept
  WipedNotDeleted,   // source wiped but still there; data only in VK.TMP
  NotRenamed,        // source gone (unless kept); data only in VK.TMP
};
// Both files closed: wipes and deletes the source unless it is kept, then
// renames the temporary file and flushes its directory.
ReplaceOutcome ReplaceSource(CryptJob& job);

// The line that tells where the data of a failed replacement is.
void TellDataPlace(const CryptJob& job, std::string_view whatData);
