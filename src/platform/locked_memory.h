// Memory for secrets (key tables, work buffers, the password): whole pages
// of their own, locked in memory where the system allows, so that they are
// never written to swap, and left out of core dumps.
#pragma once

#include <cstddef>

// size bytes, zeroed and page-aligned; nullptr when memory runs out. A lock
// the system refuses (a low RLIMIT_MEMLOCK) leaves the memory unlocked.
[[nodiscard]] void* AllocateLocked(std::size_t size);

// Zeroes, unlocks and frees what AllocateLocked(size) gave; nullptr is no-op.
void FreeLocked(void* memory, std::size_t size);
