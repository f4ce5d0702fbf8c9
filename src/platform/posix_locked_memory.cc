/*
 * Maps private pages for secrets and wipes them before giving them back; both functions round the
 * size alike, so FreeLocked needs the size AllocateLocked got.
 */
#include <sys/mman.h>
#include <unistd.h>

#include "platform/locked_memory.h"
#include "platform/secure_zero.h"

namespace {

// Rounds up to a multiple of the page size: with 4096, 1 gives 4096 and 4097 gives 8192.
std::size_t WholePages(std::size_t size) {
  const long page = sysconf(_SC_PAGESIZE);
  const std::size_t pageSize = page > 0 ? static_cast<std::size_t>(page) : 4096;
  return (size + pageSize - 1) / pageSize * pageSize;
}

}  // namespace

void* AllocateLocked(std::size_t size) {
  const std::size_t length = WholePages(size);
  void* memory = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED) return nullptr;
  // Both are best effort: the memory serves as well without them.
  (void)madvise(memory, length, MADV_DONTDUMP);
  (void)mlock(memory, length);
  return memory;
}

void FreeLocked(void* memory, std::size_t size) {
  if (memory == nullptr) return;
  const std::size_t length = WholePages(size);
  // Comes before munlock: once unlocked, pages still holding secrets could go to swap.
  SecureZero(memory, length);
  (void)munlock(memory, length);
  (void)munmap(memory, length);
}
