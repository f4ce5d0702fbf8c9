#include <windows.h>

#include "platform/locked_memory.h"
#include "platform/secure_zero.h"

// VirtualAlloc gives whole pages, zeroed. Windows writes no core dump of
// its own; what Windows Error Reporting may keep is the next step's.
void* AllocateLocked(std::size_t size) {
  void* memory = VirtualAlloc(nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
  if (memory != nullptr) (void)VirtualLock(memory, size);  // refused: stays unlocked
  return memory;
}

void FreeLocked(void* memory, std::size_t size) {
  if (memory == nullptr) return;
  SecureZero(memory, size);
  (void)VirtualUnlock(memory, size);
  VirtualFree(memory, 0, MEM_RELEASE);
}
