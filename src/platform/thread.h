// Threads of vk's own work (the cipher workers, a body's reader) and the
// processors they may run on.
#pragma once

#include <functional>
#include <thread>

// A thread that takes none of the process's signals: the break signals
// and every other stay with the main thread, whose handlers and key read
// see them. (Windows has no signals: its console's break arrives on a
// thread of the system's own, so nothing is masked there.) Not copyable;
// movable as a std::thread is; joined when it goes.
class SignalFreeThread {
 public:
  SignalFreeThread() = default;
  SignalFreeThread(SignalFreeThread&&) = default;
  SignalFreeThread& operator=(SignalFreeThread&&) = default;
  ~SignalFreeThread() { Join(); }

  // Runs work on a new thread; false where the system gives none (or this
  // one runs already).
  [[nodiscard]] bool Start(std::function<void()> work);
  // Waits for the thread to end; nothing where none runs.
  void Join() {
    if (thread_.joinable()) thread_.join();
  }

 private:
  std::thread thread_;
};

// The processors this process may run on (its affinity), at least 1.
int UsableProcessors();
