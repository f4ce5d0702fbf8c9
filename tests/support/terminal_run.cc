/*
 * Runs the program at a pseudo-terminal and lets a test follow it from the master side.
 * StartAtTerminal forks it, WaitForReading polls the terminal settings until keys can be typed,
 * ReadUntil gathers output, and WaitForExit collects the exit code.
 */
#include "support/terminal_run.h"

#include <errno.h>
#include <poll.h>
#include <pty.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

#include "support/run_vk.h"

TerminalProcess StartAtTerminal(const std::vector<std::string>& args, const std::string& workDir,
                                const termios* settings) {
  // Made before the fork, so that the copy and its directory belong to the test process.
  const std::string program = ProgramCopy();
  winsize size{25, 80, 0, 0};
  TerminalProcess process;
  process.pid = forkpty(&process.master, nullptr, settings, &size);
  if (process.pid == 0) {
    if (chdir(workDir.c_str()) != 0) _exit(127);
    setenv("TERM", "xterm", 1);
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  return process;
}

bool ReadUntil(int master, std::string& output, const std::string& wanted, std::size_t from) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  const auto found = [&] {
    return from <= output.size() && output.find(wanted, from) != std::string::npos;
  };
  while (wanted.empty() || !found()) {
    // Recomputed each round, so the 20 seconds bound the whole wait and not each chunk.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    char chunk[4096];
    const ssize_t got = read(master, chunk, sizeof chunk);
    // On Linux, reading the master fails with EIO once the program's side is closed, so an error
    // counts as the end just like 0.
    if (got <= 0) return wanted.empty();  // the program has ended
    output.append(chunk, static_cast<std::size_t>(got));
  }
  return true;
}

bool WaitForReading(int master) {
  // 2000 rounds of 10 ms make about 20 seconds. The terminal must start with echo on, or the first
  // round already succeeds.
  for (int i = 0; i < 2000; ++i) {
    termios t{};
    if (tcgetattr(master, &t) != 0) return false;
    if ((t.c_lflag & ECHO) == 0) return true;
    usleep(10000);
  }
  return false;
}

int WaitForExit(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
