// Threads of vk's own work (the cipher workers, a body's reader) and the
// processors they may run on.
#pragma once

#include <thread>

// A thread that takes none of the process's signals: the break signals
// and every other stay with the main thread, whose handlers and key read
// see them. (Windows has no signals: its console's break arrives on a
// thread of the system's own, so nothing is masked there.) Not copyable;
// joined when it goes.
class SignalFreeThread {
 public:
  SignalFreeThread() = default;
  SignalFreeThread(const SignalFreeThread&) = delete;
  SignalFreeThread& operator=(const SignalFreeThread&) = delete;
  ~SignalFreeThread() { Join(); }

  // Runs run(arg) on a new thread; false where the system gives none.
  [[nodiscard]] bool Start(void (*run)(void*), void* arg);
  // Waits for the thread to end; nothing where none runs.
  void Join() {
    if (thread_.joinable()) thread_.join();
  }

 private:
  std::thread thread_;
};

// The processors this process may run on (its affinity), at least 1.
int UsableProcessors();
