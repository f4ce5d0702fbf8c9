// Encrypting one file: the status test, the header with a fresh chaining
// block, the body, and the replacement of the source.
#include "format/file_header.h"
#include "ops/crypt_body.h"
#include "ops/crypt_file.h"
#include "ops/crypt_job.h"
#include "ops/header_reader.h"
#include "platform/random_source.h"

namespace {

// From the size display on: the temporary file exists and is empty.
std::optional<CryptOutcome> EncryptBody(CryptJob& job, uint32_t size) {
  const bool old = job.Context.Settings.OldFormat;
  job.Progress.BodyStarts(size);
  const std::size_t headerSize = old ? OldHeaderSize : CurrentHeaderSize;
  uint8_t header[CurrentHeaderSize] = {};
  const InitVectorRecord drawn = DrawInitVector();
  // The body after the room of the header, which follows with the checksum.
  const CryptBody body = RunCryptBody(job, old ? BufferMode::EcbEncrypt : BufferMode::CbcEncrypt,
                                      drawn.Right, drawn.Left, size, headerSize);
  if (body.Stop == BodyStop::Break) return Abandon(job, CryptStep::Break);
  if (body.Stop == BodyStop::SinkStopped) return Abandon(job, body.Abandoned);
  const FileHeader fields{size, body.Pass.Checksum, old ? OldFormatVersion : CurrentFormatVersion,
                          drawn.Right, drawn.Left};
  EncodeHeader(fields, old, header);
  job.CountError(job.Fs().WriteAt(job.Temp.Handle(), header, headerSize, 0), IoFile::Temp,
                 IoCause::Write);
  if (job.Context.Settings.KeepDateTime)
    job.CountError(job.Fs().CopyTimes(job.Source.Handle(), job.Temp.Handle()), IoFile::Temp,
                   IoCause::CopyMetadata);
  return SecureResult(job);
}

}  // namespace

std::optional<CryptOutcome> EncryptUntilNamed(CryptJob& job) {
  const CryptSettings& settings = job.Context.Settings;
  if (settings.TargetDirGiven && FinalNameTaken(job)) return CryptOutcome{CryptStep::TargetExists};
  if (const CryptStep opened = OpenSource(job, true); opened != CryptStep::Done)
    return Refuse(job, opened);
  // The status test; a source too short for a header is plain.
  if (!settings.SkipStatusCheck) {
    const Expected<HeaderKind> kind = RecognizeFile(job.Fs(), job.Source.Handle());
    if (!kind.HasValue()) return RefuseUnread(job, kind.Failure());
    if (kind.Value() != HeaderKind::NotEncrypted) return Refuse(job, CryptStep::WrongKind);
  }
  // The length the handle showed at the open; a change since shows at the
  // end of the body, where the source is compared with it.
  const uint64_t size = job.Opened.Size;
  if (size > LargestSourceSize) return Refuse(job, CryptStep::TooLarge);
  if (const CryptStep step = CreateTemp(job); step != CryptStep::Done) return Refuse(job, step);
  return EncryptBody(job, static_cast<uint32_t>(size));
}

CryptOutcome EncryptFile(const CryptContext& context, const FilePlace& place,
                         CryptProgress& progress) {
  CryptJob job{context, place, progress};
  if (std::optional<CryptOutcome> ended = EncryptUntilNamed(job)) return *ended;
  return NameResult(job);
}
