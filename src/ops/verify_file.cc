// The check pass keeps a keyed hash of each work buffer's ciphertext (8
// bytes per 65024, a few hundred KiB for the largest file), so that the
// output pass can refuse bytes that changed since they were checked
// without holding the file in memory.
#include "ops/verify_file.h"

#include <algorithm>
#include <vector>

#include "cipher/cipher_workers.h"
#include "format/block_hash.h"
#include "format/file_header.h"
#include "platform/system_random.h"

namespace {

struct Reading {
  const CryptContext& Context;
  CryptProgress& Progress;
  FileHandle Source = NoHandle;
  FileHeader Fields{};
  bool Old = false;
  uint64_t BodyStart = 0;
  uint64_t Body = 0;  // bytes of ciphertext: the size raised to whole blocks
  HashKey Key;
  std::vector<uint64_t> Hashes;  // one per buffer of the body, in order
  int Passes = 1;                // over which the progress is spread

  FileSystem& Fs() const { return Context.Fs; }
};

// The header and the body's place; the file then stands at the body.
VerifyStep ReadHeader(Reading& r, VerifyOutcome& out) {
  uint8_t bytes[CurrentHeaderSize] = {};
  std::size_t got;
  const bool whole = r.Fs().Read(r.Source, bytes, OldHeaderSize, got) == 0;
  const HeaderKind kind = RecognizeHeader(bytes, whole ? OldHeaderSize : 0);
  if (kind == NotEncrypted) return VerifyStep::NotEncrypted;
  r.Old = kind == EncryptedOld;
  r.BodyStart = r.Old ? OldHeaderSize : CurrentHeaderSize;
  if (!r.Old &&
      r.Fs().Read(r.Source, bytes + OldHeaderSize, CurrentHeaderSize - OldHeaderSize, got) != 0)
    return VerifyStep::IoError;
  r.Fields = DecodeHeader(bytes, r.BodyStart);
  r.Body = BodyLength(r.Fields.SourceSize);
  out.SourceSize = r.Fields.SourceSize;
  FileInfo info;
  // A claim beyond the file's end is damage, found before any decryption.
  if (r.Fs().Stat(r.Source, info) != 0 || r.Fields.SourceSize > LargestSourceSize ||
      r.BodyStart + r.Body > info.Size)
    return VerifyStep::IoError;
  out.TrailingBytes = info.Size - r.BodyStart - r.Body;
  return VerifyStep::Passed;
}

void Advance(Reading& r, int pass, uint64_t done) {
  r.Progress.BodyAdvanced(static_cast<int64_t>(((pass - 1) * r.Body + done) / r.Passes));
}

// One pass over the body through the work buffers: each buffer read on
// this thread, its ciphertext hashed, then deciphered on the cipher
// workers while the next ones are read; the buffers come back in order.
// Whatever ends a pass early, every buffer handed over is awaited first.
class BodyPass {
 public:
  BodyPass(Reading& r, int pass) : r_(r), pass_(pass), count_(r.Context.Buffers.Count) {
    const BufferMode mode = r.Old ? BufferMode::EcbDecrypt : BufferMode::CbcDecrypt;
    r.Context.Workers.Begin(mode, r.Context.Key, r.Fields.InitRight, r.Fields.InitLeft);
  }

  bool Done() const { return read_ >= r_.Body; }
  bool BreakRequested() { return r_.Progress.BreakRequested(); }
  // Every buffer is in flight: the oldest must be taken back before a read.
  bool Full() const { return in_ - out_ == static_cast<uint64_t>(count_); }
  bool InFlight() const { return out_ < in_; }

  // Reads the next buffer into a free one and hashes it; false when the
  // read failed. The buffer is deciphered only once it is handed over.
  bool ReadNext(uint64_t& hash) {
    const auto length = static_cast<uint32_t>(std::min<uint64_t>(BufferSize, r_.Body - read_));
    uint8_t* buffer = r_.Context.Buffers.Buffer[in_ % count_];
    std::size_t got;
    if (r_.Fs().Read(r_.Source, buffer, length, got) != 0) return false;
    hash = BlockHash(r_.Key, buffer, length);
    lengths_[in_ % count_] = length;
    return true;
  }

  // Hands the buffer just read to the cipher workers.
  void HandOver() {
    uint8_t* buffer = r_.Context.Buffers.Buffer[in_ % count_];
    const uint32_t length = lengths_[in_ % count_];
    if (r_.Old) blocks_ ^= XorOfBlockHashes(r_.Key, buffer, length);
    tickets_[in_ % count_] = r_.Context.Workers.Submit(buffer, length);
    ++in_;
    read_ += length;
    Advance(r_, pass_, read_);
  }

  // The oldest buffer in flight, deciphered; false when none is.
  bool TakeOldest(const uint8_t*& plain, uint32_t& length) {
    if (out_ == in_) return false;
    r_.Context.Workers.Await(tickets_[out_ % count_]);
    plain = r_.Context.Buffers.Buffer[out_ % count_];
    length = lengths_[out_ % count_];
    ++out_;
    return true;
  }

  // Awaits what is left; the checksum of the pass and, old format, the
  // XOR of its block hashes.
  uint32_t Finish(uint64_t& blocks) {
    uint32_t right, left;
    blocks = blocks_;
    return r_.Context.Workers.Finish(right, left);
  }

 private:
  Reading& r_;
  int pass_;
  int count_;
  uint64_t in_ = 0, out_ = 0;  // buffers handed over and taken back
  uint64_t read_ = 0;          // bytes of the body read
  uint64_t blocks_ = 0;
  uint64_t tickets_[MaxWorkBuffers] = {};
  uint32_t lengths_[MaxWorkBuffers] = {};
};

// The whole body decrypted in memory, its checksum compared; each
// buffer's hash kept.
VerifyStep CheckPass(Reading& r) {
  BodyPass pass(r, 1);
  VerifyStep step = VerifyStep::Passed;
  const uint8_t* plain;
  uint32_t length;
  while (step == VerifyStep::Passed && !pass.Done()) {
    if (pass.BreakRequested()) step = VerifyStep::Break;
    if (step == VerifyStep::Passed && pass.Full()) (void)pass.TakeOldest(plain, length);
    uint64_t hash = 0;
    if (step == VerifyStep::Passed && !pass.ReadNext(hash)) step = VerifyStep::IoError;
    if (step == VerifyStep::Passed) {
      r.Hashes.push_back(hash);
      pass.HandOver();
    }
  }
  uint64_t blocks;
  const uint32_t checksum = pass.Finish(blocks);
  if (step != VerifyStep::Passed) return step;
  if (checksum != r.Fields.Checksum) return VerifyStep::ChecksumDiffers;
  // Equal blocks decrypt to equal plaintext under any key, and their words
  // cancel out in the checksum: a body of such pairs passes any password.
  if (r.Old && r.Body != 0 && blocks == 0) return VerifyStep::BlindChecksum;
  return VerifyStep::Passed;
}

// Writes the oldest deciphered buffer to the sink; false on a failed write.
bool WriteOldest(BodyPass& pass, const Reading& r, OutputSink& sink, VerifyOutcome& out) {
  const uint8_t* plain;
  uint32_t length;
  if (!pass.TakeOldest(plain, length)) return true;  // nothing in flight
  // The filler bytes of the last block are not part of the plaintext.
  const uint64_t bytes = std::min<uint64_t>(length, r.Fields.SourceSize - out.BytesWritten);
  out.OutputError = sink.Write(plain, bytes);
  if (out.OutputError != 0) return false;
  out.BytesWritten += bytes;
  return true;
}

// The body read again; a buffer goes to the sink only when its hash is
// the one the check pass kept, and the buffers before it went first.
VerifyStep OutputPass(Reading& r, OutputSink& sink, VerifyOutcome& out) {
  uint64_t position;
  if (r.Fs().Seek(r.Source, SeekFrom::Start, static_cast<int64_t>(r.BodyStart), position) != 0)
    return VerifyStep::Changed;
  out.OutputError = sink.Begins(r.Fields.SourceSize);
  if (out.OutputError != 0) return VerifyStep::OutputFailed;
  BodyPass pass(r, 2);
  VerifyStep step = VerifyStep::Passed;
  for (std::size_t k = 0; step == VerifyStep::Passed && !pass.Done(); ++k) {
    if (pass.BreakRequested()) step = VerifyStep::Break;
    if (step == VerifyStep::Passed && pass.Full() && !WriteOldest(pass, r, sink, out))
      step = VerifyStep::OutputFailed;
    uint64_t hash = 0;
    if (step == VerifyStep::Passed && (!pass.ReadNext(hash) || hash != r.Hashes[k]))
      step = VerifyStep::Changed;
    if (step == VerifyStep::Passed) pass.HandOver();
  }
  // What was verified before the pass ended still goes out, as it would
  // have one buffer at a time; after a failed write nothing more does.
  while (step != VerifyStep::OutputFailed && pass.InFlight()) {
    if (!WriteOldest(pass, r, sink, out)) step = VerifyStep::OutputFailed;
  }
  uint64_t blocks;
  (void)pass.Finish(blocks);
  return step;
}

VerifyStep Verify(Reading& r, OutputSink* sink, VerifyOutcome& out) {
  VerifyStep step = ReadHeader(r, out);
  if (step != VerifyStep::Passed) return step;
  r.Progress.BodyStarts(r.Fields.SourceSize);
  r.Hashes.reserve(r.Body / BufferSize + 1);
  step = CheckPass(r);
  if (step != VerifyStep::Passed || sink == nullptr) return step;
  return OutputPass(r, *sink, out);
}

}  // namespace

VerifyOutcome VerifyFile(const CryptContext& context, const FilePlace& place,
                         CryptProgress& progress, OutputSink* sink) {
  VerifyOutcome out;
  Reading r{context, progress, NoHandle, {}, false, 0, 0, {}, {}, sink == nullptr ? 1 : 2};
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
