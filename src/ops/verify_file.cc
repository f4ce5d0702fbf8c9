// The check pass keeps a keyed hash of each work buffer's ciphertext (8
// bytes per 65024, a few hundred KiB for the largest file), so that the
// output pass can refuse bytes that changed since they were checked
// without holding the file in memory.
#include "ops/verify_file.h"

#include <algorithm>
#include <vector>

#include "cipher/buffer_modes.h"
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

uint32_t Decrypt(const Reading& r, uint8_t* buffer, uint32_t length, uint32_t& right,
                 uint32_t& left) {
  const CryptContext& c = r.Context;
  return r.Old ? EcbDecryptBuffer(c.Key, buffer, length)
               : CbcDecryptBuffer(c.Key, buffer, length, right, left);
}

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

// The whole body decrypted in memory, buffer by buffer, its checksum
// compared; each buffer's hash kept.
VerifyStep CheckPass(Reading& r) {
  uint8_t* buffer = r.Context.Buffers.Buffer[0];
  uint32_t right = r.Fields.InitRight, left = r.Fields.InitLeft, checksum = 0;
  uint64_t blocks = 0;
  for (uint64_t done = 0; done < r.Body;) {
    if (r.Progress.BreakRequested()) return VerifyStep::Break;
    const auto length = static_cast<uint32_t>(std::min<uint64_t>(BufferSize, r.Body - done));
    std::size_t got;
    if (r.Fs().Read(r.Source, buffer, length, got) != 0) return VerifyStep::IoError;
    r.Hashes.push_back(BlockHash(r.Key, buffer, length));
    if (r.Old) blocks ^= XorOfBlockHashes(r.Key, buffer, length);
    checksum ^= Decrypt(r, buffer, length, right, left);
    done += length;
    Advance(r, 1, done);
  }
  if (checksum != r.Fields.Checksum) return VerifyStep::ChecksumDiffers;
  // Equal blocks decrypt to equal plaintext under any key, and their words
  // cancel out in the checksum: a body of such pairs passes any password.
  if (r.Old && r.Body != 0 && blocks == 0) return VerifyStep::BlindChecksum;
  return VerifyStep::Passed;
}

// The body read again; a buffer goes to the sink only when its hash is
// the one the check pass kept.
VerifyStep OutputPass(Reading& r, OutputSink& sink, VerifyOutcome& out) {
  uint64_t position;
  if (r.Fs().Seek(r.Source, SeekFrom::Start, static_cast<int64_t>(r.BodyStart), position) != 0)
    return VerifyStep::Changed;
  uint8_t* buffer = r.Context.Buffers.Buffer[0];
  uint32_t right = r.Fields.InitRight, left = r.Fields.InitLeft;
  uint64_t done = 0;
  for (const uint64_t hash : r.Hashes) {
    if (r.Progress.BreakRequested()) return VerifyStep::Break;
    const auto length = static_cast<uint32_t>(std::min<uint64_t>(BufferSize, r.Body - done));
    std::size_t got;
    if (r.Fs().Read(r.Source, buffer, length, got) != 0 || BlockHash(r.Key, buffer, length) != hash)
      return VerifyStep::Changed;
    (void)Decrypt(r, buffer, length, right, left);
    // The filler bytes of the last block are not part of the plaintext.
    const uint64_t plain = std::min<uint64_t>(length, r.Fields.SourceSize - done);
    out.OutputError = sink.Write(buffer, plain);
    if (out.OutputError != 0) return VerifyStep::OutputFailed;
    out.BytesWritten += plain;
    done += length;
    Advance(r, 2, done);
  }
  return VerifyStep::Passed;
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
  out.Step = Verify(r, sink, out);
  if (out.Step == VerifyStep::Passed) progress.BodyComplete();
  out.SourceNotClosed = context.Fs.Close(r.Source) != 0;
  return out;
}
