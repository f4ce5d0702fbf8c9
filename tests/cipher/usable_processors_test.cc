// How many cipher threads a run starts, under the processor affinity the
// system gives the process (sched_setaffinity: a POSIX service).
#include <gtest/gtest.h>
#include <sched.h>

#include <vector>

#include "cipher/cipher_workers.h"

namespace {

// The count follows the processors this thread may use: none on one (the
// caller ciphers), else one per processor up to one per buffer.
TEST(CipherWorkersTest, ThreadsFollowTheUsableProcessors) {
  cpu_set_t saved;
  ASSERT_EQ(sched_getaffinity(0, sizeof saved, &saved), 0);
  std::vector<int> cpus;
  for (int c = 0; c < CPU_SETSIZE && cpus.size() < 2; ++c)
    if (CPU_ISSET(c, &saved)) cpus.push_back(c);
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(cpus[0], &set);
  ASSERT_EQ(sched_setaffinity(0, sizeof set, &set), 0);
  EXPECT_EQ(CipherThreadsFor(10), 0);
  if (cpus.size() == 2) {
    CPU_SET(cpus[1], &set);
    ASSERT_EQ(sched_setaffinity(0, sizeof set, &set), 0);
    EXPECT_EQ(CipherThreadsFor(10), 2);
    EXPECT_EQ(CipherThreadsFor(1), 1);
  }
  ASSERT_EQ(sched_setaffinity(0, sizeof saved, &saved), 0);
}

}  // namespace
