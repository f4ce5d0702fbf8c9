// The body of a file through the work buffers: cycles of reading every
// buffer, ciphering them, and writing them, then one partial cycle.
#include <cstring>

#include "cipher/buffer_modes.h"
#include "format/file_header.h"
#include "ops/crypt_job.h"

namespace {

uint32_t ProcessBuffer(const CryptContext& c, CipherPass& pass, uint8_t* buffer, uint32_t length) {
  if (pass.OldFormat && pass.Decrypting)
    pass.BlockHash ^= XorOfBlockHashes(pass.BlockKey, buffer, length);
  if (pass.OldFormat) {
    return pass.Decrypting ? EcbDecryptBuffer(c.Key, buffer, length, c.Split)
                           : EcbEncryptBuffer(c.Key, buffer, length, c.Split);
  }
  return pass.Decrypting
             ? CbcDecryptBuffer(c.Key, buffer, length, pass.ChainRight, pass.ChainLeft, c.Split)
             : CbcEncryptBuffer(c.Key, buffer, length, pass.ChainRight, pass.ChainLeft);
}

void ReadInto(CryptJob& job, uint8_t* buffer, std::size_t count) {
  std::size_t got;
  job.Check(job.Fs().Read(job.Source, buffer, count, got));
}

void WriteFrom(CryptJob& job, const uint8_t* buffer, std::size_t count) {
  job.Check(job.Fs().Write(job.Temp, buffer, count));
}

// The last, partial cycle: f whole buffers and a rest of r bytes. Encryption
// reads the rest and writes it in whole blocks; decryption the other way round.
void RunLastCycle(CryptJob& job, CipherPass& pass, uint32_t f, uint32_t r) {
  uint8_t* const* buffers = job.Context.Buffers.Buffer;
  const uint32_t r8 = static_cast<uint32_t>(BodyLength(r));
  const uint32_t readTail = pass.Decrypting ? r8 : r;
  const uint32_t writeTail = pass.Decrypting ? r : r8;
  for (uint32_t i = 0; i < f; ++i) ReadInto(job, buffers[i], BufferSize);
  if (readTail != 0) ReadInto(job, buffers[f], readTail);
  // Filler bytes carry no meaning; zeros keep stale buffer contents out of the file.
  if (!pass.Decrypting) std::memset(buffers[f] + r, 0, r8 - r);
  for (uint32_t i = 0; i < f; ++i)
    pass.Checksum ^= ProcessBuffer(job.Context, pass, buffers[i], BufferSize);
  if (r8 != 0) pass.Checksum ^= ProcessBuffer(job.Context, pass, buffers[f], r8);
  for (uint32_t i = 0; i < f; ++i) WriteFrom(job, buffers[i], BufferSize);
  if (writeTail != 0) WriteFrom(job, buffers[f], writeTail);
}

}  // namespace

bool RunCycles(CryptJob& job, CipherPass& pass, uint32_t size) {
  const WorkBufferSet& buffers = job.Context.Buffers;
  const uint32_t n = static_cast<uint32_t>(buffers.Count);
  const uint64_t cycleBytes = uint64_t{n} * BufferSize;
  const uint64_t cycles = size / cycleBytes;
  const uint32_t m = static_cast<uint32_t>(size % cycleBytes);
  int64_t done = 0;
  for (uint64_t c = 0; c < cycles; ++c) {
    if (job.Progress.BreakRequested()) return false;
    for (uint32_t i = 0; i < n; ++i) {
      ReadInto(job, buffers.Buffer[i], BufferSize);
      done += BufferSize;
      job.Progress.BodyAdvanced(done);
    }
    for (uint32_t i = 0; i < n; ++i) {
      pass.Checksum ^= ProcessBuffer(job.Context, pass, buffers.Buffer[i], BufferSize);
    }
    for (uint32_t i = 0; i < n; ++i) WriteFrom(job, buffers.Buffer[i], BufferSize);
  }
  if (m != 0) RunLastCycle(job, pass, m / BufferSize, m % BufferSize);
  return true;
}
