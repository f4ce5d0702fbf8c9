#include "ops/crypt_body.h"

#include <errno.h>

#include "format/file_header.h"

namespace {

class TempSink : public BodySink {
 public:
  explicit TempSink(CryptJob& job) : job_(job) {}
  bool Take(uint64_t, const uint8_t* bytes, std::size_t length, uint64_t) override {
    if (length == 0) return true;
    const FsError error = job_.Fs().Write(job_.Temp.Handle(), bytes, length);
    job_.CountError(error);
    // Writing on would only fail again, and fill what room is left.
    return error != ENOSPC && error != EDQUOT;
  }

 private:
  CryptJob& job_;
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
  job.Errors += end.FailedReads;
  return {end.Stop, end.Pass};
}
