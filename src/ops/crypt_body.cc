#include "ops/crypt_body.h"

#include "format/file_header.h"
#include "ops/source_watch.h"
#include "ops/work_buffers.h"

namespace {

// How far the bytes written may run ahead of their write-out.
constexpr uint64_t WritebackStep = uint64_t{8} << 20;

// Piece k at start + k buffers of VK.TMP: what comes before (a header
// written at the end) takes no write of its own.
class TempSink : public BodySink {
 public:
  TempSink(CryptJob& job, uint64_t start) : job_(job), start_(start), writtenOut_(start) {}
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
    if (length == 0) return true;
    const FsError error =
        job_.Fs().WriteAt(job_.Temp.Handle(), bytes, length, start_ + piece * BufferSize);
    job_.CountError(error, IoFile::Temp, IoCause::Write);
    if (error == FsError::None) WriteOutBehind(start_ + piece * BufferSize + length);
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
  const uint64_t start_;
  uint64_t writtenOut_;                      // VK.TMP's write-out has been started up to here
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
  TempSink sink(job, start);
  const BodyEnd end = RunBody(job.Context, job.Source.Handle(), run, job.Progress, sink);
  job.CountError(end.ReadError, IoFile::Source, IoCause::Read);
  return {end.Stop, end.Pass, sink.Stopped()};
}
