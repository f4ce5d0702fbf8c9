#include <windows.h>

#include <bit>
#include <system_error>

#include "platform/thread.h"

bool SignalFreeThread::Start(void (*run)(void*), void* arg) {
  if (thread_.joinable()) return false;
  try {
    thread_ = std::thread(run, arg);
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

// The process's affinity covers its own processor group (64 at most);
// where it cannot be read, every active processor counts.
int UsableProcessors() {
  DWORD_PTR process = 0, system = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0)
    return std::popcount(static_cast<unsigned long long>(process));
  const DWORD active = GetActiveProcessorCount(ALL_PROCESSOR_GROUPS);
  return active > 0 ? static_cast<int>(active) : 1;
}
