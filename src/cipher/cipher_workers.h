// A pool of cipher threads for a run: the work buffers of a file's body
// are handed over in file order and ciphered while the caller reads and
// writes others. Buffers whose blocks are independent of other buffers
// (ECB both ways, CBC decryption) run on all workers at once; CBC
// encryption is one chain and runs one buffer at a time. The bytes, the
// checksum and the chaining value are those of the buffer routines called
// one after another on one thread. A pass can also hash each buffer as it
// is handed over (the ciphertext, when decrypting) on the thread that
// ciphers it, before the buffer is ciphered in place. Pieces of several
// files' CBC encryption chains can be handed to one worker at once, which
// interleaves them (ChainLane), beside a pass or without one; or a pool
// without workers can bring its pass's CBC encryption buffers to a
// ChainGroup, where they meet other threads' chains.
#pragma once

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <span>

#include "cipher/block_hash.h"
#include "cipher/buffer_rounds.h"
#include "cipher/chain_group.h"
#include "cipher/chain_lanes.h"
#include "cipher/cipher.h"
#include "fs/fs_error.h"
#include "platform/thread.h"

// The workers worth starting for buffers work buffers: one per processor
// this process may use (UsableProcessors), at most one per buffer, and
// none on a single processor, where the caller's thread does the work.
int CipherThreadsFor(int buffers);

// The hashes a pass takes of each buffer handed over.
struct PassHashes {
  const HashKey* Key = nullptr;  // none without a key; it must outlive the pass
  bool Blocks = false;           // the XOR of every block's mix over the pass
  bool Buffers = false;          // each buffer's BufferHash (HashOf)
};

// What a pass gives once every buffer is done.
struct PassEnd {
  uint32_t Checksum;               // of the plaintext, as the buffer routines give it
  uint64_t BlockMixes;             // with PassHashes::Blocks
  uint32_t ChainRight, ChainLeft;  // after the last block (CBC, buffers not filled)
};

// Fills a buffer on the thread that ciphers it, just before: the pieces
// of a file read there are read side by side.
class BufferFiller {
 public:
  virtual ~BufferFiller() = default;
  // Fills length bytes at buffer and the 8 before it (the block CBC
  // decryption chains from); FsError::None, or the error, after which the
  // buffer is left unciphered.
  virtual FsError Fill(uint64_t piece, uint8_t* buffer, uint32_t length) = 0;
};

// Work that the caller's thread and some workers share, each in a lane of
// its own (a pass whose pieces are taken from a counter, in no order).
class LaneWork {
 public:
  virtual ~LaneWork() = default;
  // Runs until the work is out; lane 0 on the caller's thread, the others
  // on workers, all at once.
  virtual void RunLane(int lane) = 0;
};

class CipherWorkers {
 public:
  // At most this many buffers are handed over and not yet awaited.
  static constexpr int MaxPending = 32;

  // Starts up to threads workers, with every signal blocked; with none
  // (or none that could start) each buffer is ciphered as it is handed over,
  // in a CBC encryption pass under chains' key (not onCaller, no hashes)
  // as a member of chains, which must outlive the pool.
  explicit CipherWorkers(int threads, ChainGroup* chains = nullptr);
  CipherWorkers(const CipherWorkers&) = delete;
  CipherWorkers& operator=(const CipherWorkers&) = delete;
  // Ends and joins the workers; every buffer handed over must be awaited.
  ~CipherWorkers();

  int Threads() const { return threads_; }
  // From the next pass on, meets chains (nullptr: none) as one given to
  // the constructor would.
  void MeetChains(ChainGroup* chains);
  // Lanes worth running at once (Spread): one per processor this process
  // may use, the caller's among them, and at most one per worker besides it.
  int Lanes() const { return std::max(1, watch_ ? threads_ + 1 : threads_); }

  // Starts a file's body in mode under key, from the chaining block given
  // (ignored in ECB). key must outlive the pass. onCaller: every buffer is
  // ciphered as it is handed over, on the caller's thread (a small body,
  // which a hand-off to a worker and back would only slow down).
  void Begin(BufferMode mode, const CipherKey& key, uint32_t chainRight, uint32_t chainLeft,
             const PassHashes& hashes = {}, bool onCaller = false);

  // Hands the body's next buffer over and returns its ticket at once; the
  // caller leaves the buffer alone until the ticket is awaited. May be
  // called on another thread than Await, one thread at a time. More than
  // MaxPending buffers not yet awaited end the process: a slot in use
  // would be overwritten.
  [[nodiscard]] uint64_t Submit(uint8_t* buffer, uint32_t length);
  // The same for a buffer that filler fills with piece when its turn
  // comes (not in CBC encryption); its hash then covers the 8 bytes
  // before it as well.
  [[nodiscard]] uint64_t Submit(uint8_t* buffer, uint32_t length, BufferFiller& filler,
                                uint64_t piece);

  // Hands one worker the lanes (a piece of each of several files' chains,
  // FastestChainLanes() of them at best) for CbcEncryptLanes under key, on
  // the same tickets as the buffers; the caller leaves the lanes, their
  // buffers and key alone until the ticket is awaited. Needs no pass.
  [[nodiscard]] uint64_t SubmitChains(const CipherKey& key, std::span<ChainLane> lanes);

  // Returns once the buffer of ticket and every one before it are done;
  // ciphers any of them no worker has taken yet (not in CBC encryption).
  void Await(uint64_t ticket);

  // The BufferHash of ticket's buffer, once the ticket is awaited and
  // until MaxPending more are handed over.
  uint64_t HashOf(uint64_t ticket);
  // What the filler of ticket's buffer returned, on the same terms.
  FsError FillErrorOf(uint64_t ticket);

  // Awaits every buffer handed over and returns what the pass gives.
  [[nodiscard]] PassEnd Finish();

  // Runs work.RunLane(0) here and lanes 1 .. lanes - 1 on workers, and
  // returns once every lane that began has returned; a lane whose worker
  // wakes too late never begins. No buffer may be pending.
  void Spread(LaneWork& work, int lanes);
  // The pass's work on one buffer that filler fills with piece, on any
  // thread, several at once (not in CBC encryption, and not beside
  // Submit): filled, hashed, ciphered, its checksum and block mixes
  // folded into the pass's. The filler's result; hash gets the buffer's
  // BufferHash with PassHashes::Buffers.
  [[nodiscard]] FsError RunFilled(uint8_t* buffer, uint32_t length, BufferFiller& filler,
                                  uint64_t piece, uint64_t& hash);

 private:
  struct Slot {
    uint8_t* buffer;
    uint32_t length;
    uint32_t chainRight, chainLeft;  // CBC decryption: the block before the buffer
    BufferFiller* filler;            // fills the buffer, and the block before it, first
    uint64_t piece;                  // for the filler
    uint64_t hash;                   // PassHashes::Buffers
    FsError fillError;
    bool done;
    const CipherKey* chainsKey = nullptr;  // SubmitChains: lanes under their own key
    std::span<ChainLane> chains = {};
  };

  // What one buffer's ciphering gives, beside the bytes.
  struct Ciphered {
    uint32_t sum;
    uint64_t mixes, hash;
    FsError fillError;
  };

  static void WorkerMain(void* self);
  void Work();
  void RunSpreadLane(std::unique_lock<std::mutex>& lock);
  Ciphered Cipher(const Slot& slot, uint32_t& right, uint32_t& left) const;
  bool Runnable() const;
  bool LaneOpen() const { return spread_ != nullptr && lanesBegun_ < lanesWanted_; }
  bool WakeWanted() const;
  void WatchForWork();
  uint64_t Hand(const Slot& slot);
  uint64_t RunNext(std::unique_lock<std::mutex>& lock);

  void LeaveChains();

  SignalFreeThread thread_[MaxPending];
  int threads_ = 0;
  ChainGroup* chains_;
  bool joined_ = false;  // the pass is a member of chains_

  std::mutex mutex_;
  std::condition_variable work_;  // a buffer can be taken, or the workers end
  std::condition_variable done_;  // a buffer is done
  bool stop_ = false;
  int idle_ = 0;        // workers waiting for a buffer
  int running_ = 0;     // workers ciphering a buffer
  bool watch_ = false;  // a processor is left for the caller: idle workers watch before they sleep
  static constexpr uint64_t NoTicket = UINT64_MAX;
  uint64_t sleepingOn_ = NoTicket;  // the ticket the caller sleeps until done

  // The pass, set by Begin while no buffer is pending.
  BufferMode mode_ = BufferMode::EcbEncrypt;
  RoundCode code_ = RoundCode::Portable;
  const CipherKey* key_ = nullptr;
  PassHashes hashes_;
  bool onCaller_ = false;

  // Tickets: submitted_ handed over, taken_ taken by a worker, awaited_
  // known done with all before them; slot t % MaxPending holds ticket t.
  Slot slots_[MaxPending] = {};
  uint64_t submitted_ = 0, taken_ = 0, awaited_ = 0;
  std::atomic<uint64_t> handedOver_{0};  // counts hand-overs and Spreads, for a watching worker
  bool chainBusy_ = false;               // a CBC encryption buffer is running
  // CBC: the chaining value after the last buffer handed over (decryption)
  // or after the last buffer encrypted (encryption).
  uint32_t chainRight_ = 0, chainLeft_ = 0;
  // Folded by every thread that ciphers a buffer of the pass.
  std::atomic<uint32_t> checksum_{0};
  std::atomic<uint64_t> blockMixes_{0};

  // Spread: the work, the lanes it wants besides the caller's, those begun
  // on workers, and those still running there.
  LaneWork* spread_ = nullptr;
  int lanesWanted_ = 0, lanesBegun_ = 0, lanesRunning_ = 0;
};
