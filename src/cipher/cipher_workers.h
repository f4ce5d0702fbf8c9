// A pool of cipher threads for a run: the work buffers of a file's body
// are handed over in file order and ciphered while the caller reads and
// writes others. Buffers whose blocks are independent of other buffers
// (ECB both ways, CBC decryption) run on all workers at once; CBC
// encryption is one chain and runs one buffer at a time. The bytes, the
// checksum and the chaining value are those of the buffer routines called
// one after another on one thread.
#pragma once

#include <pthread.h>

#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "cipher/buffer_rounds.h"
#include "cipher/cipher.h"

// The workers worth starting for buffers work buffers: one per processor
// this process may use (sched_getaffinity), at most one per buffer, and
// none on a single processor, where the caller's thread does the work.
int CipherThreadsFor(int buffers);

class CipherWorkers {
 public:
  // At most this many buffers are handed over and not yet awaited.
  static constexpr int MaxPending = 16;

  // Starts up to threads workers, with every signal blocked; with none
  // (or none that could start) each buffer is ciphered as it is handed over.
  explicit CipherWorkers(int threads);
  CipherWorkers(const CipherWorkers&) = delete;
  CipherWorkers& operator=(const CipherWorkers&) = delete;
  // Ends and joins the workers; every buffer handed over must be awaited.
  ~CipherWorkers();

  int Threads() const { return threads_; }

  // Starts a file's body in mode under key, from the chaining block given
  // (ignored in ECB). key must outlive the pass.
  void Begin(BufferMode mode, const CipherKey& key, uint32_t chainRight, uint32_t chainLeft);

  // Hands the body's next buffer over and returns its ticket at once; the
  // caller leaves the buffer alone until the ticket is awaited.
  [[nodiscard]] uint64_t Submit(uint8_t* buffer, uint32_t length);

  // Returns once the buffer of ticket and every one before it are done;
  // ciphers any of them no worker has taken yet (not in CBC encryption).
  void Await(uint64_t ticket);

  // Awaits every buffer handed over; returns the pass's checksum and the
  // chaining value after its last block.
  [[nodiscard]] uint32_t Finish(uint32_t& chainRight, uint32_t& chainLeft);

 private:
  struct Slot {
    uint8_t* buffer;
    uint32_t length;
    uint32_t chainRight, chainLeft;  // CBC decryption: the block before the buffer
    bool done;
  };

  static void* WorkerMain(void* self);
  void Work();
  bool Runnable() const;
  bool WakeWanted() const;
  uint64_t RunNext(std::unique_lock<std::mutex>& lock);

  pthread_t thread_[MaxPending] = {};
  int threads_ = 0;

  std::mutex mutex_;
  std::condition_variable work_;  // a buffer can be taken, or the workers end
  std::condition_variable done_;  // a buffer is done
  bool stop_ = false;
  int idle_ = 0;  // workers waiting for a buffer
  static constexpr uint64_t NoTicket = UINT64_MAX;
  uint64_t sleepingOn_ = NoTicket;  // the ticket the caller sleeps until done

  // The pass, set by Begin while no buffer is pending.
  BufferMode mode_ = BufferMode::EcbEncrypt;
  RoundCode code_ = RoundCode::Portable;
  const CipherKey* key_ = nullptr;

  // Tickets: submitted_ handed over, taken_ taken by a worker, awaited_
  // known done with all before them; slot t % MaxPending holds ticket t.
  Slot slots_[MaxPending] = {};
  uint64_t submitted_ = 0, taken_ = 0, awaited_ = 0;
  bool chainBusy_ = false;  // a CBC encryption buffer is running
  // CBC: the chaining value after the last buffer handed over (decryption)
  // or after the last buffer encrypted (encryption).
  uint32_t chainRight_ = 0, chainLeft_ = 0;
  uint32_t checksum_ = 0;
};
