// Encrypting and decrypting one file: the ordered steps from the source
// to the finished result under its final name. The operations write no
// text; they report their progress to a CryptProgress and end with a
// CryptOutcome that the screen code turns into the file's line.
#pragma once

#include <cstdint>
#include <string>

#include "cipher/cipher.h"
#include "cipher/cipher_workers.h"
#include "fs/file_system.h"
#include "ops/file_result.h"
#include "ops/io_failure.h"
#include "ops/work_buffers.h"

// windows.h names Windows' own file encryption EncryptFile and DecryptFile,
// as macros that would rename these operations: no file may see both (vk's
// headers keep windows.h out; this stops one that includes it first, and
// one that includes it after fails at its first call of either).
#if defined(EncryptFile) || defined(DecryptFile)
#error "windows.h's EncryptFile/DecryptFile macros would rename the operations declared here"
#endif

constexpr uint32_t LargestSourceSize = 0x7FFFFFFF;  // what the header's size field can hold
constexpr char TempFileName[] = "VK.TMP";

struct WipeSettings {
  bool Enabled = false;  // /o: the source is overwritten before it is deleted
  bool Random = false;   // /or: with random data instead of zeros
  int Passes = 1;        // 1..9
};

// The options that shape one file's operation.
struct CryptSettings {
  bool OldFormat = false;        // encrypt in the old format (ECB)
  bool KeepDateTime = false;     // the result gets the source's times
  bool IgnoreChecksums = false;  // decrypt even when the checksum differs
  bool SkipStatusCheck = false;  // encrypt without asking whether it already is
  bool TargetDirGiven = false;   // /d: results go to OutputDir under the same name
  bool KeepSources = true;       // with /d, no /t: the sources stay
  WipeSettings Wipe;
};

// What the operations of a run share; the frame owns each part.
struct CryptContext {
  FileSystem& Fs;
  const CipherKey& Key;
  CipherWorkers& Workers;  // cipher the body between its reads and writes
  const WorkBufferSet& Buffers;
  const CryptSettings& Settings;
};

// Where one file is and where its result goes (the same directory unless
// TargetDirGiven).
struct FilePlace {
  DirHandle SourceDir = CurrentDirectory;
  DirHandle OutputDir = CurrentDirectory;
  std::string Name;
  bool Ordered = false;  // OutputDir's file system keeps its metadata in order (OrdersMetadata)
  Medium Kind = Medium::Local;  // SourceDir's kind of file system (MediumOf)
};

// Hears what an operation does, in order, so that a screen can follow it.
class CryptProgress {
 public:
  virtual ~CryptProgress() = default;
  // The temporary file exists; size bytes of plaintext follow.
  virtual void BodyStarts(uint32_t size) = 0;
  // bytesDone of size have been read.
  virtual void BodyAdvanced(int64_t bytesDone) = 0;
  // The result is complete, checked and on the disk.
  virtual void BodyComplete() = 0;
  // Polled before each cycle of buffers; true stops the file there.
  virtual bool BreakRequested() = 0;
  // Wiping: passes over the source before it is deleted.
  virtual void WipeStarts() = 0;
  virtual void WipePassStarts(int pass, uint64_t size) = 0;
  virtual void WipeAdvanced(int64_t bytesDone) = 0;
  virtual void WipePassEnds(int pass, bool last) = 0;
  // Polled after each wiping pass but the last: true ends the wipe there,
  // and the file's steps go on (a break, left for the run to end on).
  virtual bool WipeShouldStop() = 0;
};

// Where a file's operation ended.
enum class CryptStep : uint8_t {
  Done,              // the result stands under its final name
  TargetExists,      // refused: the final name is taken in the target directory
  SourceNotOpened,   // refused: the source cannot be opened
  NotWritable,       // refused: the source is to be wiped but cannot be opened for writing
  HardLinks,         // refused: the source has further names that would keep it
  WipeImpossible,    // refused: a write through the source's handle would not overwrite it
  WrongKind,         // refused: already encrypted (e) or not encrypted (d)
  TooLarge,          // refused: 2^31 bytes or more
  TrailingBytes,     // refused: bytes follow the body (in place only)
  Truncated,         // refused: the file is shorter than its header says
  Partial,           // cut short, with /c into a target: its whole blocks decrypted there; failed
  TempNotOpened,     // refused: VK.TMP cannot be created
  InUse,             // refused: another program has the source open for writing, or a lease
  TempLeftOver,      // refused: a VK.TMP is there already, from an earlier run or a user
  TempNameTaken,     // refused: where names ignore case, a user's file (vk.tmp) holds the name
  Break,             // a break before a cycle; the temporary file abandoned
  IoError,           // a read, write or check failed; abandoned
  DiskFull,          // a body write found no room (ENOSPC, EDQUOT); abandoned at once
  ChecksumDiffers,   // the decrypted body's checksum is not the header's; abandoned
  ChecksumBlind,     // a checksum that passes every key; abandoned (in place)
  FilesNotClosed,    // the complete result could not be closed
  SourceNotDeleted,  // the source may not be replaced: VK.TMP removed, the source as it was
  NotRenamed,        // the final name cannot be given: VK.TMP removed, the source as it was
  TempDenied,        // one of the two above, and VK.TMP could not be removed either
  SourceChanged,     // another program changed the source at the last moment: VK.TMP
                     // removed, the source (with the change) under its name
  WipeStopped,     // the result stands; the source's name changed: nothing wiped further or deleted
  WipeIncomplete,  // the result stands; a wiping pass failed, the source deleted all the same
  ResultBesideSource,  // the result stands; the source could not be deleted and stays
  ChangedKept,         // the result stands; another program changed or linked the source: it stays
  ChangeLost,  // the result stands; the source, changed at the last moment, had lost its name
  NotSynced,   // the names changed, but a sync of them failed: the source is not removed, and
               // stands where SourceLeft says
};

// Where the source stands after NotSynced.
enum class SourceLeft : uint8_t {
  Kept,      // under its own name, beside the result in the target directory
  InTemp,    // under VK.TMP, the result under its name (the exchange could not be undone)
  Replaced,  // replaced by the result (no exchange on this file system)
  Unwiped,   // replaced by the result, and not overwritten although /o asked for it
};

// How abandoning the temporary file went (Break, IoError, DiskFull, ChecksumDiffers).
enum class Cleanup : uint8_t { TempRemoved, CloseFailed, TempNotDeleted };

struct CryptOutcome {
  CryptStep Step = CryptStep::Done;
  Cleanup Abandon = Cleanup::TempRemoved;
  IoFailure Failure = {};          // IoError: the first failure, when it is known
  bool SourceNotClosed = false;    // a refusal whose close of the source failed
  uint64_t TrailingBytes = 0;      // TrailingBytes: how many follow the body
  uint64_t MissingBytes = 0;       // Truncated, Partial: how many the file lacks
  uint64_t PartialBytes = 0;       // Partial: the plaintext bytes of the result
  uint64_t PaddingDropped = 0;     // Done: transfer padding after the body, left out
  uint8_t PaddingByte = 0;         // what that padding was made of: 0x1A or 0
  bool PasswordUnchecked = false;  // Done: a checksum that passes every key
  std::string TakenBy = {};        // TempNameTaken: the name of the file that holds VK.TMP's
  // NotSynced: where the source stands (Failure names the sync).
  SourceLeft Left = SourceLeft::Kept;
};

// The batch run's view of an outcome: Fatal where the run cannot go on
// (the data may be only in VK.TMP), Aborted after a break.
FileResult ResultOf(const CryptOutcome& outcome);

CryptOutcome EncryptFile(const CryptContext& context, const FilePlace& place,
                         CryptProgress& progress);
CryptOutcome DecryptFile(const CryptContext& context, const FilePlace& place,
                         CryptProgress& progress);
