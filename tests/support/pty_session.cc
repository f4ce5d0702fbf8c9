#include "support/pty_session.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

#include "support/run_vk.h"

namespace {

// "A=b=c" sets A to "b=c", and a bare "A" removes A. TERM is set first, so an entry can replace
// it.
void SetEnvironment(const std::vector<std::string>& env) {
  setenv("TERM", "xterm", 1);
  for (const std::string& entry : env) {
    const std::size_t eq = entry.find('=');
    if (eq == std::string::npos) {
      unsetenv(entry.c_str());
    } else {
      setenv(entry.substr(0, eq).c_str(), entry.substr(eq + 1).c_str(), 1);
    }
  }
}

[[noreturn]] void ExecProgram(const std::string& program, const std::vector<std::string>& args,
                              const std::string& workDir, const PtyOptions& options, int teeIn) {
  if (chdir(workDir.c_str()) != 0) _exit(127);
  SetEnvironment(options.env);
  for (const auto& [path, target] : {std::pair{&options.stdoutPath, STDOUT_FILENO},
                                     std::pair{&options.stderrPath, STDERR_FILENO}}) {
    if (path->empty()) continue;
    const int fd = open(path->c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || dup2(fd, target) < 0) _exit(127);
    close(fd);
  }
  if (teeIn >= 0) {
    if (dup2(teeIn, STDOUT_FILENO) < 0) _exit(127);
    if (options.teeStderr && dup2(teeIn, STDERR_FILENO) < 0) _exit(127);
    close(teeIn);
  }
  int never[2];
  if (options.stdinOpenPipe && (pipe(never) != 0 || dup2(never[0], STDIN_FILENO) < 0)) _exit(127);
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  execv(program.c_str(), argv.data());  // the pipe's writing end goes along and stays open
  _exit(127);
}

// The job-control parent: runs the program as the terminal's foreground
// job and, like a shell, writes a line of its own when the job stops and,
// asked through control, echoes "fg" before it continues the job. Passes
// the program's pid up through report and ends with the program's status.
[[noreturn]] void RunShell(const std::string& program, const std::vector<std::string>& args,
                           const std::string& workDir, const PtyOptions& options, int report,
                           int control) {
  signal(SIGTTOU, SIG_IGN);
  // go: the program starts once tee has, as in a pipeline whose commands
  // have all started by the time it asks for a key.
  int tee[2] = {-1, -1}, go[2] = {-1, -1};
  if (!options.teePath.empty() && (pipe(tee) != 0 || pipe(go) != 0)) _exit(127);
  const pid_t child = fork();
  if (child == 0) {
    setpgid(0, 0);
    tcsetpgrp(STDIN_FILENO, getpid());
    signal(SIGTTOU, SIG_DFL);
    close(report);
    close(control);
    if (tee[0] >= 0) {
      close(tee[0]);
      close(go[1]);
      char started;
      (void)!read(go[0], &started, 1);  // the end of the pipe: tee has started
      close(go[0]);
    }
    ExecProgram(program, args, workDir, options, tee[1]);
  }
  setpgid(child, child);
  // As a shell starts a pipeline: tee in the job's process group, and the
  // job ends when both have ended, so tee's copy is complete by then.
  pid_t teePid = -1;
  if (tee[0] >= 0) {
    teePid = fork();
    if (teePid == 0) {
      setpgid(0, child);
      signal(SIGTTOU, SIG_DFL);
      if (dup2(tee[0], STDIN_FILENO) < 0) _exit(127);
      close(tee[0]);
      close(tee[1]);
      close(go[0]);
      close(go[1]);
      close(report);
      close(control);
      execlp("tee", "tee", options.teePath.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    setpgid(teePid, child);
    close(tee[0]);
    close(tee[1]);
    close(go[0]);
    close(go[1]);
  }
  tcsetpgrp(STDIN_FILENO, child);
  (void)!write(report, &child, sizeof child);
  close(report);
  const auto end = [teePid](int code) {
    if (teePid > 0) waitpid(teePid, nullptr, 0);
    _exit(code);
  };
  for (;;) {
    pollfd p{control, POLLIN, 0};
    char request;
    if (poll(&p, 1, 10) > 0 && read(control, &request, 1) == 1) {
      (void)!write(STDOUT_FILENO, "fg\r\n", 4);
      tcsetpgrp(STDIN_FILENO, child);
      kill(child, SIGCONT);
    }
    int status = 0;
    const pid_t changed = waitpid(child, &status, WNOHANG | WUNTRACED);
    if (changed < 0 && errno != EINTR) _exit(127);
    if (changed <= 0) continue;
    if (WIFSTOPPED(status)) {
      // As a shell does: the terminal is the shell's while the job is
      // stopped, so a resize meanwhile sends SIGWINCH to the shell only.
      tcsetpgrp(STDIN_FILENO, getpgrp());
      (void)!write(STDOUT_FILENO, "\r\n[1]+  Stopped\r\n", 17);
    } else if (WIFEXITED(status)) {
      end(WEXITSTATUS(status));
    } else {
      end(128 + WTERMSIG(status));
    }
  }
}

}  // namespace

PtySession::PtySession(const std::vector<std::string>& args, const std::string& workDir,
                       const PtyOptions& options) {
  const std::string program = ProgramCopy();
  int report[2], control[2];
  if (pipe(report) != 0) return;
  if (pipe(control) != 0) return;
  winsize size{static_cast<unsigned short>(options.rows),
               static_cast<unsigned short>(options.columns), 0, 0};
  shell_ = forkpty(&master_, nullptr, options.settings ? &*options.settings : nullptr, &size);
  if (shell_ == 0) {
    close(report[0]);
    close(control[1]);
    RunShell(program, args, workDir, options, report[1], control[0]);
  }
  // The test's copy of the writing end must go, or the read below would hang instead of meeting
  // end of file if the shell ended without reporting.
  close(report[1]);
  close(control[0]);
  control_ = control[1];
  if (shell_ < 0 || read(report[0], &pid_, sizeof pid_) != sizeof pid_) pid_ = -1;
  close(report[0]);
}

PtySession::~PtySession() {
  // A pid_ of -1 must not reach kill, which takes it as every process it may signal.
  if (pid_ > 0 && !exited_) {
    kill(pid_, SIGKILL);
    kill(pid_, SIGCONT);
  }
  // The shell ends once it sees its job gone, and this wait keeps it from staying behind as a
  // zombie.
  if (shell_ > 0 && !exited_) waitpid(shell_, nullptr, 0);
  if (master_ >= 0) close(master_);
  if (control_ >= 0) close(control_);
}

namespace {

// The bytes of the key that starts text: an escape sequence (Esc [ or
// Esc O up to its final byte), a UTF-8 character, or one byte.
std::size_t KeyLength(std::string_view text) {
  // Unsigned, since a plain char may be negative for bytes from 0x80 up and fail the range tests.
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  if (text.size() >= 2 && byte(0) == 0x1b && (text[1] == '[' || text[1] == 'O')) {
    std::size_t end = 2;
    while (end < text.size() && (byte(end) < 0x40 || byte(end) > 0x7e)) ++end;
    // For Esc [ 5 ~ the loop passes "5" and stops at "~", index 3, giving 4. Without a final byte
    // end is already the size, and min keeps it there.
    return std::min(end + 1, text.size());
  }
  std::size_t end = 1;
  if (byte(0) >= 0xc0) {
    while (end < text.size() && (byte(end) & 0xc0) == 0x80) ++end;
  }
  return end;
}

}  // namespace

bool PtySession::Type(std::string_view bytes, int delayMicros) {
  while (!bytes.empty()) {
    const std::size_t length = KeyLength(bytes);
    // One write per key: the program waits only a moment for the rest of a sequence.
    if (write(master_, bytes.data(), length) != static_cast<ssize_t>(length)) return false;
    bytes.remove_prefix(length);
    if (delayMicros > 0) usleep(static_cast<useconds_t>(delayMicros));
  }
  return true;
}

int PtySession::ReadSome(int waitMs) {
  pollfd p{master_, POLLIN, 0};
  // 0 means nothing came in time, which callers must tell apart from -1, the end of the terminal.
  if (poll(&p, 1, waitMs) <= 0) return 0;
  char chunk[4096];
  const ssize_t got = read(master_, chunk, sizeof chunk);
  if (got <= 0) return -1;  // every holder of the terminal has closed it
  output_.append(chunk, static_cast<std::size_t>(got));
  return static_cast<int>(got);
}

bool PtySession::ReadUntil(std::string_view wanted, std::size_t from, int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    // Looks before it waits, so text already gathered counts, and searches again from the same
    // place, so text split over two reads is found.
    if (from <= output_.size() && output_.find(wanted, from) != std::string::npos) return true;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || ReadSome(static_cast<int>(left.count())) < 0) return false;
  }
}

void PtySession::ReadFor(int waitMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || ReadSome(static_cast<int>(left.count())) < 0) return;
  }
}

int PtySession::Finish(int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  int status = 0;
  for (;;) {
    const pid_t done = waitpid(shell_, &status, WNOHANG);
    if (done == shell_) break;
    if (std::chrono::steady_clock::now() > deadline) {
      // The shell then sees its job killed and exits, which lets the blocking waitpid return.
      kill(pid_, SIGKILL);
      waitpid(shell_, &status, 0);
      exited_ = true;
      return -1;
    }
    // Keeps emptying the terminal: a program blocked on a full one would not come to its end.
    ReadSome(10);
  }
  exited_ = true;
  // Collects what was written just before the exit and still lies in the terminal.
  while (ReadSome(0) > 0) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) < 128 ? WEXITSTATUS(status) : -1;
}

bool PtySession::WaitForKeyMode() {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(WaitMs);
  // Echo switched off is taken as the sign that the program reads single keys; output arriving
  // meanwhile is kept.
  while ((Settings().c_lflag & ECHO) != 0) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    ReadSome(10);
  }
  return true;
}

termios PtySession::Settings() const {
  termios t{};
  tcgetattr(master_, &t);
  return t;
}

void PtySession::SetSettings(const termios& settings) {
  tcsetattr(master_, TCSANOW, &settings);
}

void PtySession::Resize(int columns, int rows) {
  const winsize size{static_cast<unsigned short>(rows), static_cast<unsigned short>(columns), 0, 0};
  ioctl(master_, TIOCSWINSZ, &size);
}

void PtySession::Signal(int sig) {
  // Goes to the program alone, not to its process group, so a tee beside it is not signalled.
  kill(pid_, sig);
}

bool PtySession::Stop() {
  // Taken before the signal, so the line of an earlier stop is not matched. The shell takes the
  // terminal back before it writes that line, so on true both have happened.
  const std::size_t before = output_.size();
  kill(pid_, SIGTSTP);
  return ReadUntil("[1]+  Stopped", before);
}

// Only sends the request and does not wait; RunShell's poll picks it up and wakes the job.
void PtySession::Continue() {
  (void)!write(control_, "c", 1);
}
