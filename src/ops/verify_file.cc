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
#include "ops/body_pipeline.h"
#include "ops/header_reader.h"
#include "platform/system_random.h"

namespace {

struct Reading {
  const CryptContext& Context;
  CryptProgress& Progress;
  FileHandle Source = NoHandle;
  HeaderRead Header;
  uint64_t Body = 0;  // bytes of ciphertext: the size raised to whole blocks
  HashKey Key;
  std::vector<uint64_t> Hashes;  // with a sink: one per buffer of the body, in order
  int Passes = 1;                // over which the progress is spread

  FileSystem& Fs() const { return Context.Fs; }
};

// The header and the body's place.
VerifyStep ReadBody(Reading& r, VerifyOutcome& out) {
  r.Header = ReadHeader(r.Fs(), r.Source);
  if (r.Header.Kind == HeaderKind::NotEncrypted) return VerifyStep::NotEncrypted;
  FileInfo info;
  if (r.Fs().Stat(r.Source, info) != 0) return VerifyStep::IoError;
  // A file cut short is found before any decryption.
  out.MissingBytes = MissingBytes(r.Header, info.Size);
  if (out.MissingBytes != 0) return VerifyStep::Truncated;
  if (r.Header.Damaged) return VerifyStep::IoError;
  const FileHeader& fields = r.Header.Fields;
  r.Body = BodyLength(fields.SourceSize);
  out.SourceSize = fields.SourceSize;
  const uint64_t end = r.Header.BodyStart() + r.Body;
  if (fields.SourceSize > LargestSourceSize || end > info.Size) return VerifyStep::IoError;
  out.TrailingBytes = info.Size - end;
  return VerifyStep::Passed;
}

// One pass over the body, its progress the pass's share of the bar.
BodyEnd RunPass(Reading& r, int pass, bool keepHashes, BodySink& sink) {
  BodyRun run;
  run.Mode = r.Header.Kind == HeaderKind::Old ? BufferMode::EcbDecrypt : BufferMode::CbcDecrypt;
  run.ChainRight = r.Header.Fields.InitRight;
  run.ChainLeft = r.Header.Fields.InitLeft;
  run.ReadBytes = r.Body;
  run.SinkBytes = r.Header.Fields.SourceSize;
  run.Hashes = {&r.Key, pass == 1, keepHashes};
  run.ReadFailureStops = true;
  run.ReadOnWorkers = true;
  run.BodyOffset = r.Header.BodyStart();
  run.EveryPiece = true;
  run.InAnyOrder = pass == 1;
  run.ProgressBase = static_cast<int64_t>((pass - 1) * r.Body);
  run.ProgressShare = r.Passes;
  return RunBody(r.Context, r.Source, run, r.Progress, sink);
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
VerifyStep CheckPass(Reading& r, bool keepHashes) {
  HashSink sink(r.Hashes);
  const BodyEnd end = RunPass(r, 1, keepHashes, sink);
  if (end.Stop == BodyStop::Break) return VerifyStep::Break;
  if (end.Stop != BodyStop::Complete) return VerifyStep::IoError;
  if (end.Pass.Checksum != r.Header.Fields.Checksum) return VerifyStep::ChecksumDiffers;
  // Every ciphertext block an even number of times: the checksum no longer
  // depends on the key (see DecryptFile), so it passes any password.
  if (r.Body != 0 && end.Pass.BlockMixes == 0) return VerifyStep::BlindChecksum;
  return VerifyStep::Passed;
}

// The output pass: a buffer goes out only when its hash is the one the
// check pass kept, and the buffers before it went first.
class CheckedSink : public BodySink {
 public:
  CheckedSink(const Reading& r, OutputSink& sink, VerifyOutcome& out)
      : r_(r), sink_(sink), out_(out) {}
  bool Take(uint64_t piece, const uint8_t* bytes, std::size_t length, uint64_t hash) override {
    if (piece >= r_.Hashes.size() || hash != r_.Hashes[piece]) {
      changed_ = true;
      return false;
    }
    out_.OutputError = sink_.Write(bytes, length);
    if (out_.OutputError != 0) return false;
    out_.BytesWritten += length;
    return true;
  }
  bool Changed() const { return changed_; }

 private:
  const Reading& r_;
  OutputSink& sink_;
  VerifyOutcome& out_;
  bool changed_ = false;
};

VerifyStep OutputPass(Reading& r, OutputSink& sink, VerifyOutcome& out) {
  out.OutputError = sink.Begins(r.Header.Fields.SourceSize);
  if (out.OutputError != 0) return VerifyStep::OutputFailed;
  CheckedSink checked(r, sink, out);
  const BodyEnd end = RunPass(r, 2, true, checked);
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

VerifyStep Verify(Reading& r, OutputSink* sink, VerifyOutcome& out) {
  VerifyStep step = ReadBody(r, out);
  if (step != VerifyStep::Passed) return step;
  r.Progress.BodyStarts(r.Header.Fields.SourceSize);
  if (sink != nullptr) r.Hashes.assign((r.Body + BufferSize - 1) / BufferSize, 0);
  step = CheckPass(r, sink != nullptr);
  if (step != VerifyStep::Passed || sink == nullptr) return step;
  return OutputPass(r, *sink, out);
}

}  // namespace

VerifyOutcome VerifyFile(const CryptContext& context, const FilePlace& place,
                         CryptProgress& progress, OutputSink* sink) {
  VerifyOutcome out;
  Reading r{context, progress, NoHandle, {}, 0, {}, {}, sink == nullptr ? 1 : 2};
  if (context.Fs.Open(place.SourceDir, place.Name, OpenMode::Read, Follow::No, r.Source) != 0)
    return {VerifyStep::SourceNotOpened};
  SystemRandomBytes(&r.Key, sizeof r.Key);
  // Plaintext appended to its own ciphertext (vk d --stdout f >> f) would
  // put the secret beside it, and a check of a growing file proves nothing.
  FileInfo source;
  const bool intoItself =
      sink != nullptr && context.Fs.Stat(r.Source, source) == 0 && sink->WritesInto(source);
  out.Step = intoItself ? VerifyStep::OutputIsSource : Verify(r, sink, out);
  if (out.Step == VerifyStep::Passed) progress.BodyComplete();
  out.SourceNotClosed = context.Fs.Close(r.Source) != 0;
  return out;
}
