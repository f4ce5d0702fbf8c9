// The body of encryption and decryption: from the source to VK.TMP
// through the body pipeline.
#pragma once

#include <cstdint>

#include "ops/body_pipeline.h"
#include "ops/crypt_job.h"

struct CryptBody {
  BodyStop Stop = BodyStop::Complete;  // Complete, Break, or SinkStopped (see Abandoned)
  PassEnd Pass = {};
  // SinkStopped: DiskFull, or IoError when another program opened the
  // source for writing (its lease broke).
  CryptStep Abandoned = CryptStep::DiskFull;
};

// Moves the body of a size-byte plaintext from job.Source to job.Temp at
// offset start, in mode: encrypting reads size bytes and writes whole
// blocks, decrypting the other way round. A failed read or write is counted in job.Errors
// and the body goes on, but the first write refused for want of space
// (ENOSPC, EDQUOT) ends it at once, and so does a broken lease.
CryptBody RunCryptBody(CryptJob& job, BufferMode mode, uint32_t chainRight, uint32_t chainLeft,
                       uint32_t size, uint64_t start, const PassHashes& hashes = {});
