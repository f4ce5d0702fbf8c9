#include "ops/decrypt_file.h"

#include "fs/file_primitives.h"
#include "ops/crypt_job.h"
#include "format/file_header.h"
#include "ui/status_line.h"
#include "ops/wipe_file.h"
#include "app/run_settings.h"
#include "platform/console.h"

namespace {

constexpr uint8_t DecryptBarChar = 177;  // medium shade

// Recognises the source and reads its whole header; the file then stands
// at the start of the body. NotEncrypted for a file shorter than 23 bytes.
HeaderKind ReadHeader(CryptJob& job, FileHeader& fields) {
  uint8_t bytes[CurrentHeaderSize] = {};
  const bool whole = FileRead(job.Source, bytes, OldHeaderSize) == 0;
  const HeaderKind kind = RecognizeHeader(bytes, whole ? OldHeaderSize : 0);
  if (kind == EncryptedCurrent) {
    // A file too short for these 31 bytes cannot hold its claimed body
    // either: ClaimFits rejects it.
    FileSeek(job.Source, SeekFromStart, 0);
    FileRead(job.Source, bytes, CurrentHeaderSize);
  }
  fields = DecodeHeader(bytes, kind == EncryptedCurrent ? CurrentHeaderSize : OldHeaderSize);
  return kind;
}

FileResult RejectionPath(CryptJob& job, bool checksumDiffers) {
  Con().GotoXY(job.Sx, job.Sy);
  WriteText(checksumDiffers ? "PRÜFSUMMENFEHLER - falsches Passwort ?"
                            : "I/O FEHLER AUFGETRETEN.       ");
  EndFileLine(job);
  switch (AbandonTemp(job)) {
    case CloseFailed:
      WriteText("\r\n");
      WriteLine("restoring files failed.");
      return Fatal;
    case TempNotDeleted:
      WriteText("\r\n");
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
  if (outcome != NotRenamed) Con().GotoXY(job.Sx, job.Sy);
  WriteText("\r\n");
  switch (outcome) {
    case SourceNotDeleted:
      WriteLine("Kann verschlüsselte Datei nicht löschen.!");
      return Failed;
    case TempDenied:
      WriteLine("Zugriff auf Temporärdatei verweigert.");
      return Fatal;
    case WipeIncomplete:
      WriteLine("Kann verschlüsselte Datei nicht überschreiben.");
      break;
    case WipedNotDeleted:
      WriteLine("Kann verschlüsselte Datei nicht löschen.!");
      break;
    case NotRenamed:
      WriteLine("Kann Temporärdatei nicht umbenennen.");
      break;
    case Replaced:
      break;
  }
  TellDataPlace(job, "entschlüsselten");
  return Fatal;
}

// Whether a file of length bytes holds the body its header claims. A claim
// beyond the file (cut short, or damaged) would write up to 2 GiB into
// VK.TMP before the reads' failures reject it; no source this program
// writes reaches 2^31 bytes either.
bool ClaimFits(const FileHeader& fields, std::size_t bodyStart, uint64_t length) {
  return fields.SourceSize <= LargestSourceSize &&
         bodyStart + BodyLength(fields.SourceSize) <= length;
}

// From the size display on: the temporary file exists and is empty.
FileResult DecryptBody(CryptJob& job, const FileHeader& fields, bool old,
                       std::string_view counter) {
  const std::size_t bodyStart = old ? OldHeaderSize : CurrentHeaderSize;
  const uint64_t length = FileSeek(job.Source, SeekFromEnd, 0);
  FileSeek(job.Source, SeekFromStart, static_cast<int64_t>(bodyStart));
  if (!ClaimFits(fields, bodyStart, length)) {
    ++job.Errors;
    return RejectionPath(job, false);
  }
  ShowSize(job, fields.SourceSize, counter);
  StatusLine bar(FileBarWidth, DecryptBarChar, fields.SourceSize);
  CipherPass pass{old, true, fields.InitRight, fields.InitLeft};
  if (!RunCycles(job, pass, fields.SourceSize, bar)) return BreakPath(job);
  if (RunSettings.KeepDateTime == 1) job.Errors += FileCopyDateTime(job.Source, job.Temp);
  // An encrypted file that grew or shrank meanwhile is no longer the file
  // that was read: deleting it could lose what was added to it.
  if (FileSeek(job.Source, SeekFromEnd, 0) != length) ++job.Errors;
  if (RunSettings.IgnoreChecksums == 1) pass.Checksum = fields.Checksum;
  // As in encryption: the file read must still be the one of that name.
  job.Errors += FileStillNamed(job.Source, job.SourcePath.c_str());
  const bool checksumDiffers = pass.Checksum != fields.Checksum;
  if (job.Errors == 0 && !checksumDiffers) SecureTemp(job);
  if (job.Errors != 0 || checksumDiffers) return RejectionPath(job, checksumDiffers);
  bar.Fill();
  if (CloseBoth(job) != 0) {
    WriteText("\r\n");
    WriteLine("Dateien konnten nicht geschlossen werden.");
    return Fatal;
  }
  return Finish(job);
}

}  // namespace

FileResult DecryptFile(std::string_view name, std::string_view dir, std::string_view counter) {
  if (RunSettings.ConfirmEach == 1 && !ConfirmFile("Entschlüssele ", name)) return Declined;
  CryptJob job = MakeJob(name, dir);
  StartFileLine(job, "entschlüssele", name);
  if (RunSettings.TargetDirGiven == 1 && FileExists(job.FinalPath)) {
    Notice(job, "Datei existiert bereits.");
    return Failed;
  }
  if (FileOpen(job.SourcePath.c_str(), FileModeRead, job.Source) != 0) {
    Notice(job, "  kann Originaldatei nicht öffnen.");
    return Failed;
  }
  FileHeader fields;
  const HeaderKind kind = ReadHeader(job, fields);
  if (kind == NotEncrypted) {
    Notice(job, "  Datei nicht verschlüsselt.     ");
    return CloseRefused(job, true, true);
  }
  if (FileOpen(job.TempPath.c_str(), FileModeCreate, job.Temp) != 0) {
    Notice(job, "kann Temporärdatei nicht öffnen.");
    return CloseRefused(job, false, true);
  }
  return DecryptBody(job, fields, kind == EncryptedOld, counter);
}
