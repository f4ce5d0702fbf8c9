#include <windows.h>

#include "platform/locked_memory.h"
#include "platform/secure_zero.h"

namespace {

// Windows Error Reporting leaves registered blocks out of the dumps it
// writes (kernel32, Windows 10 and later; at most 512 per process).
using ExcludeFunction = HRESULT(WINAPI*)(const void*, DWORD);
using IncludeFunction = HRESULT(WINAPI*)(const void*);

template <typename Function>
Function Kernel32(const char* name) {
  const HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  return kernel == nullptr
             ? nullptr
             : reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(kernel, name)));
}

// VirtualLock holds no more than the working set's minimum allows: it is
// raised by the block first.
void GrowWorkingSet(std::size_t size) {
  const HANDLE self = GetCurrentProcess();
  SIZE_T least = 0, most = 0;
  if (GetProcessWorkingSetSize(self, &least, &most))
    (void)SetProcessWorkingSetSize(self, least + size, most + size);
}

}  // namespace

// VirtualAlloc gives whole pages, zeroed; locked where allowed and kept
// out of error reports' dumps.
void* AllocateLocked(std::size_t size) {
  void* memory = VirtualAlloc(nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
  if (memory == nullptr) return nullptr;
  GrowWorkingSet(size);
  (void)VirtualLock(memory, size);  // refused: stays unlocked
  static const auto exclude = Kernel32<ExcludeFunction>("WerRegisterExcludedMemoryBlock");
  if (exclude != nullptr && size <= MAXDWORD) (void)exclude(memory, static_cast<DWORD>(size));
  return memory;
}

void FreeLocked(void* memory, std::size_t size) {
  if (memory == nullptr) return;
  SecureZero(memory, size);
  static const auto include = Kernel32<IncludeFunction>("WerUnregisterExcludedMemoryBlock");
  if (include != nullptr) (void)include(memory);
  (void)VirtualUnlock(memory, size);
  VirtualFree(memory, 0, MEM_RELEASE);
}
