// Threads of vk's own work take none of the process's signals, so that a
// break always reaches the main thread's handler and key read; the caller's
// own mask stays as it was.
#include <gtest/gtest.h>
#include <signal.h>

#include "platform/thread.h"

namespace {

TEST(SignalFreeThread, TakesNoSignalAndLeavesTheCallersMaskAlone) {
  sigset_t before;
  ASSERT_EQ(pthread_sigmask(SIG_SETMASK, nullptr, &before), 0);
  sigset_t seen;
  sigemptyset(&seen);
  {
    SignalFreeThread thread;
    ASSERT_TRUE(thread.Start(
        [](void* mask) { pthread_sigmask(SIG_SETMASK, nullptr, static_cast<sigset_t*>(mask)); },
        &seen));
  }
  for (const int signal : {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGWINCH, SIGPIPE, SIGIO, SIGCONT})
    EXPECT_EQ(sigismember(&seen, signal), 1) << signal;
  sigset_t after;
  ASSERT_EQ(pthread_sigmask(SIG_SETMASK, nullptr, &after), 0);
  EXPECT_EQ(sigismember(&after, SIGINT), sigismember(&before, SIGINT));
  EXPECT_EQ(sigismember(&after, SIGTERM), sigismember(&before, SIGTERM));
}

}  // namespace
