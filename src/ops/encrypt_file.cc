#include "ops/encrypt_file.h"

#include "fs/file_primitives.h"
#include "platform/random_source.h"
#include "ops/crypt_job.h"
#include "format/file_header.h"
#include "ui/status_line.h"
#include "ops/wipe_file.h"
#include "app/run_settings.h"
#include "platform/console.h"

namespace {

constexpr uint8_t EncryptBarChar = 176;  // light shade

// The status test of the source; a source too short for a header is plain.
bool SourceIsEncrypted(CryptJob& job) {
  uint8_t bytes[OldHeaderSize] = {};
  const bool whole = FileRead(job.Source, bytes, OldHeaderSize) == 0;
  FileSeek(job.Source, SeekFromStart, 0);
  return RecognizeHeader(bytes, whole ? OldHeaderSize : 0) != NotEncrypted;
}

FileResult IoErrorPath(CryptJob& job) {
  Con().GotoXY(job.Sx, job.Sy);
  WriteLine("I/O FEHLER AUFGETRETEN.        ");
  EndFileLine(job);
  switch (AbandonTemp(job)) {
    case CloseFailed:
      Con().GotoXY(job.Sx, job.Sy);
      WriteText("\r\n");
      WriteLine("Wiederherstelltung missglückt.");
      return Fatal;
    case TempNotDeleted:
      WriteLine("kann Temporärdatei nicht löschen.");
      return Fatal;
    case TempRemoved:
      break;
  }
  return Failed;
}

FileResult Finish(CryptJob& job) {
  const ReplaceOutcome outcome = ReplaceSource(job);
  if (outcome == Replaced) {
    EndFileLine(job);
    return Succeeded;
  }
  Con().GotoXY(job.Sx, job.Sy);
  switch (outcome) {
    case SourceNotDeleted:
      WriteLine("Kann Originaldatei nicht löschen.");
      return Failed;
    case TempDenied:
      WriteLine("Zugriff auf Temporärdatei verweigert.");
      return Fatal;
    case WipeIncomplete:
      WriteLine("Kann Originaldatei nicht überschreiben.");
      break;
    case WipedNotDeleted:
      WriteLine("Kann Originaldatei nicht löschen.");
      break;
    case NotRenamed:
      WriteLine("Kann Temporärdatei nicht umbenennen.");
      WriteLine("Bitte versuchen Sie ihre Originaldatei mittels UNDELETE wiederherzustellen.");
      break;
    case Replaced:
      break;
  }
  TellDataPlace(job, "verschlüsselten");
  return Fatal;
}

// From the size display on: the temporary file exists and is empty.
FileResult EncryptBody(CryptJob& job, uint32_t size, std::string_view counter) {
  ShowSize(job, size, counter);
  StatusLine bar(FileBarWidth, EncryptBarChar, size);
  const bool old = RunSettings.OldFormat == 1;
  const std::size_t headerSize = old ? OldHeaderSize : CurrentHeaderSize;
  uint8_t header[CurrentHeaderSize] = {};
  job.Errors += FileWrite(job.Temp, header, headerSize);
  const InitVectorRecord drawn = DrawInitVector();
  CipherPass pass{old, false, drawn.Right, drawn.Left};
  if (!RunCycles(job, pass, size, bar)) return BreakPath(job);
  const FileHeader fields{size, pass.Checksum, old ? OldFormatVersion : CurrentFormatVersion,
                          drawn.Right, drawn.Left};
  EncodeHeader(fields, old, header);
  FileSeek(job.Temp, SeekFromStart, 0);
  job.Errors += FileWrite(job.Temp, header, headerSize);
  if (RunSettings.KeepDateTime == 1) job.Errors += FileCopyDateTime(job.Source, job.Temp);
  // A source that grew or shrank while it was read gave a result that is
  // not the file as it now stands: it must not replace it.
  if (FileSeek(job.Source, SeekFromEnd, 0) != size) ++job.Errors;
  // Another run may have replaced the source by its own result meanwhile,
  // after wiping the file read here: this result must replace nothing.
  job.Errors += FileStillNamed(job.Source, job.SourcePath.c_str());
  if (job.Errors == 0) SecureTemp(job);
  if (job.Errors != 0) return IoErrorPath(job);
  bar.Fill();
  if (CloseBoth(job) != 0) {
    Con().GotoXY(job.Sx, job.Sy);
    WriteLine("Dateien konnten nicht geschlossen werden.");
    return Fatal;
  }
  return Finish(job);
}

}  // namespace

FileResult EncryptFile(std::string_view name, std::string_view dir, std::string_view counter) {
  if (RunSettings.ConfirmEach == 1 && !ConfirmFile("Verschlüssele ", name)) return Declined;
  CryptJob job = MakeJob(name, dir);
  StartFileLine(job, "verschlüssele", name);
  if (RunSettings.TargetDirGiven == 1 && FileExists(job.FinalPath)) {
    Notice(job, "Datei existiert bereits.");
    return Failed;
  }
  if (FileOpen(job.SourcePath.c_str(), FileModeRead, job.Source) != 0) {
    Notice(job, "  kann Originaldatei nicht öffnen.");
    return Failed;
  }
  if (RunSettings.SkipStatusCheck == 0 && SourceIsEncrypted(job)) {
    Notice(job, "  Datei ist bereits verschlüsselt.");
    return CloseRefused(job, true, false);
  }
  const uint64_t size = FileSeek(job.Source, SeekFromEnd, 0);
  FileSeek(job.Source, SeekFromStart, 0);
  if (size > LargestSourceSize) {
    Notice(job, "  Datei ist zu groß (höchstens 2.147.483.647 Bytes).");
    return CloseRefused(job, false, true);
  }
  if (FileOpen(job.TempPath.c_str(), FileModeCreate, job.Temp) != 0) {
    Notice(job, "kann Temporärdatei nicht öffnen.");
    return CloseRefused(job, false, true);
  }
  return EncryptBody(job, static_cast<uint32_t>(size), counter);
}
