// The body of encryption and decryption: from the source to VK.TMP
// through the body pipeline.
#pragma once

#include <cstdint>

#include "ops/body_pipeline.h"
#include "ops/crypt_job.h"

struct CryptBody {
  BodyStop Stop = BodyStop::Complete;  // Complete, Break, or SinkStopped: the disk is full
  PassEnd Pass = {};
};

// Moves the body of a size-byte plaintext from job.Source to job.Temp in
// mode: encrypting reads size bytes and writes whole blocks, decrypting
// the other way round. A failed read or write is counted in job.Errors
// and the body goes on, but the first write refused for want of space
// (ENOSPC, EDQUOT) ends it at once.
CryptBody RunCryptBody(CryptJob& job, BufferMode mode, uint32_t chainRight, uint32_t chainLeft,
                       uint32_t size, const PassHashes& hashes = {});
