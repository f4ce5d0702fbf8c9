// The body of a file through the work buffers, in cycles of one buffer
// after another and a last, partial cycle. This thread reads and writes;
// the cipher workers cipher the buffers in between. Buffer i of a cycle
// is refilled only after the buffer it held in the cycle before has been
// ciphered and written, so the reads run up to a cycle ahead of the writes
// and the workers have every other buffer to work on meanwhile.
//
// The calls on the files are those of reading a whole cycle, ciphering it
// and writing it: the same reads and writes with the same bytes, only
// interleaved; a failed call is counted and the body goes on, as then.
#include <cstring>

#include "cipher/cipher_workers.h"
#include "format/file_header.h"
#include "ops/crypt_job.h"

namespace {

BufferMode ModeOf(const CipherPass& pass) {
  if (pass.OldFormat) return pass.Decrypting ? BufferMode::EcbDecrypt : BufferMode::EcbEncrypt;
  return pass.Decrypting ? BufferMode::CbcDecrypt : BufferMode::CbcEncrypt;
}

// One work buffer's share of the body: the bytes read into it, ciphered
// and written from it. The last piece of a body that is no whole number of
// blocks reads r bytes and writes them as whole blocks when encrypting,
// and the other way round when decrypting.
struct Piece {
  uint32_t Read, Cipher, Write;
};

// The body's pieces in order, each in buffer (piece % Count).
struct BodyPlan {
  uint64_t Pieces;       // every whole buffer, and the rest if there is one
  uint64_t CyclePieces;  // pieces in whole cycles, each preceded by a break poll
  uint32_t Rest;         // bytes of the body after its last whole buffer
};

BodyPlan PlanBody(uint32_t size, uint32_t count) {
  const uint64_t cycleBytes = uint64_t{count} * BufferSize;
  const uint64_t whole = size / BufferSize;
  const uint32_t rest = size % BufferSize;
  return {whole + (rest != 0), size / cycleBytes * count, rest};
}

Piece PieceAt(const BodyPlan& plan, const CipherPass& pass, uint64_t k) {
  if (k + 1 < plan.Pieces || plan.Rest == 0) return {BufferSize, BufferSize, BufferSize};
  const uint32_t r = plan.Rest, r8 = static_cast<uint32_t>(BodyLength(r));
  return pass.Decrypting ? Piece{r8, r8, r} : Piece{r, r8, r8};
}

// The pieces handed to the workers and not yet written: From..To-1.
struct InFlight {
  uint64_t Ticket[MaxWorkBuffers];
  uint64_t From = 0, To = 0;
};

// Writes the oldest n pieces in flight, once they are ciphered. Waiting for
// several at once lets this thread sleep through them in one go rather
// than be woken, and take a processor from the workers, for each.
void WriteOldest(CryptJob& job, const BodyPlan& plan, const CipherPass& pass, InFlight& flight,
                 uint64_t n) {
  const uint32_t count = static_cast<uint32_t>(job.Context.Buffers.Count);
  job.Context.Workers.Await(flight.Ticket[(flight.From + n - 1) % count]);
  for (const uint64_t end = flight.From + n; flight.From < end; ++flight.From) {
    const uint64_t k = flight.From;
    const Piece piece = PieceAt(plan, pass, k);
    if (piece.Write != 0)
      job.CountError(
          job.Fs().Write(job.Temp.Handle(), job.Context.Buffers.Buffer[k % count], piece.Write));
  }
}

// Reads piece k into its buffer and hands it to the workers.
void ReadPiece(CryptJob& job, const BodyPlan& plan, CipherPass& pass, InFlight& flight) {
  const uint32_t count = static_cast<uint32_t>(job.Context.Buffers.Count);
  const uint64_t k = flight.To++;
  uint8_t* buffer = job.Context.Buffers.Buffer[k % count];
  const Piece piece = PieceAt(plan, pass, k);
  std::size_t got;
  if (piece.Read != 0) job.CountError(job.Fs().Read(job.Source.Handle(), buffer, piece.Read, got));
  // Filler bytes carry no meaning; zeros keep stale buffer contents out of the file.
  if (piece.Cipher > piece.Read) std::memset(buffer + piece.Read, 0, piece.Cipher - piece.Read);
  // The blind-checksum test needs the ciphertext, before a worker deciphers it in place.
  if (pass.OldFormat && pass.Decrypting)
    pass.BlockHash ^= XorOfBlockHashes(pass.BlockKey, buffer, piece.Cipher);
  flight.Ticket[k % count] = job.Context.Workers.Submit(buffer, piece.Cipher);
}

// Writes what is in flight and takes the pass's checksum and chaining value.
void FinishBody(CryptJob& job, const BodyPlan& plan, CipherPass& pass, InFlight& flight) {
  if (flight.To > flight.From) WriteOldest(job, plan, pass, flight, flight.To - flight.From);
  pass.Checksum ^= job.Context.Workers.Finish(pass.ChainRight, pass.ChainLeft);
}

}  // namespace

bool RunCycles(CryptJob& job, CipherPass& pass, uint32_t size) {
  CipherWorkers& workers = job.Context.Workers;
  const uint32_t count = static_cast<uint32_t>(job.Context.Buffers.Count);
  const BodyPlan plan = PlanBody(size, count);
  // Without workers each buffer is ciphered as it is handed over: writing
  // it at once keeps it in the cache and costs nothing in overlap.
  const uint64_t ahead = workers.Threads() == 0 ? 1 : count;
  // The CBC encryption chain keeps this thread waiting on every buffer:
  // it sleeps through half a cycle at a time. Buffers of the other modes
  // are mostly done long before they are written.
  const bool chained = ModeOf(pass) == BufferMode::CbcEncrypt;
  const uint64_t batch = chained && ahead > 1 ? ahead / 2 : 1;
  InFlight flight;
  workers.Begin(ModeOf(pass), job.Context.Key, pass.ChainRight, pass.ChainLeft);
  for (uint64_t k = 0; k < plan.Pieces; ++k) {
    if (k % count == 0 && k < plan.CyclePieces && job.Progress.BreakRequested()) {
      FinishBody(job, plan, pass, flight);
      return false;
    }
    if (k - flight.From == ahead) WriteOldest(job, plan, pass, flight, batch);
    ReadPiece(job, plan, pass, flight);
    if (k < plan.CyclePieces) job.Progress.BodyAdvanced(static_cast<int64_t>(k + 1) * BufferSize);
  }
  FinishBody(job, plan, pass, flight);
  return true;
}
