#include "ops/crypt_body.h"

#include <errno.h>

#include "format/file_header.h"

namespace {

class TempSink : public BodySink {
 public:
  explicit TempSink(CryptJob& job) : job_(job) {}
  bool Take(uint64_t piece, const uint8_t* bytes, std::size_t length, uint64_t) override {
    // Once a cycle: a program that opened the source for writing waits on
    // its lease until vk lets go; the file is given up at once instead of
    // at the end of the body.
    if (job_.Leased && piece % job_.Context.Buffers.Count == 0 &&
        job_.Fs().LeaseBroken(job_.Source.Handle())) {
      job_.Count({IoFile::Source, IoCall::Changed});
      stopped_ = CryptStep::IoError;
      return false;
    }
    if (length == 0) return true;
    const FsError error = job_.Fs().Write(job_.Temp.Handle(), bytes, length);
    job_.CountError(error, IoFile::Temp, IoCall::Write);
    // Writing on would only fail again, and fill what room is left.
    return error != ENOSPC && error != EDQUOT;
  }
  CryptStep Stopped() const { return stopped_; }

 private:
  CryptJob& job_;
  CryptStep stopped_ = CryptStep::DiskFull;  // why the sink ended the body, when it did
};

}  // namespace

CryptBody RunCryptBody(CryptJob& job, BufferMode mode, uint32_t chainRight, uint32_t chainLeft,
                       uint32_t size, const PassHashes& hashes) {
  const bool decrypting = mode == BufferMode::EcbDecrypt || mode == BufferMode::CbcDecrypt;
  BodyRun run;
  run.Mode = mode;
  run.ChainRight = chainRight;
  run.ChainLeft = chainLeft;
  run.ReadBytes = decrypting ? BodyLength(size) : size;
  run.SinkBytes = decrypting ? size : BodyLength(size);
  run.Hashes = hashes;
  run.ReadApart = true;
  TempSink sink(job);
  const BodyEnd end = RunBody(job.Context, job.Source.Handle(), run, job.Progress, sink);
  job.CountError(end.ReadError, IoFile::Source, IoCall::Read);
  return {end.Stop, end.Pass, sink.Stopped()};
}
