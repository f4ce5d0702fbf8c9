#include "cipher/second_core.h"

#include <pthread.h>
#include <sched.h>
#include <signal.h>

#include <atomic>
#include <chrono>

bool UseSecondCore = true;

namespace {

enum class WorkerState { NotStarted, Running, Unavailable };

WorkerState State = WorkerState::NotStarted;

// The task in hand, written by the main thread before it bumps Posted.
SecondCoreTask Task = nullptr;
void* Argument = nullptr;

// Counts of tasks handed over and finished; the worker owns Finished.
std::atomic<uint32_t> Posted{0};
std::atomic<uint32_t> Finished{0};
std::atomic<uint64_t> TasksRun{0};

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

void* WorkerMain(void*) {
  uint32_t seen = 0;
  for (;;) {
    seen = AwaitChange(Posted, seen);
    Task(Argument);
    TasksRun.fetch_add(1, std::memory_order_relaxed);
    Finished.store(seen, std::memory_order_release);
    Finished.notify_one();
  }
}

bool TwoProcessorsUsable() {
  cpu_set_t set;
  CPU_ZERO(&set);
  return sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) >= 2;
}

// The worker is detached and sleeps when idle; the process's exit ends it.
// It is created with every signal blocked and keeps that mask, so the break
// handler and all other signals stay with the main thread.
bool StartWorker() {
  if (!TwoProcessorsUsable()) return false;
  sigset_t all, saved;
  sigfillset(&all);
  if (pthread_sigmask(SIG_SETMASK, &all, &saved) != 0) return false;
  pthread_attr_t attributes;
  bool started = false;
  if (pthread_attr_init(&attributes) == 0) {
    pthread_t thread;
    started = pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED) == 0 &&
              pthread_create(&thread, &attributes, WorkerMain, nullptr) == 0;
    pthread_attr_destroy(&attributes);
  }
  pthread_sigmask(SIG_SETMASK, &saved, nullptr);
  return started;
}

}  // namespace

bool StartOnSecondCore(SecondCoreTask task, void* argument) {
  if (!UseSecondCore) return false;
  if (State == WorkerState::NotStarted)
    State = StartWorker() ? WorkerState::Running : WorkerState::Unavailable;
  if (State != WorkerState::Running) return false;
  Task = task;
  Argument = argument;
  Posted.fetch_add(1, std::memory_order_release);
  Posted.notify_one();
  return true;
}

void WaitForSecondCore() {
  const uint32_t target = Posted.load(std::memory_order_relaxed);
  uint32_t done = Finished.load(std::memory_order_acquire);
  while (done != target) done = AwaitChange(Finished, done);
}

uint64_t SecondCoreTasksRun() {
  return TasksRun.load(std::memory_order_relaxed);
}
