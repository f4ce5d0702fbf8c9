// The process's signal dispositions: what the caller ignores stays
// ignored, and a crash still gives the terminal its own mode back.
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstddef>

#include "platform/process.h"
#include "platform/terminal_mode.h"

namespace {

// nohup starts a program with SIGHUP ignored, a script's "&" job with
// SIGINT and SIGQUIT ignored: a hang-up or Ctrl-C must then not break the run.
TEST(BreakSignals, OneIgnoredAtStartStaysIgnored) {
  struct sigaction hangUp {
  }, terminate{};
  sigaction(SIGHUP, nullptr, &hangUp);
  sigaction(SIGTERM, nullptr, &terminate);
  signal(SIGHUP, SIG_IGN);
  volatile std::sig_atomic_t flag = 0;
  HookBreakSignals(&flag);
  struct sigaction now {};
  sigaction(SIGHUP, nullptr, &now);
  EXPECT_EQ(now.sa_handler, SIG_IGN);
  raise(SIGHUP);
  EXPECT_EQ(flag, 0);
  raise(SIGTERM);  // one not ignored is hooked
  EXPECT_EQ(flag, 1);
  RestoreBreakSignals();
  sigaction(SIGHUP, &hangUp, nullptr);
  sigaction(SIGTERM, &terminate, nullptr);
}

// Each call takes a frame of its own until the stack is gone.
std::size_t Deeper(std::size_t left) {
  volatile char frame[512];
  frame[0] = static_cast<char>(left);
  if (left == 0) return frame[0];
  return Deeper(left - 1) + frame[0];  // not a tail call
}

// A stack overflow leaves no room for a handler on the stack that
// overflowed: the terminal's mode comes back all the same.
TEST(TerminalMode, ComesBackAfterAStackOverflow) {
  int master = -1;
  const pid_t child = forkpty(&master, nullptr, nullptr, nullptr);
  ASSERT_GE(child, 0);
  if (child == 0) {
    const rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    if (!HoldKeyMode(STDIN_FILENO)) _exit(2);
    volatile std::size_t forever = static_cast<std::size_t>(-1);
    _exit(static_cast<int>(Deeper(forever)));
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status)) << "exit " << WEXITSTATUS(status);
  EXPECT_EQ(WTERMSIG(status), SIGSEGV);
  termios settings{};
  ASSERT_EQ(tcgetattr(master, &settings), 0);
  EXPECT_EQ(settings.c_lflag & (ECHO | ICANON), static_cast<tcflag_t>(ECHO | ICANON));
  close(master);
}

}  // namespace
