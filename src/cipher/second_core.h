// One worker thread on a second processor, so that the buffer routines
// whose blocks are independent can run two parts of a buffer at once.
// The caller owns it and uses it from one thread; one task at a time.
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstdint>

class SecondCore {
 public:
  using Task = void (*)(void* argument);

  SecondCore() = default;
  SecondCore(const SecondCore&) = delete;
  SecondCore& operator=(const SecondCore&) = delete;
  // Ends and joins the worker; no task may be pending.
  ~SecondCore();

  // Runs task(argument) on the worker and returns true at once, starting the
  // worker on first use; returns false without running it when there is no
  // worker (one usable processor, or the thread could not start). A task
  // started must be waited for before the next one is.
  [[nodiscard]] bool Start(Task task, void* argument);

  // Returns once the task last started has returned; its writes are then
  // visible to the caller.
  void Wait();

  // How many tasks the worker has run so far.
  uint64_t TasksRun() const { return tasksRun_.load(std::memory_order_relaxed); }

 private:
  enum class State { NotStarted, Running, Unavailable };

  static void* WorkerMain(void* self);
  bool StartWorker();

  State state_ = State::NotStarted;
  pthread_t thread_{};
  bool pending_ = false;  // a task started and not yet waited for
  // The task in hand, written by the caller before it bumps posted_; a
  // null task tells the worker to end.
  Task task_ = nullptr;
  void* argument_ = nullptr;
  // Counts of tasks handed over and finished; the worker owns finished_.
  std::atomic<uint32_t> posted_{0};
  std::atomic<uint32_t> finished_{0};
  std::atomic<uint64_t> tasksRun_{0};
};
