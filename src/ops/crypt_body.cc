#include "ops/crypt_body.h"

#include <algorithm>
#include <cstring>

#include "format/file_header.h"
#include "ops/source_watch.h"
#include "ops/work_buffers.h"

namespace {

// How far the bytes written may run ahead of their write-out.
constexpr uint64_t WritebackStep = uint64_t{8} << 20;
// Each write to VK.TMP but a body's first and last begins and ends on a
// multiple of this: the page cache then takes the file in whole large
// pages, where the buffers' 65024 bytes at their place would cut pages at
// every write (on an ext4 image, 64 KiB pieces wrote 256 MiB in 0.7 of
// the time).
constexpr std::size_t WriteAlignment = 65536;
static_assert(WriteAlignment <= SinkRoom);

// Piece k at start + k buffers of VK.TMP: what comes before (a header
// written at the end) takes no write of its own. The bytes after the last
// WriteAlignment boundary that piece k reaches wait for the next piece's
// write: they are moved into the room before the next piece's buffer (the
// sink's own, see BodySink), so that the two lie side by side. A piece
// that reaches no boundary is not written on its own.
class TempSink : public BodySink {
 public:
  TempSink(CryptJob& job, uint64_t start, uint64_t length)
      : job_(job), start_(start), end_(start + length), writtenOut_(start) {}
  bool Take(uint64_t piece, const uint8_t* bytes, std::size_t length, uint64_t) override {
    // Once a cycle after the first: a program that opened the source for
    // writing waits on its lease until vk lets go; the file is given up at
    // once instead of at the end of the body, whose look asks the lease too.
    // A reader's break lets the lease go (NoWriterSeen), and the body goes on.
    if (job_.Lease != LeaseKind::None && piece != 0 && piece % job_.Context.Buffers.Count == 0 &&
        !NoWriterSeen(job_.Fs(), job_.Source.Handle(), job_.Lease)) {
      job_.Count({IoFile::Source, IoCause::Changed});
      stopped_ = CryptStep::IoError;
      return false;
    }
    const uint64_t end = start_ + piece * BufferSize + length;
    const std::size_t waiting = carried_ + length;  // at end - waiting, from bytes - carried_
    const auto next =
        static_cast<int>((piece + 1) % static_cast<uint64_t>(job_.Context.Buffers.Count));
    std::size_t kept = end == end_ ? 0 : std::min<std::size_t>(end % WriteAlignment, waiting);
    if (kept > RoomBefore(next)) kept = 0;
    FsError error = FsError::None;
    if (kept < waiting) {
      error =
          job_.Fs().WriteAt(job_.Temp.Handle(), bytes - carried_, waiting - kept, end - waiting);
      job_.CountError(error, IoFile::Temp, IoCause::Write);
      if (error == FsError::None) WriteOutBehind(end - kept);
    }
    if (kept != 0)
      std::memmove(job_.Context.Buffers.Buffer[next] - kept, bytes + length - kept, kept);
    carried_ = kept;
    // Writing on would only fail again, and fill what room is left.
    return error != FsError::NoSpace && error != FsError::QuotaExceeded;
  }
  CryptStep Stopped() const { return stopped_; }

 private:
  // Every few MiB, the disk starts on what was written so far, so that the
  // final sync of VK.TMP finds little left to do. Its result is ignored:
  // the final sync alone says whether the file is on the disk, and it
  // still hears of any write-out that failed, since a start that does not
  // wait leaves the file's error for it (the waiting kinds would take it).
  void WriteOutBehind(uint64_t end) {
    if (end - writtenOut_ < WritebackStep) return;
    (void)job_.Fs().StartWriteback(job_.Temp.Handle(), writtenOut_, end - writtenOut_);
    writtenOut_ = end;
  }

  CryptJob& job_;
  const uint64_t start_, end_;  // the body's place in VK.TMP
  std::size_t carried_ = 0;     // bytes not yet written, in the room before the next piece
  uint64_t writtenOut_;         // VK.TMP's write-out has been started up to here
  CryptStep stopped_ = CryptStep::DiskFull;  // why the sink ended the body, when it did
};

}  // namespace

CryptBody RunCryptBody(CryptJob& job, BufferMode mode, uint32_t chainRight, uint32_t chainLeft,
                       uint32_t size, uint64_t start, const PassHashes& hashes) {
  const bool decrypting = mode == BufferMode::EcbDecrypt || mode == BufferMode::CbcDecrypt;
  BodyRun run;
  run.Mode = mode;
  run.ChainRight = chainRight;
  run.ChainLeft = chainLeft;
  run.ReadBytes = decrypting ? BodyLength(size) : size;
  run.SinkBytes = decrypting ? size : BodyLength(size);
  run.Hashes = hashes;
  run.ReadApart = true;
  TempSink sink(job, start, run.SinkBytes);
  const BodyEnd end = RunBody(job.Context, job.Source.Handle(), run, job.Progress, sink);
  job.CountError(end.ReadError, IoFile::Source, IoCause::Read);
  return {end.Stop, end.Pass, sink.Stopped()};
}
