#include "cipher/second_core.h"

#include <sched.h>
#include <signal.h>

#include <cassert>
#include <chrono>

namespace {

// Spins on a counter for a while before sleeping on it, so that a hand-off
// between buffers costs well under a microsecond rather than a wake-up: an
// idle virtual processor can take some 200 us to wake. Half a millisecond
// outlasts a work buffer's file I/O (some 50 us from tmpfs) many times.
constexpr auto Spin = std::chrono::microseconds(500);

inline void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

uint32_t AwaitChange(const std::atomic<uint32_t>& counter, uint32_t old) {
  const auto deadline = std::chrono::steady_clock::now() + Spin;
  do {
    for (int i = 0; i < 32; ++i) {
      const uint32_t now = counter.load(std::memory_order_acquire);
      if (now != old) return now;
      CpuRelax();
    }
  } while (std::chrono::steady_clock::now() < deadline);
  counter.wait(old, std::memory_order_acquire);
  return counter.load(std::memory_order_acquire);
}

bool TwoProcessorsUsable() {
  cpu_set_t set;
  CPU_ZERO(&set);
  return sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) >= 2;
}

}  // namespace

void* SecondCore::WorkerMain(void* self) {
  SecondCore& core = *static_cast<SecondCore*>(self);
  uint32_t seen = 0;
  for (;;) {
    seen = AwaitChange(core.posted_, seen);
    if (core.task_ == nullptr) return nullptr;
    core.task_(core.argument_);
    core.tasksRun_.fetch_add(1, std::memory_order_relaxed);
    core.finished_.store(seen, std::memory_order_release);
    core.finished_.notify_one();
  }
}

// The worker is created with every signal blocked and keeps that mask, so
// the break handler and all other signals stay with the caller's thread.
bool SecondCore::StartWorker() {
  if (!TwoProcessorsUsable()) return false;
  sigset_t all, saved;
  sigfillset(&all);
  if (pthread_sigmask(SIG_SETMASK, &all, &saved) != 0) return false;
  const bool started = pthread_create(&thread_, nullptr, WorkerMain, this) == 0;
  pthread_sigmask(SIG_SETMASK, &saved, nullptr);
  return started;
}

SecondCore::~SecondCore() {
  assert(!pending_);
  if (state_ != State::Running) return;
  task_ = nullptr;
  posted_.fetch_add(1, std::memory_order_release);
  posted_.notify_one();
  pthread_join(thread_, nullptr);
}

bool SecondCore::Start(Task task, void* argument) {
  assert(!pending_ && task != nullptr);
  if (state_ == State::NotStarted) state_ = StartWorker() ? State::Running : State::Unavailable;
  if (state_ != State::Running) return false;
  pending_ = true;
  task_ = task;
  argument_ = argument;
  posted_.fetch_add(1, std::memory_order_release);
  posted_.notify_one();
  return true;
}

void SecondCore::Wait() {
  const uint32_t target = posted_.load(std::memory_order_relaxed);
  uint32_t done = finished_.load(std::memory_order_acquire);
  while (done != target) done = AwaitChange(finished_, done);
  pending_ = false;
}
