// The body of a file through the work buffers: read in pieces of one
// buffer, ciphered by the cipher workers and handed in file order to a
// sink. Encryption, decryption and both read-only passes run it; only
// the sink tells them apart.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cipher/cipher_workers.h"
#include "ops/crypt_file.h"

// Where the ciphered pieces of a body go, in order (BodyRun::InAnyOrder:
// in any order, from several threads at once).
class BodySink {
 public:
  virtual ~BodySink() = default;
  // Piece number piece (from 0), ciphered; length bytes of it belong to
  // the output. hash is its ciphertext's BufferHash when the pass keeps
  // them. False ends the body here: no later piece reaches the sink (in
  // any order: no piece begun later). Piece k is in work buffer k % count;
  // unless the pass reads on the workers, the room before each buffer
  // (RoomBefore) is the sink's alone.
  [[nodiscard]] virtual bool Take(uint64_t piece, const uint8_t* bytes, std::size_t length,
                                  uint64_t hash) = 0;
};

// One pass over a body.
struct BodyRun {
  BufferMode Mode = BufferMode::CbcDecrypt;
  uint32_t ChainRight = 0, ChainLeft = 0;  // CBC: the block before the body
  uint64_t ReadBytes = 0;                  // read from the source's position, in pieces
  uint64_t SinkBytes = 0;                  // of the ciphered pieces, this many reach the sink
  PassHashes Hashes;
  // A failed read ends the body; otherwise it is counted and the body goes
  // on with every call a clean run makes.
  bool ReadFailureStops = false;
  // The sink's work (writing a file) is worth a reader thread of its own
  // beside it, in the modes whose buffers are independent of each other.
  bool ReadApart = false;
  // Each piece is read, at BodyOffset + its place, by the worker that
  // ciphers it: the reads of a pass that writes no file run side by side.
  // Needs ReadFailureStops and a mode other than CBC encryption.
  bool ReadOnWorkers = false;
  uint64_t BodyOffset = 0;
  // With ReadOnWorkers and EveryPiece, in a mode of independent buffers:
  // the workers and this thread take the pieces from a counter and fold
  // their sums, with no hand-off per piece (a check that keeps nothing in
  // order); this thread polls and reports before each piece it takes.
  bool InAnyOrder = false;
  // A break poll before every piece and progress after each; otherwise
  // both only in whole cycles of the work buffers, as the DOS version did.
  bool EveryPiece = false;
  // Progress reports (ProgressBase + bytes read) / ProgressShare.
  int64_t ProgressBase = 0;
  int ProgressShare = 1;
};

enum class BodyStop : uint8_t {
  Complete,     // every piece reached the sink
  Break,        // a break poll: the pieces read before it reached the sink
  ReadFailed,   // with ReadFailureStops: the pieces before it reached the sink
  SinkStopped,  // the sink ended the body
};

struct BodyEnd {
  BodyStop Stop = BodyStop::Complete;
  FsError ReadError = FsError::None;  // the first failed read's, 0 when none failed
  PassEnd Pass = {};
};

// Runs the body of source under the context's key, workers and buffers.
// With ReadApart, in the modes whose buffers are independent (all but CBC
// encryption), a thread of its own reads ahead of the sink by up to the
// work buffers; otherwise this thread reads between the sink's pieces. A
// body of one buffer (CBC encryption: two) is ciphered on this thread.
BodyEnd RunBody(const CryptContext& context, FileHandle source, const BodyRun& run,
                CryptProgress& progress, BodySink& sink);
