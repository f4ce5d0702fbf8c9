#include "cipher/cipher_workers.h"

#include <algorithm>
#include <cassert>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "platform/byte_order.h"
#include "platform/secure_zero.h"
#include "platform/thread.h"

namespace {

void SpinPause() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

}  // namespace

int CipherThreadsFor(int buffers) {
  const int cpus = UsableProcessors();
  return cpus <= 1 ? 0 : std::min({cpus, buffers, CipherWorkers::MaxPending});
}

// The workers take no signals: the break handler and all other signals
// stay with the caller's thread.
CipherWorkers::CipherWorkers(int threads, ChainGroup* chains) : chains_(chains) {
  threads = std::clamp(threads, 0, MaxPending);
  if (threads == 0) return;
  ClearVectorRegisters();                 // the workers must not start with the password's bytes
  watch_ = threads < UsableProcessors();  // set before the workers read it
  while (threads_ < threads && thread_[threads_].Start(WorkerMain, this)) ++threads_;
}

CipherWorkers::~CipherWorkers() {
  LeaveChains();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    assert(awaited_ == submitted_);
    stop_ = true;
  }
  work_.notify_all();
  for (int i = 0; i < threads_; ++i) thread_[i].Join();
}

void CipherWorkers::Begin(BufferMode mode, const CipherKey& key, uint32_t chainRight,
                          uint32_t chainLeft, const PassHashes& hashes, bool onCaller) {
  LeaveChains();
  // Only bodies of several buffers meet: a small one would wait on the
  // others' pieces for less work than the wait.
  if (chains_ != nullptr && threads_ == 0 && mode == BufferMode::CbcEncrypt && !onCaller &&
      hashes.Key == nullptr && &key == &chains_->Key()) {
    chains_->Join();
    joined_ = true;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  assert(awaited_ == submitted_);
  mode_ = mode;
  code_ = FastestRoundCode();
  key_ = &key;
  hashes_ = hashes.Key != nullptr ? hashes : PassHashes{};
  onCaller_ = onCaller;
  chainRight_ = chainRight;
  chainLeft_ = chainLeft;
  checksum_.store(0, std::memory_order_relaxed);
  blockMixes_.store(0, std::memory_order_relaxed);
}

// Fills, hashes and ciphers one buffer (the lock released): the chaining
// block of a filled buffer is the one read before it.
CipherWorkers::Ciphered CipherWorkers::Cipher(const Slot& slot, uint32_t& right,
                                              uint32_t& left) const {
  const PassHashes hashes = hashes_;
  Ciphered out{0, 0, 0, FsError::None};
  const uint8_t* hashed = slot.buffer;
  std::size_t hashedLength = slot.length;
  if (slot.filler != nullptr) {
    out.fillError = slot.filler->Fill(slot.piece, slot.buffer, slot.length);
    left = Load32(slot.buffer - 8);
    right = Load32(slot.buffer - 4);
    hashed -= 8;
    hashedLength += 8;
  }
  if (out.fillError != FsError::None) return out;
  if (hashes.Buffers) out.hash = BufferHash(*hashes.Key, hashed, hashedLength);
  if (joined_) {
    ChainLane lane{slot.buffer, slot.length, right, left, 0};
    chains_->Encrypt(lane);
    right = lane.ChainRight, left = lane.ChainLeft;
    out.sum = lane.Checksum;
    return out;
  }
  out.sum = RunBuffer(mode_, code_, *key_, slot.buffer, slot.length, right, left,
                      hashes.Blocks ? hashes.Key : nullptr, &out.mixes);
  return out;
}

// Takes the next buffer (Runnable), ciphers it with the lock released and
// marks it done.
uint64_t CipherWorkers::RunNext(std::unique_lock<std::mutex>& lock) {
  const uint64_t ticket = taken_++;
  Slot& slot = slots_[ticket % MaxPending];
  const bool lanes = slot.chainsKey != nullptr;
  const bool chained = !lanes && mode_ == BufferMode::CbcEncrypt;
  uint32_t right = chained ? chainRight_ : slot.chainRight;
  uint32_t left = chained ? chainLeft_ : slot.chainLeft;
  if (chained) chainBusy_ = true;
  const bool wake = WakeWanted();
  lock.unlock();
  if (wake) work_.notify_one();
  Ciphered out{0, 0, 0, FsError::None};
  if (lanes) {
    CbcEncryptLanes(*slot.chainsKey, slot.chains);
  } else {
    out = Cipher(slot, right, left);
  }
  lock.lock();
  if (chained) chainRight_ = right, chainLeft_ = left, chainBusy_ = false;
  checksum_.fetch_xor(out.sum, std::memory_order_relaxed);
  blockMixes_.fetch_xor(out.mixes, std::memory_order_relaxed);
  slot.hash = out.hash;
  slot.fillError = out.fillError;
  slot.done = true;
  return ticket;
}

FsError CipherWorkers::RunFilled(uint8_t* buffer, uint32_t length, BufferFiller& filler,
                                 uint64_t piece, uint64_t& hash) {
  assert(mode_ != BufferMode::CbcEncrypt);
  uint32_t right = 0, left = 0;
  const Ciphered out =
      Cipher({buffer, length, 0, 0, &filler, piece, 0, FsError::None, false}, right, left);
  checksum_.fetch_xor(out.sum, std::memory_order_relaxed);
  blockMixes_.fetch_xor(out.mixes, std::memory_order_relaxed);
  hash = out.hash;
  return out.fillError;
}

// Waking a thread costs the waker a system call and an interrupt to another
// processor, and the woken one some time before it runs: a worker is woken
// for a buffer only when more are waiting than there are workers awake and
// free to take one (watching, or between two buffers). One still
// ciphering is not: a buffer left for it would wait while another sleeps.
bool CipherWorkers::WakeWanted() const {
  return idle_ != 0 && Runnable() &&
         submitted_ - taken_ > static_cast<uint64_t>(threads_ - idle_ - running_);
}

uint64_t CipherWorkers::Submit(uint8_t* buffer, uint32_t length) {
  return Hand({buffer, length, 0, 0, nullptr, 0, 0, FsError::None, false});
}

uint64_t CipherWorkers::Submit(uint8_t* buffer, uint32_t length, BufferFiller& filler,
                               uint64_t piece) {
  assert(mode_ != BufferMode::CbcEncrypt);
  return Hand({buffer, length, 0, 0, &filler, piece, 0, FsError::None, false});
}

uint64_t CipherWorkers::SubmitChains(const CipherKey& key, std::span<ChainLane> lanes) {
  Slot slot{nullptr, 0, 0, 0, nullptr, 0, 0, FsError::None, false};
  slot.chainsKey = &key;
  slot.chains = lanes;
  return Hand(slot);
}

uint64_t CipherWorkers::Hand(const Slot& handed) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (submitted_ - awaited_ >= MaxPending) {
    std::fputs("vk: cipher workers overrun\n", stderr);
    std::abort();
  }
  const uint64_t ticket = submitted_;
  Slot& slot = slots_[ticket % MaxPending];
  slot = handed;
  slot.chainRight = chainRight_;
  slot.chainLeft = chainLeft_;
  uint8_t* const buffer = slot.buffer;
  const uint32_t length = slot.length;
  // A CBC buffer decrypts from the last ciphertext block of the buffer
  // before it, read here before a worker deciphers that buffer over it
  // (a filled buffer gets that block beside it).
  if (slot.filler == nullptr && slot.chainsKey == nullptr && mode_ == BufferMode::CbcDecrypt &&
      length >= 8) {
    uint8_t* last = buffer + (length / 8 - 1) * 8;
    chainLeft_ = Load32(last);
    chainRight_ = Load32(last + 4);
  }
  ++submitted_;
  handedOver_.fetch_add(1, std::memory_order_relaxed);
  if (threads_ == 0 || (onCaller_ && slot.chainsKey == nullptr)) {
    RunNext(lock);
    return ticket;
  }
  const bool wake = WakeWanted();
  lock.unlock();
  if (wake) work_.notify_one();
  return ticket;
}

// Only the pass's CBC encryption chain waits for the buffer before it;
// lanes handed over (SubmitChains) hold chains of their own.
bool CipherWorkers::Runnable() const {
  return taken_ < submitted_ && !(mode_ == BufferMode::CbcEncrypt && chainBusy_ &&
                                  slots_[taken_ % MaxPending].chainsKey == nullptr);
}

void CipherWorkers::WorkerMain(void* self) {
  static_cast<CipherWorkers*>(self)->Work();
}

// A worker out of work watches a while for the next buffer before it
// sleeps: the caller then hands its buffers over without a wake-up, which
// costs it a system call each, on the thread that reads them all. Only
// where a processor is left for the caller, which it would otherwise take.
void CipherWorkers::WatchForWork() {
  constexpr auto Watch = std::chrono::microseconds(20);  // a fifth of a buffer's ciphering
  const uint64_t seen = handedOver_.load(std::memory_order_relaxed);
  const auto until = std::chrono::steady_clock::now() + Watch;
  do {
    for (int i = 0; i < 32; ++i) {
      if (handedOver_.load(std::memory_order_relaxed) != seen) return;
      SpinPause();
    }
  } while (std::chrono::steady_clock::now() < until);
}

// A worker that finishes a CBC encryption buffer takes the next one itself
// when it is there, so the chain passes between threads only when the
// caller has fallen behind.
void CipherWorkers::Work() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    if (watch_ && !stop_ && !Runnable() && !LaneOpen()) {
      lock.unlock();
      WatchForWork();
      lock.lock();
    }
    if (!stop_ && !Runnable() && !LaneOpen()) {
      ++idle_;
      work_.wait(lock, [this] { return stop_ || Runnable() || LaneOpen(); });
      --idle_;
    }
    if (stop_) return;
    if (LaneOpen()) {
      RunSpreadLane(lock);
      continue;
    }
    ++running_;
    const uint64_t ticket = RunNext(lock);
    --running_;
    if (ticket == sleepingOn_) done_.notify_one();
  }
}

void CipherWorkers::Await(uint64_t ticket) {
  std::unique_lock<std::mutex> lock(mutex_);
  assert(ticket < submitted_);
  while (awaited_ <= ticket) {
    if (slots_[awaited_ % MaxPending].done) {
      ++awaited_;
      continue;
    }
    // A buffer no worker has taken yet is ciphered here rather than waited
    // for: a sleeping worker can take longer to wake than the work takes.
    // Not the chain of CBC encryption, which this thread would then keep,
    // reading and writing only between its buffers.
    if (taken_ <= ticket && mode_ != BufferMode::CbcEncrypt && Runnable()) {
      RunNext(lock);
      continue;
    }
    // One wake-up for the lot: sleeps until the last buffer not yet done.
    uint64_t last = ticket;
    while (slots_[last % MaxPending].done) --last;
    sleepingOn_ = last;
    done_.wait(lock, [&] { return slots_[last % MaxPending].done; });
    sleepingOn_ = NoTicket;
  }
}

uint64_t CipherWorkers::HashOf(uint64_t ticket) {
  std::lock_guard<std::mutex> lock(mutex_);
  assert(ticket < awaited_ && submitted_ <= ticket + MaxPending);
  return slots_[ticket % MaxPending].hash;
}

FsError CipherWorkers::FillErrorOf(uint64_t ticket) {
  std::lock_guard<std::mutex> lock(mutex_);
  assert(ticket < awaited_ && submitted_ <= ticket + MaxPending);
  return slots_[ticket % MaxPending].fillError;
}

void CipherWorkers::MeetChains(ChainGroup* chains) {
  LeaveChains();
  chains_ = chains;
}

void CipherWorkers::LeaveChains() {
  if (joined_) chains_->Leave();
  joined_ = false;
}

PassEnd CipherWorkers::Finish() {
  uint64_t submitted;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    submitted = submitted_;
  }
  if (submitted != 0) Await(submitted - 1);
  LeaveChains();  // no more buffers of this pass
  std::lock_guard<std::mutex> lock(mutex_);
  return {checksum_.load(std::memory_order_relaxed), blockMixes_.load(std::memory_order_relaxed),
          chainRight_, chainLeft_};
}

void CipherWorkers::RunSpreadLane(std::unique_lock<std::mutex>& lock) {
  LaneWork& work = *spread_;
  const int lane = ++lanesBegun_;
  ++lanesRunning_;
  lock.unlock();
  work.RunLane(lane);
  lock.lock();
  if (--lanesRunning_ == 0) done_.notify_one();
}

// The caller runs a lane of its own at once, so a worker that wakes late
// costs nothing: once the caller's lane is out of work, lanes not begun
// are closed, and only those running are waited for.
void CipherWorkers::Spread(LaneWork& work, int lanes) {
  const int wanted = std::clamp(lanes - 1, 0, threads_);
  if (wanted == 0) return work.RunLane(0);
  std::unique_lock<std::mutex> lock(mutex_);
  assert(awaited_ == submitted_ && spread_ == nullptr);
  spread_ = &work;
  lanesWanted_ = wanted;
  lanesBegun_ = lanesRunning_ = 0;
  handedOver_.fetch_add(1, std::memory_order_relaxed);  // a watching worker looks again
  const int sleeping = idle_;
  lock.unlock();
  if (wanted >= sleeping) {
    work_.notify_all();
  } else {
    for (int i = 0; i < wanted; ++i) work_.notify_one();
  }
  work.RunLane(0);
  lock.lock();
  lanesWanted_ = lanesBegun_;
  done_.wait(lock, [this] { return lanesRunning_ == 0; });
  spread_ = nullptr;
}
