// Decrypting one file: the header, the body with its checksum, and the
// replacement of the source.
#include <algorithm>

#include "format/file_header.h"
#include "ops/crypt_body.h"
#include "ops/crypt_file.h"
#include "ops/crypt_job.h"
#include "ops/header_reader.h"
#include "platform/system_random.h"

namespace {

// A file cut short gives what it still holds only where nothing is lost
// by it: with /c (no checksum could pass) into a target directory, the
// source kept.
bool PartialAllowed(const CryptSettings& settings) {
  return settings.IgnoreChecksums && settings.TargetDirGiven && settings.KeepSources;
}

// The plaintext bytes of the whole blocks a body cut short still holds.
uint32_t WholeBlocks(const HeaderRead& header, uint64_t length) {
  const uint64_t there = length > header.BodyStart() ? length - header.BodyStart() : 0;
  return static_cast<uint32_t>(std::min<uint64_t>(there / 8 * 8, header.Fields.SourceSize));
}

// From the size display on: the temporary file exists and is empty, the
// source stands at the start of the body; size bytes of it are decrypted.
// A damaged claim would write up to 2 GiB into VK.TMP before the reads'
// failures reject it.
std::optional<CryptOutcome> DecryptBody(CryptJob& job, const HeaderRead& header, bool damaged,
                                        uint32_t size) {
  const FileHeader& fields = header.Fields;
  const bool old = header.Kind == HeaderKind::Old;
  if (damaged) {
    job.Count({IoFile::Source, IoCause::Damaged});
    return Abandon(job, CryptStep::IoError);
  }
  job.Progress.BodyStarts(size);
  // Keyed anew for each file, so that no body can be made to look blind.
  HashKey key;
  SystemRandomBytes(&key, sizeof key);
  const CryptBody body =
      RunCryptBody(job, old ? BufferMode::EcbDecrypt : BufferMode::CbcDecrypt, fields.InitRight,
                   fields.InitLeft, size, 0, {&key, true, false});
  if (body.Stop == BodyStop::Break) return Abandon(job, CryptStep::Break);
  if (body.Stop == BodyStop::SinkStopped) return Abandon(job, body.Abandoned);
  const CryptSettings& settings = job.Context.Settings;
  if (settings.KeepDateTime)
    job.CountError(job.Fs().CopyTimes(job.Source.Handle(), job.Temp.Handle()), IoFile::Temp,
                   IoCause::CopyMetadata);
  const uint32_t checksum = settings.IgnoreChecksums ? fields.Checksum : body.Pass.Checksum;
  // Every ciphertext block of the body an even number of times: their
  // deciphered words cancel in the checksum, and what is left (in the
  // current format, the chaining words) does not depend on the key, so
  // the checksum would pass under any password.
  const bool blind = size != 0 && body.Pass.BlockMixes == 0 && !settings.IgnoreChecksums;
  CryptStep verdict = CryptStep::Done;
  if (checksum != fields.Checksum) {
    verdict = CryptStep::ChecksumDiffers;
  } else if (blind && SourceRemoved(settings)) {
    verdict = CryptStep::ChecksumBlind;
  }
  job.Notes.PasswordUnchecked = blind;
  return SecureResult(job, verdict);
}

// Fewer than 1024 bytes after the body that are all 0x1A (the DOS end of
// file) or all 0: what an XMODEM transfer or a DOS copy pads a file with.
// Their byte, or -1 for anything else, or the failed read; the file still
// stands at the body.
Expected<int> TransferPadding(CryptJob& job, uint64_t end, uint64_t count) {
  constexpr uint64_t Limit = 1024;
  uint8_t bytes[Limit];
  std::size_t got = 0;
  if (count >= Limit) return -1;
  if (const FsError error = job.Fs().ReadAt(job.Source.Handle(), bytes, count, end, got);
      error != FsError::None)
    return IoFailure{IoFile::Source, IoCause::Read, error};
  if (got != count) return -1;
  const uint8_t first = bytes[0];
  if (first != 0x1A && first != 0) return -1;
  return std::all_of(bytes, bytes + count, [&](uint8_t b) { return b == first; }) ? first : -1;
}

}  // namespace

std::optional<CryptOutcome> DecryptUntilNamed(CryptJob& job) {
  const CryptSettings& settings = job.Context.Settings;
  if (settings.TargetDirGiven && FinalNameTaken(job)) return CryptOutcome{CryptStep::TargetExists};
  if (const CryptStep opened = OpenSource(job, false); opened != CryptStep::Done)
    return Refuse(job, opened);
  const Expected<HeaderRead> read = ReadHeader(job.Fs(), job.Source.Handle());
  if (!read.HasValue()) return RefuseUnread(job, read.Failure());
  const HeaderRead& header = read.Value();
  if (header.Kind == HeaderKind::NotEncrypted) return Refuse(job, CryptStep::WrongKind);
  // A file cut short (a transfer broken off) is said to be, not read as a failing disk.
  const BodyFit fit = FitOf(header, job.Opened.Size);
  const uint64_t missing = fit.Missing;
  if (missing != 0 && !PartialAllowed(settings)) {
    CryptOutcome outcome = Refuse(job, CryptStep::Truncated);
    outcome.MissingBytes = missing;
    return outcome;
  }
  // Bytes after the body would go with the source; a copy keeps them.
  // Transfer padding is no data: it is left out.
  int padding = -1;
  if (SourceRemoved(settings) && fit.Trailing != 0) {
    const Expected<int> read = TransferPadding(job, fit.End, fit.Trailing);
    if (!read.HasValue()) return RefuseUnread(job, read.Failure());
    padding = read.Value();
    if (padding < 0) {
      CryptOutcome outcome = Refuse(job, CryptStep::TrailingBytes);
      outcome.TrailingBytes = fit.Trailing;
      return outcome;
    }
  }
  if (const CryptStep step = CreateTemp(job); step != CryptStep::Done) return Refuse(job, step);
  const uint32_t size =
      missing != 0 ? WholeBlocks(header, job.Opened.Size) : header.Fields.SourceSize;
  job.Notes.MissingBytes = missing;
  job.Notes.PartialBytes = missing != 0 ? size : 0;
  if (padding >= 0) {
    job.Notes.PaddingDropped = fit.Trailing;
    job.Notes.PaddingByte = static_cast<uint8_t>(padding);
  }
  return DecryptBody(job, header, fit.Damaged, size);
}

CryptOutcome DecryptFile(const CryptContext& context, const FilePlace& place,
                         CryptProgress& progress) {
  CryptJob job{context, place, progress};
  if (std::optional<CryptOutcome> ended = DecryptUntilNamed(job)) return *ended;
  return NameResult(job);
}
