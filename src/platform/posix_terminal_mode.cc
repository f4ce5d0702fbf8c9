#include <signal.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>

#include "platform/process.h"
#include "platform/terminal_mode.h"

namespace {

// Signals whose default ends the process; the terminal is put back first.
constexpr int FatalSignals[] = {SIGSEGV, SIGBUS,    SIGFPE,  SIGILL,  SIGABRT, SIGTRAP, SIGSYS,
                                SIGALRM, SIGVTALRM, SIGPROF, SIGUSR1, SIGUSR2, SIGXCPU, SIGXFSZ};

// Read by the signal handlers: -1 once the mode is released (or never set).
volatile std::sig_atomic_t modeFd = -1;
termios ownSettings{};
termios keySettings{};
volatile std::sig_atomic_t continued = 0;

void SetKeySettings() {
  if (modeFd >= 0) tcsetattr(modeFd, TCSANOW, &keySettings);
}

// Installed with SA_RESETHAND: the raise meets the default action.
void OnFatal(int sig) {
  RestoreTerminalMode();
  raise(sig);
}

// Stops as the default action would, with the terminal put back first;
// the stop takes effect when the handler unblocks the signal.
void OnStop(int) {
  RestoreTerminalMode();
  signal(SIGTSTP, SIG_DFL);
  raise(SIGTSTP);
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &stop, nullptr);
  // Continued here.
  struct sigaction action {};
  action.sa_handler = OnStop;
  action.sa_flags = SA_RESTART;
  sigaction(SIGTSTP, &action, nullptr);
}

void OnContinue(int) {
  SetKeySettings();
  continued = 1;
  WakeFromSignal();
}

// The fatal signals' handlers run here: a stack overflow leaves no room on
// the thread's own stack, and the terminal must still get its mode back.
// 64 KiB holds the largest signal frame (AVX-512 state) many times over.
alignas(64) char alternateStack[64 * 1024];

void UseAlternateStack() {
  stack_t stack{};
  stack.ss_sp = alternateStack;
  stack.ss_size = sizeof alternateStack;
  (void)sigaltstack(&stack, nullptr);  // refused: the handlers run on the thread's stack
}

void Install(int sig, void (*handler)(int), int flags) {
  struct sigaction old {};
  sigaction(sig, nullptr, &old);
  if (old.sa_handler == SIG_IGN) return;  // what the caller ignores stays ignored
  struct sigaction action {};
  sigemptyset(&action.sa_mask);
  action.sa_handler = handler;
  action.sa_flags = flags;
  sigaction(sig, &action, nullptr);
}

}  // namespace

bool HoldKeyMode(int fd) {
  if (modeFd >= 0) return true;
  if (isatty(fd) != 1 || tcgetattr(fd, &ownSettings) != 0) return false;
  keySettings = ownSettings;
  keySettings.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHOCTL | ECHONL);
  keySettings.c_lflag |= ISIG;
  keySettings.c_cc[VMIN] = 1;
  keySettings.c_cc[VTIME] = 0;
  modeFd = fd;
  WakeFd();  // the pipe exists before any handler may need it
  atexit(RestoreTerminalMode);
  UseAlternateStack();
  for (const int sig : FatalSignals) Install(sig, OnFatal, SA_RESETHAND | SA_NODEFER | SA_ONSTACK);
  Install(SIGTSTP, OnStop, SA_RESTART);
  Install(SIGCONT, OnContinue, SA_RESTART);
  SetKeySettings();
  return true;
}

void RestoreTerminalMode() {
  if (modeFd >= 0) tcsetattr(modeFd, TCSANOW, &ownSettings);
}

void ReleaseKeyMode() {
  RestoreTerminalMode();
  modeFd = -1;
}

bool TakeContinued() {
  if (continued == 0) return false;
  continued = 0;
  return true;
}
