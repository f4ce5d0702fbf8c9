// The check pass keeps a keyed hash of each work buffer's ciphertext (8
// bytes per 65024, a few hundred KiB for the largest file), so that the
// output pass can refuse bytes that changed since they were checked
// without holding the file in memory. The workers take it as they
// decipher each buffer; --test keeps none.
#include "ops/verify_file.h"

#include <algorithm>
#include <vector>

#include "cipher/block_hash.h"
#include "format/file_header.h"
#include "fs/file.h"
#include "ops/body_pipeline.h"
#include "ops/header_reader.h"
#include "ops/source_watch.h"
#include "platform/system_random.h"

namespace {

struct Reading {
  const CryptContext& Context;
  CryptProgress& Progress;
  FileHandle Source = NoHandle;
  FileInfo Info;  // of the open source
  HeaderRead Header;
  uint64_t Body = 0;  // bytes of ciphertext: the size raised to whole blocks
  HashKey Key;
  std::vector<uint64_t> Hashes;  // with a sink: one per buffer of the body, in order
  int Passes = 1;                // over which the progress is spread
  IoFailure Failure = {};        // what an IoError hit

  // An IoError, with what it hit.
  VerifyStep Failed(const IoFailure& failure) {
    Failure = failure;
    return VerifyStep::IoError;
  }

  FileSystem& Fs() const { return Context.Fs; }
};

// The header and the body's place.
VerifyStep ReadBody(Reading& reading, VerifyOutcome& out) {
  const Expected<HeaderRead> header = ReadHeader(reading.Fs(), reading.Source);
  if (!header.HasValue()) return reading.Failed(header.Failure());
  reading.Header = header.Value();
  if (reading.Header.Kind == HeaderKind::NotEncrypted) return VerifyStep::WrongKind;
  // A file cut short is found before any decryption.
  const BodyFit fit = FitOf(reading.Header, reading.Info.Size);
  out.MissingBytes = fit.Missing;
  if (out.MissingBytes != 0) return VerifyStep::Truncated;
  if (fit.Damaged) return reading.Failed({IoFile::Source, IoCause::Damaged});
  reading.Body = BodyLength(reading.Header.Fields.SourceSize);
  out.SourceSize = reading.Header.Fields.SourceSize;
  out.TrailingBytes = fit.Trailing;
  return VerifyStep::Passed;
}

// One pass over the body, its progress the pass's share of the bar.
BodyEnd RunPass(Reading& reading, int pass, bool keepHashes, BodySink& sink) {
  BodyRun run;
  run.Mode =
      reading.Header.Kind == HeaderKind::Old ? BufferMode::EcbDecrypt : BufferMode::CbcDecrypt;
  run.ChainRight = reading.Header.Fields.InitRight;
  run.ChainLeft = reading.Header.Fields.InitLeft;
  run.ReadBytes = reading.Body;
  run.SinkBytes = reading.Header.Fields.SourceSize;
  run.Hashes = {&reading.Key, pass == 1, keepHashes};
  run.ReadFailureStops = true;
  run.ReadOnWorkers = true;
  run.BodyOffset = reading.Header.BodyStart();
  run.EveryPiece = true;
  run.InAnyOrder = pass == 1;
  run.ProgressBase = static_cast<int64_t>((pass - 1) * reading.Body);
  run.ProgressShare = reading.Passes;
  return RunBody(reading.Context, reading.Source, run, reading.Progress, sink);
}

// The check pass, its pieces in any order: keeps each buffer's hash in
// its place when an output pass follows (one per piece, made beforehand).
class HashSink : public BodySink {
 public:
  explicit HashSink(std::vector<uint64_t>& hashes) : hashes_(hashes) {}
  bool Take(uint64_t piece, const uint8_t*, std::size_t, uint64_t hash) override {
    if (piece < hashes_.size()) hashes_[piece] = hash;
    return true;
  }

 private:
  std::vector<uint64_t>& hashes_;
};

// The whole body decrypted in memory, its checksum compared.
VerifyStep CheckPass(Reading& reading, bool keepHashes) {
  HashSink sink(reading.Hashes);
  const BodyEnd end = RunPass(reading, 1, keepHashes, sink);
  if (end.Stop == BodyStop::Break) return VerifyStep::Break;
  if (end.Stop != BodyStop::Complete)
    return reading.Failed({IoFile::Source, IoCause::Read, end.ReadError});
  if (end.Pass.Checksum != reading.Header.Fields.Checksum) return VerifyStep::ChecksumDiffers;
  // Every ciphertext block an even number of times: the checksum no longer
  // depends on the key (see DecryptFile), so it passes any password.
  if (reading.Body != 0 && end.Pass.BlockMixes == 0) return VerifyStep::ChecksumBlind;
  return VerifyStep::Passed;
}

// The output pass: a buffer goes out only when its hash is the one the
// check pass kept, and the buffers before it went first.
class CheckedSink : public BodySink {
 public:
  CheckedSink(const Reading& reading, OutputSink& sink, VerifyOutcome& out)
      : reading_(reading), sink_(sink), out_(out) {}
  bool Take(uint64_t piece, const uint8_t* bytes, std::size_t length, uint64_t hash) override {
    if (piece >= reading_.Hashes.size() || hash != reading_.Hashes[piece]) {
      changed_ = true;
      return false;
    }
    out_.OutputError = sink_.Write(bytes, length);
    if (out_.OutputError != FsError::None) return false;
    out_.BytesWritten += length;
    return true;
  }
  bool Changed() const { return changed_; }

 private:
  const Reading& reading_;
  OutputSink& sink_;
  VerifyOutcome& out_;
  bool changed_ = false;
};

VerifyStep OutputPass(Reading& reading, OutputSink& sink, VerifyOutcome& out) {
  out.OutputError = sink.Begins(reading.Header.Fields.SourceSize);
  if (out.OutputError != FsError::None) return VerifyStep::OutputFailed;
  CheckedSink checked(reading, sink, out);
  const BodyEnd end = RunPass(reading, 2, true, checked);
  switch (end.Stop) {
    case BodyStop::Complete:
      return VerifyStep::Passed;
    case BodyStop::Break:
      return VerifyStep::Break;
    case BodyStop::ReadFailed:
      return VerifyStep::Changed;
    case BodyStop::SinkStopped:
      break;
  }
  return checked.Changed() ? VerifyStep::Changed : VerifyStep::OutputFailed;
}

// Whether the file is still as the open found it; Passed when it is.
VerifyStep StillAsOpened(Reading& reading, SourceWatch& watch) {
  const IoCause found = VerdictOf(Look(reading.Fs(), watch)).Failure;
  if (found == IoCause::None) return VerifyStep::Passed;
  // A file changed, or replaced (never: it is watched without a name), is cut off.
  return found == IoCause::Unreadable ? reading.Failed({IoFile::Source, found})
                                      : VerifyStep::Changed;
}

// A file that is not encrypted, read once as it is into the sink, in the
// size the open showed (the size its entry was given). Each buffer goes
// out only while the file's size and times are still those of the open:
// a file cut short, grown, written or touched is cut off before the first
// buffer read after the change, so no entry is ever whole for it.
VerifyStep PlainPass(Reading& reading, OutputSink& sink, VerifyOutcome& out) {
  out.AsIs = true;
  out.OutputError = sink.Begins(reading.Info.Size);
  if (out.OutputError != FsError::None) return VerifyStep::OutputFailed;
  SourceWatch watch{reading.Source, CurrentDirectory, {}, LeaseKind::None, reading.Info};
  uint8_t* buffer = reading.Context.Buffers.Buffer[0];
  for (uint64_t at = 0; at < reading.Info.Size; at += BufferSize) {
    if (reading.Progress.BreakRequested()) return VerifyStep::Break;
    const auto length =
        static_cast<std::size_t>(std::min<uint64_t>(BufferSize, reading.Info.Size - at));
    std::size_t got = 0;
    if (const FsError error = reading.Fs().ReadAt(reading.Source, buffer, length, at, got);
        error != FsError::None)
      return reading.Failed({IoFile::Source, IoCause::Read, error});
    if (got < length) return VerifyStep::Changed;
    if (const VerifyStep step = StillAsOpened(reading, watch); step != VerifyStep::Passed)
      return step;
    out.OutputError = sink.Write(buffer, length);
    if (out.OutputError != FsError::None) return VerifyStep::OutputFailed;
    out.BytesWritten += length;
  }
  // An empty file has no buffer to look after.
  return reading.Info.Size == 0 ? StillAsOpened(reading, watch) : VerifyStep::Passed;
}

// The step a file ends with where the sink will not take it; Passed where it does.
VerifyStep SinkVerdict(SinkTakes takes) {
  switch (takes) {
    case SinkTakes::Takes:
      break;
    case SinkTakes::IsOutput:
      return VerifyStep::OutputIsSource;
    case SinkTakes::HasIt:
      return VerifyStep::AlreadyOut;
    case SinkTakes::HasOther:
      return VerifyStep::PlaceTaken;
  }
  return VerifyStep::Passed;
}

VerifyStep Verify(Reading& reading, OutputSink* sink, VerifyOutcome& out) {
  if (const FsError error = reading.Fs().Stat(reading.Source, reading.Info); error != FsError::None)
    return reading.Failed({IoFile::Source, IoCause::Unreadable, error});
  // Asked before a byte is read: plaintext appended to its own ciphertext
  // (vk d --stdout f >> f) would put the secret beside it, and a check of
  // a growing file proves nothing.
  VerifyStep step = sink != nullptr ? SinkVerdict(sink->Opened(reading.Info)) : VerifyStep::Passed;
  if (step != VerifyStep::Passed) return step;
  step = ReadBody(reading, out);
  // Only an ordinary file has the size its entry is given.
  if (step == VerifyStep::WrongKind && sink != nullptr && sink->TakesPlainFiles() &&
      reading.Info.Regular)
    return PlainPass(reading, *sink, out);
  if (step != VerifyStep::Passed) return step;
  reading.Progress.BodyStarts(reading.Header.Fields.SourceSize);
  if (sink != nullptr) reading.Hashes.assign((reading.Body + BufferSize - 1) / BufferSize, 0);
  step = CheckPass(reading, sink != nullptr);
  if (step != VerifyStep::Passed || sink == nullptr) return step;
  return OutputPass(reading, *sink, out);
}

}  // namespace

VerifyOutcome VerifyFile(const CryptContext& context, const FilePlace& place,
                         CryptProgress& progress, OutputSink* sink) {
  VerifyOutcome out;
  File source;
  if (const FsError error =
          source.Open(context.Fs, place.SourceDir, place.Name, OpenMode::Read, Follow::No);
      error != FsError::None) {
    out.Step = VerifyStep::SourceNotOpened;
    out.Failure = {IoFile::Source, IoCause::Open, error};
    return out;
  }
  Reading reading{context, progress, source.Handle(),         {}, {}, 0,
                  {},      {},       sink == nullptr ? 1 : 2, {}};
  SystemRandomBytes(&reading.Key, sizeof reading.Key);
  out.Step = Verify(reading, sink, out);
  out.Failure = reading.Failure;
  if (out.Step == VerifyStep::Passed && !out.AsIs) progress.BodyComplete();
  out.SourceNotClosed = source.Close() != FsError::None;
  return out;
}

FileResult ResultOf(const VerifyOutcome& outcome) {
  if (outcome.Step == VerifyStep::Break) return FileResult::Aborted;
  if (outcome.SourceNotClosed) return FileResult::Fatal;
  switch (outcome.Step) {
    case VerifyStep::Passed:
    case VerifyStep::AlreadyOut:  // in the sink already: nothing is lost
      return FileResult::Succeeded;
    case VerifyStep::OutputFailed:
      return FileResult::Fatal;
    case VerifyStep::SourceNotOpened:
    case VerifyStep::WrongKind:
    case VerifyStep::IoError:
    case VerifyStep::Truncated:
    case VerifyStep::ChecksumDiffers:
    case VerifyStep::ChecksumBlind:
    case VerifyStep::Break:
    case VerifyStep::Changed:
    case VerifyStep::OutputIsSource:
    case VerifyStep::PlaceTaken:
      break;
  }
  return FileResult::Failed;
}
