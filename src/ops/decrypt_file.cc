// Decrypting one file: the header, the body with its checksum, and the
// replacement of the source.
#include "format/file_header.h"
#include "ops/crypt_file.h"
#include "ops/crypt_job.h"
#include "platform/system_random.h"

namespace {

// Recognises the source and reads its whole header; the file then stands
// at the start of the body. NotEncrypted for a file shorter than 23 bytes.
HeaderKind ReadHeader(CryptJob& job, FileHeader& fields) {
  uint8_t bytes[CurrentHeaderSize] = {};
  std::size_t got;
  const bool whole = job.Fs().Read(job.Source.Handle(), bytes, OldHeaderSize, got) == 0;
  const HeaderKind kind = RecognizeHeader(bytes, whole ? OldHeaderSize : 0);
  if (kind == EncryptedCurrent) {
    // A file too short for these 31 bytes cannot hold its claimed body
    // either: ClaimFits rejects it.
    uint64_t start;
    job.CountError(job.Fs().Seek(job.Source.Handle(), SeekFrom::Start, 0, start));
    (void)job.Fs().Read(job.Source.Handle(), bytes, CurrentHeaderSize, got);
  }
  fields = DecodeHeader(bytes, kind == EncryptedCurrent ? CurrentHeaderSize : OldHeaderSize);
  return kind;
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
CryptOutcome DecryptBody(CryptJob& job, const FileHeader& fields, bool old) {
  const std::size_t bodyStart = old ? OldHeaderSize : CurrentHeaderSize;
  uint64_t position;
  job.CountError(job.Fs().Seek(job.Source.Handle(), SeekFrom::Start,
                               static_cast<int64_t>(bodyStart), position));
  if (job.Errors != 0 || !ClaimFits(fields, bodyStart, job.Opened.Size)) {
    ++job.Errors;
    return Abandon(job, CryptStep::IoError);
  }
  job.Progress.BodyStarts(fields.SourceSize);
  CipherPass pass{old, true, fields.InitRight, fields.InitLeft};
  // Keyed anew for each file, so that no body can be made to look blind.
  if (old) SystemRandomBytes(&pass.BlockKey, sizeof pass.BlockKey);
  if (!RunCycles(job, pass, fields.SourceSize)) return Abandon(job, CryptStep::Break);
  const CryptSettings& settings = job.Context.Settings;
  if (settings.KeepDateTime)
    job.CountError(job.Fs().CopyTimes(job.Source.Handle(), job.Temp.Handle()));
  if (settings.IgnoreChecksums) pass.Checksum = fields.Checksum;
  // Every block of the body an even number of times: the checksum would
  // pass under any password, so it proves nothing about this one.
  const bool blind =
      old && fields.SourceSize != 0 && pass.BlockHash == 0 && !settings.IgnoreChecksums;
  CryptStep verdict = CryptStep::Done;
  if (pass.Checksum != fields.Checksum) {
    verdict = CryptStep::ChecksumDiffers;
  } else if (blind && SourceRemoved(settings)) {
    verdict = CryptStep::ChecksumBlind;
  }
  CryptOutcome outcome = CompleteResult(job, verdict);
  outcome.PasswordUnchecked = blind && outcome.Step == CryptStep::Done;
  return outcome;
}

}  // namespace

CryptOutcome DecryptFile(const CryptContext& context, const FilePlace& place,
                         CryptProgress& progress) {
  CryptJob job{context, place, progress};
  if (context.Settings.ToTargetDir && FinalNameTaken(job)) return {CryptStep::TargetExists};
  if (const CryptStep opened = OpenSource(job, false); opened != CryptStep::Done)
    return Refuse(job, opened);
  FileHeader fields;
  const HeaderKind kind = ReadHeader(job, fields);
  if (kind == NotEncrypted) return Refuse(job, CryptStep::WrongKind);
  // Bytes after the body would go with the source; a copy keeps them.
  const uint64_t end =
      (kind == EncryptedOld ? OldHeaderSize : CurrentHeaderSize) + BodyLength(fields.SourceSize);
  if (SourceRemoved(context.Settings) && fields.SourceSize <= LargestSourceSize &&
      job.Opened.Size > end) {
    CryptOutcome outcome = Refuse(job, CryptStep::TrailingBytes);
    outcome.TrailingBytes = job.Opened.Size - end;
    return outcome;
  }
  if (!CreateTemp(job)) return Refuse(job, CryptStep::TempNotOpened);
  return DecryptBody(job, fields, kind == EncryptedOld);
}
