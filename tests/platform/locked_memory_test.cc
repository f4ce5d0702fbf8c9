#include "platform/locked_memory.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool LocksWork = false;  // the sanitizers' runtime ignores mlock
#else
constexpr bool LocksWork = true;
#endif

// The kernel's flags of the mapping that starts at memory ("lo": locked,
// "dd": left out of core dumps); empty when there is none.
std::string MappingFlags(const void* memory) {
  char start[32];
  std::snprintf(start, sizeof start, "%lx-", reinterpret_cast<unsigned long>(memory));
  std::ifstream smaps("/proc/self/smaps");
  std::string line;
  bool inside = false;
  while (std::getline(smaps, line)) {
    if (line.rfind(start, 0) == 0) inside = true;
    if (inside && line.rfind("VmFlags:", 0) == 0) return line + " ";
  }
  return {};
}

bool HasFlag(const std::string& flags, const char* flag) {
  return flags.find(std::string(" ") + flag + " ") != std::string::npos;
}

TEST(LockedMemory, WholePagesLockedZeroedAndOutOfDumps) {
  const long page = sysconf(_SC_PAGESIZE);
  const std::size_t size = 3 * static_cast<std::size_t>(page) + 1;
  auto* memory = static_cast<uint8_t*>(AllocateLocked(size));
  ASSERT_NE(memory, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(memory) % page, 0u);
  for (std::size_t i = 0; i < size; ++i) ASSERT_EQ(memory[i], 0) << i;
  memory[size - 1] = 1;
  const std::string flags = MappingFlags(memory);
  EXPECT_EQ(HasFlag(flags, "lo"), LocksWork) << flags;  // root may always lock
  EXPECT_TRUE(HasFlag(flags, "dd")) << flags;
  FreeLocked(memory, size);
  EXPECT_EQ(MappingFlags(memory), "");
  FreeLocked(nullptr, size);
}

// An ordinary user whose lock limit is 0 still gets the memory, unlocked
// but out of core dumps.
TEST(LockedMemory, NoLockAllowedIsNoFailure) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const rlimit none{0, 0};
    if (setrlimit(RLIMIT_MEMLOCK, &none) != 0 || setresuid(65534, 65534, 65534) != 0) _exit(10);
    auto* memory = static_cast<uint8_t*>(AllocateLocked(65024));
    if (memory == nullptr) _exit(11);
    memory[65023] = 1;
    const std::string flags = MappingFlags(memory);
    if (HasFlag(flags, "lo") || !HasFlag(flags, "dd")) _exit(12);
    FreeLocked(memory, 65024);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
