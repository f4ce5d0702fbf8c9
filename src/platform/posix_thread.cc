/*
 * Starts a thread with signals blocked and counts the processors the caller may run on.
 */
#include <pthread.h>
#include <sched.h>
#include <signal.h>

#include <system_error>

#include "platform/thread.h"

// Created with every signal blocked, the thread keeps that mask.
bool SignalFreeThread::Start(void (*run)(void*), void* arg) {
  sigset_t all, saved;
  sigfillset(&all);
  // Assigning to a joinable std::thread would terminate the program.
  if (thread_.joinable() || pthread_sigmask(SIG_SETMASK, &all, &saved) != 0) return false;
  bool started = true;
  try {
    thread_ = std::thread(run, arg);
  } catch (const std::system_error&) {
    started = false;
  }
  // Also reached after a failed start, so the caller never stays blocked.
  pthread_sigmask(SIG_SETMASK, &saved, nullptr);
  return started;
}

int UsableProcessors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  return sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
}
