// How many cipher workers a run starts follows the processors this
// process may use, as SetProcessAffinityMask sets them.
#include <gtest/gtest.h>
#include <windows.h>

#include "cipher/cipher_workers.h"

namespace {

// None on one processor (the caller ciphers), else one per processor up
// to one per buffer.
TEST(CipherWorkersTest, ThreadsFollowTheUsableProcessors) {
  DWORD_PTR saved = 0, system = 0;
  ASSERT_TRUE(GetProcessAffinityMask(GetCurrentProcess(), &saved, &system));
  const DWORD_PTR first = saved & (~saved + 1);
  ASSERT_TRUE(SetProcessAffinityMask(GetCurrentProcess(), first));
  EXPECT_EQ(CipherThreadsFor(10), 0);
  const DWORD_PTR rest = saved & ~first;
  if (rest != 0) {
    const DWORD_PTR two = first | (rest & (~rest + 1));
    ASSERT_TRUE(SetProcessAffinityMask(GetCurrentProcess(), two));
    EXPECT_EQ(CipherThreadsFor(10), 2);
    EXPECT_EQ(CipherThreadsFor(1), 1);
  }
  ASSERT_TRUE(SetProcessAffinityMask(GetCurrentProcess(), saved));
}

}  // namespace
