#include "ops/crypt_job.h"

#include <cstring>

#include "ui/console_routines.h"
#include "cipher/buffer_modes.h"
#include "format/file_header.h"
#include "ops/wipe_file.h"
#include "app/program.h"
#include "app/run_settings.h"
#include "platform/console.h"
#include "platform/cp437.h"

namespace {

// The first count characters (not bytes) of UTF-8 text.
std::string_view FirstCharacters(std::string_view text, int count) {
  std::size_t pos = 0;
  for (int i = 0; i < count && pos < text.size(); ++i) NextCodePoint(text, pos);
  return text.substr(0, pos);
}

std::string RightAligned(std::string_view text, int width) {
  return Blanks(width - static_cast<int>(CharacterCount(text))) + Shown(text);
}

uint32_t ProcessBuffer(CipherPass& pass, uint8_t* buffer, uint32_t length) {
  const CipherKey& key = *RunKey;
  if (pass.OldFormat) {
    return pass.Decrypting ? EcbDecryptBuffer(key, buffer, length, &RunSecondCore)
                           : EcbEncryptBuffer(key, buffer, length, &RunSecondCore);
  }
  return pass.Decrypting ? CbcDecryptBuffer(key, buffer, length, pass.ChainRight, pass.ChainLeft,
                                            &RunSecondCore)
                         : CbcEncryptBuffer(key, buffer, length, pass.ChainRight, pass.ChainLeft);
}

// The last, partial cycle: f whole buffers and a rest of r bytes. Encryption
// reads the rest and writes it in whole blocks; decryption the other way round.
void RunLastCycle(CryptJob& job, CipherPass& pass, uint32_t f, uint32_t r) {
  uint8_t* const* buffers = WorkBuffers.Buffer;
  const uint32_t r8 = static_cast<uint32_t>(BodyLength(r));
  const uint32_t readTail = pass.Decrypting ? r8 : r;
  const uint32_t writeTail = pass.Decrypting ? r : r8;
  for (uint32_t i = 0; i < f; ++i) job.Errors += FileRead(job.Source, buffers[i], BufferSize);
  if (readTail != 0) job.Errors += FileRead(job.Source, buffers[f], readTail);
  // Filler bytes carry no meaning; zeros keep stale buffer contents out of the file.
  if (!pass.Decrypting) std::memset(buffers[f] + r, 0, r8 - r);
  for (uint32_t i = 0; i < f; ++i) pass.Checksum ^= ProcessBuffer(pass, buffers[i], BufferSize);
  if (r8 != 0) pass.Checksum ^= ProcessBuffer(pass, buffers[f], r8);
  for (uint32_t i = 0; i < f; ++i) job.Errors += FileWrite(job.Temp, buffers[i], BufferSize);
  if (writeTail != 0) job.Errors += FileWrite(job.Temp, buffers[f], writeTail);
}

}  // namespace

CryptJob MakeJob(std::string_view name, std::string_view dir) {
  const std::string out =
      RunSettings.TargetDirGiven == 1 ? RunSettings.TargetDir : std::string(dir);
  CryptJob job;
  job.SourcePath = std::string(dir) + std::string(name);
  job.TempPath = out + "VK.TMP";
  job.FinalPath = out + std::string(name);
  return job;
}

bool ConfirmFile(std::string_view question, std::string_view name) {
  WriteText("\r\n");
  WriteLine(std::string(question) + Shown(name) + " <j/n> ?");
  return AskYesNo();
}

void StartFileLine(CryptJob& job, std::string_view verb, std::string_view name) {
  std::string prefix = "  " + std::string(verb) + " " + RightAligned(name, 12);
  if (RunSettings.TargetDirGiven == 1) {
    prefix += " nach " + Shown(FirstCharacters(RunSettings.TargetDir, 4)) + "..  ";
  } else {
    prefix += "  ";
  }
  WriteText(prefix);
  job.Sx = Con().WhereX();
  job.Sy = Con().WhereY();
}

void EndFileLine(const CryptJob& job) {
  if (RunSettings.NoScroll == 1) {
    Con().GotoXY(1, job.Sy);
  } else {
    WriteLine();
  }
}

void Notice(const CryptJob& job, std::string_view text) {
  WriteText(text);
  EndFileLine(job);
}

void ShowSize(const CryptJob& job, uint32_t size, std::string_view counter) {
  std::string display = "[";
  display += RightAligned(FormatThousands(size), 13);
  display += " Bytes ]  ";
  display += counter;
  WriteText(display);
  Con().GotoXY(job.Sx + 1, job.Sy);
}

bool RunCycles(CryptJob& job, CipherPass& pass, uint32_t size, StatusLine& bar) {
  const uint32_t n = WorkBuffers.Count;
  const uint64_t cycleBytes = uint64_t{n} * BufferSize;
  const uint64_t cycles = size / cycleBytes;
  const uint32_t m = static_cast<uint32_t>(size % cycleBytes);
  int64_t done = 0;
  for (uint64_t c = 0; c < cycles; ++c) {
    if (BreakPending()) return false;
    for (uint32_t i = 0; i < n; ++i) {
      job.Errors += FileRead(job.Source, WorkBuffers.Buffer[i], BufferSize);
      done += BufferSize;
      bar.Advance(done);
    }
    for (uint32_t i = 0; i < n; ++i) {
      pass.Checksum ^= ProcessBuffer(pass, WorkBuffers.Buffer[i], BufferSize);
    }
    for (uint32_t i = 0; i < n; ++i) {
      job.Errors += FileWrite(job.Temp, WorkBuffers.Buffer[i], BufferSize);
    }
  }
  if (m != 0) RunLastCycle(job, pass, m / BufferSize, m % BufferSize);
  return true;
}

void SecureTemp(CryptJob& job) {
  // A file system without Unix permissions may refuse them; the result
  // then keeps the temporary file's owner-only bits, which exposes nothing.
  FileCopyPermissions(job.Source, job.Temp);
  job.Errors += FileSync(job.Temp);
  job.Errors += FileSyncDirectoryOf(job.TempPath.c_str());
}

uint16_t CloseBoth(CryptJob& job) {
  const uint16_t sourceFailed = FileClose(job.Source);
  const uint16_t tempFailed = FileClose(job.Temp);
  job.Source = job.Temp = -1;
  return sourceFailed | tempFailed;
}

FileResult CloseRefused(CryptJob& job, bool toStatus, bool newLine) {
  const uint16_t failed = FileClose(job.Source);
  job.Source = -1;
  if (failed == 0) return Failed;
  if (toStatus) Con().GotoXY(job.Sx, job.Sy);
  if (newLine) WriteText("\r\n");
  WriteLine("kann Originaldatei nicht schließen.");
  return Fatal;
}

FileResult BreakPath(CryptJob& job) {
  WriteText("\r\n");
  WriteLine();
  switch (AbandonTemp(job)) {
    case CloseFailed:
      WriteLine("Dateien konnten nicht geschlossen werden.");
      return Fatal;
    case TempNotDeleted:
      WriteLine("kann Temporärdatei nicht löschen.");
      return Fatal;
    case TempRemoved:
      break;
  }
  return Aborted;
}

AbandonOutcome AbandonTemp(CryptJob& job) {
  if (CloseBoth(job) != 0) return CloseFailed;
  if (FileDelete(job.TempPath.c_str()) != 0) return TempNotDeleted;
  return TempRemoved;
}

ReplaceOutcome ReplaceSource(CryptJob& job) {
  if (RunSettings.TargetDirGiven == 0 || RunSettings.KeepSources == 0) {
    const bool wiping = RunSettings.WipeSource == 1;
    if (wiping) {
      Con().GotoXY(job.Sx + 1, job.Sy);
      if (!WipeFile(job.SourcePath)) return WipeIncomplete;
    }
    if (FileDelete(job.SourcePath.c_str()) != 0) {
      if (wiping) return WipedNotDeleted;
      return FileDelete(job.TempPath.c_str()) == 0 ? SourceNotDeleted : TempDenied;
    }
  }
  if (FileRename(job.TempPath.c_str(), job.FinalPath.c_str()) != 0) return NotRenamed;
  // The result is complete under one name or the other whatever happens
  // now; the flush only makes the final name last.
  FileSyncDirectoryOf(job.FinalPath.c_str());
  return Replaced;
}

void TellDataPlace(const CryptJob& job, std::string_view whatData) {
  WriteLine("Die " + std::string(whatData) + " Daten stehen in " + Shown(job.TempPath) + ".");
}
