/*
 * Handles break signals, waits that a signal can end, program and configuration paths, and
 * resource limits. A signal handler only sets a flag and puts a byte into a pipe; a wait drains
 * that pipe, tests the flag, then polls the pipe beside its input, so a signal landing between
 * test and poll still ends the poll. HookBreakSignals comes first: until then BreakSignalled is
 * false and RestoreBreakSignals does nothing.
 */
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstdlib>

#include "platform/process.h"

namespace {

constexpr int BreakSignals[] = {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGPIPE};
constexpr int SignalCount = sizeof BreakSignals / sizeof BreakSignals[0];

struct sigaction saved[SignalCount];
bool hooked = false;
volatile std::sig_atomic_t* breakFlag = nullptr;

int wakePipe[2] = {-1, -1};

// Opens the pipe on first need; after a failure the read end stays -1 and the next call tries
// again. Non-blocking, so a handler cannot hang on a full pipe and DrainWake stops once it is
// empty.
void OpenWakePipe() {
  if (wakePipe[0] < 0 && pipe2(wakePipe, O_CLOEXEC | O_NONBLOCK) != 0) wakePipe[0] = -1;
}

void OnBreak(int) {
  *breakFlag = 1;
  WakeFromSignal();
}

// Keeps the slash: "/usr/bin/x" gives "/usr/bin/", a bare name gives an empty string.
std::string DirectoryPart(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

}  // namespace

// A descriptor left closed would go to the next file opened, which would then receive what is
// written to standard output or error.
bool FillStandardDescriptors() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free descriptor: the lower ones are open by now.
    int opened;
    while ((opened = open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY)) < 0 &&
           errno == EINTR) {
    }
    if (opened != fd) return false;
  }
  return true;
}

void HookBreakSignals(volatile std::sig_atomic_t* flag) {
  // The pipe and the flag pointer are set before any handler is installed, since OnBreak may run
  // at once and uses both.
  OpenWakePipe();
  breakFlag = flag;
  struct sigaction action {};
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int i = 0; i < SignalCount; ++i) {
    sigaction(BreakSignals[i], nullptr, &saved[i]);
    if (saved[i].sa_handler == SIG_IGN) continue;  // the caller's choice: nohup
    action.sa_handler = BreakSignals[i] == SIGPIPE ? SIG_IGN : OnBreak;
    sigaction(BreakSignals[i], &action, nullptr);
  }
  hooked = true;
}

void RestoreBreakSignals() {
  if (!hooked) return;
  for (int i = 0; i < SignalCount; ++i) sigaction(BreakSignals[i], &saved[i], nullptr);
  hooked = false;
}

bool BreakSignalled() {
  // Testing hooked first keeps the null breakFlag from being read before the first hook.
  return hooked && *breakFlag == 1;
}

int WakeFd() {
  OpenWakePipe();
  return wakePipe[0];
}

void DrainWake() {
  if (wakePipe[0] < 0) return;
  char sink[64];
  while (read(wakePipe[0], sink, sizeof sink) > 0) {
  }
}

void WakeFromSignal() {
  if (wakePipe[1] < 0) return;
  // The interrupted code may be about to test errno, which write can change.
  const int saved = errno;
  const char byte = 1;
  (void)!write(wakePipe[1], &byte, 1);  // a full pipe wakes the waits already
  errno = saved;
}

bool WaitReadable(int fd) {
  for (;;) {
    DrainWake();  // before the test, so that a signal after it still wakes the poll
    if (BreakSignalled()) return false;
    pollfd p[2] = {{fd, POLLIN, 0}, {WakeFd(), POLLIN, 0}};
    // Without a wake pipe only fd is polled, and a signal ends the wait by interrupting poll.
    const int ready = poll(p, p[1].fd < 0 ? 1 : 2, -1);
    if (ready < 0 && errno != EINTR) return true;  // the read that follows tells
    if (ready > 0 && p[0].revents != 0) return true;
  }
}

std::string ProgramDirectory(const char* argv0) {
  char path[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  // readlink writes no terminating zero, so the returned length bounds the path.
  if (length > 0) return DirectoryPart(std::string(path, static_cast<std::size_t>(length)));
  return argv0 != nullptr ? DirectoryPart(argv0) : std::string();
}

std::string UserConfigDirectory() {
  // A relative $XDG_CONFIG_HOME is to be ignored: it would name another
  // directory in every working directory.
  const char* config = getenv("XDG_CONFIG_HOME");
  std::string dir;
  if (config != nullptr && config[0] == '/') {
    dir = config;
  } else if (const char* home = getenv("HOME"); home != nullptr && home[0] == '/') {
    dir = std::string(home) + "/.config";
  }
  if (!dir.empty() && dir.back() != '/') dir += '/';
  return dir;
}

bool DescriptorOpen(int fd) {
  return fd >= 0 && fcntl(fd, F_GETFD) != -1;
}

bool IsTerminal(int fd) {
  return isatty(fd) == 1;
}

void RaiseOpenFileLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == limit.rlim_max) return;
  limit.rlim_cur = limit.rlim_max;
  (void)setrlimit(RLIMIT_NOFILE, &limit);  // refused: the walk makes do with the soft limit
}

std::size_t OpenFileLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return SIZE_MAX;
  return static_cast<std::size_t>(limit.rlim_cur);
}

void MakeNonDumpable() {
  // A zero core limit does not stop dumps piped to a handler program; clearing the dumpable flag
  // does.
  prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
  const rlimit none{0, 0};
  setrlimit(RLIMIT_CORE, &none);
}

std::string EnvironmentText(const char* name) {
  const char* text = getenv(name);
  return text != nullptr ? text : "";
}

// argv is the argument area itself: there is no other copy.
std::span<char16_t> SystemCommandText() {
  return {};
}

std::span<char> SystemNarrowCommandText() {
  return {};
}
