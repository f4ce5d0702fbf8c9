/*
 * Prepares files for tests, starts processes and collects their output and exit codes. RunVk takes
 * its executable from ProgramCopy, forks, feeds the input, drains the output and only then waits.
 * StartProgram returns right after its fork, and WaitForExit collects the result later. The static
 * directories in ProgramCopy are shared by its later calls and last until the test process exits.
 */
#include "support/run_vk.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

TempDir::TempDir() {
  char pattern[] = "/tmp/vktest-XXXXXX";
  // mkdtemp writes the final name into pattern itself, so this must be a writable array. On
  // failure path_ stays empty, which tells the destructor to remove nothing.
  const char* made = mkdtemp(pattern);
  path_ = made != nullptr ? made : "";
}

TempDir::~TempDir() {
  std::error_code ignored;
  if (!path_.empty()) fs::remove_all(path_, ignored);
}

void WriteFileBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::string ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

bool PathExists(const std::string& path) {
  std::error_code ignored;
  // symlink_status looks at the link itself, so a link whose target is gone still counts as
  // present.
  return fs::exists(fs::symlink_status(path, ignored));
}

std::string ProgramCopy(const std::string& programDir) {
  // The user's settings of whoever runs the tests must not reach a run:
  // every run gets an empty settings directory unless its test names one.
  static TempDir configHome;
  // Being a static initializer, this runs once, before the first fork; children inherit the
  // variable, and a run's own env entry, put in after the fork, overrides it.
  static const bool isolated = setenv("XDG_CONFIG_HOME", configHome.path().c_str(), 1) == 0;
  (void)isolated;
  static TempDir privateDir;
  const std::string dir = programDir.empty() ? privateDir.path() : programDir;
  const std::string copy = dir + "/vk";
  // copy_file throws when its target exists, so later calls reuse the copy.
  if (!PathExists(copy)) fs::copy_file(VK_BINARY, copy);
  return copy;
}

VkRun RunVk(const std::vector<std::string>& args, const std::string& workDir,
            const std::string& input, const std::string& programDir,
            const std::vector<std::string>& env) {
  signal(SIGPIPE, SIG_IGN);  // the program may end without reading its input
  const std::string program = ProgramCopy(programDir);
  int in[2], out[2];
  // O_CLOEXEC closes these descriptors at exec while the dup2 copies stay open. If the program
  // inherited in[1], it would never see the end of its own input.
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return {-1, "pipe failed"};
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(out[1], 2);
    if (chdir(workDir.c_str()) != 0) _exit(127);
    for (const std::string& entry : env) putenv(const_cast<char*>(entry.c_str()));
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    // _exit skips the static destructors, which in the child would delete the parent's temporary
    // directories.
    _exit(127);
  }
  close(in[0]);
  // While the parent held this write end, the read loop below would never get its 0.
  close(out[1]);
  // Inputs are small: they fit the pipe, so writing them all first cannot block.
  const ssize_t written = input.empty() ? 0 : write(in[1], input.data(), input.size());
  (void)written;  // a program that stops reading early is what some tests check
  close(in[1]);
  VkRun run{-1, {}};
  char chunk[4096];
  for (ssize_t got; (got = read(out[0], chunk, sizeof chunk)) != 0;) {
    if (got < 0) {
      if (errno == EINTR) continue;
      break;
    }
    run.output.append(chunk, static_cast<std::size_t>(got));
  }
  close(out[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
  return run;
}

int WaitForExit(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

pid_t StartProgram(const std::vector<std::string>& argv, const std::string& workDir,
                   const std::vector<std::string>& env, const std::string& logPath) {
  const pid_t pid = fork();
  if (pid == 0) {
    // Opened before the chdir, so a relative logPath counts from the caller's directory.
    const int out = open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int in = open("/dev/null", O_RDONLY);
    if (out < 0 || in < 0 || chdir(workDir.c_str()) != 0) _exit(127);
    dup2(in, 0);
    dup2(out, 1);
    dup2(out, 2);
    // Set before execvp, so that a PATH entry in env already governs the lookup of argv[0].
    for (const std::string& entry : env) putenv(const_cast<char*>(entry.c_str()));
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  return pid;
}

bool LeaseBreaking(const std::string& path) {
  struct stat status;
  if (stat(path.c_str(), &status) != 0) return false;
  std::string inode(1, ':');  // as "08:01:1234 " (built in steps: GCC 12 warns falsely)
  // The colon and the blank delimit the number: inode 1234 gives ":1234 ", which matches neither
  // 51234 nor 12345.
  inode.append(std::to_string(status.st_ino)).push_back(' ');
  std::istringstream locks(ReadFileBytes("/proc/locks"));
  for (std::string line; std::getline(locks, line);) {
    if (line.find("BREAKING") != std::string::npos && line.find(inode) != std::string::npos)
      return true;
  }
  return false;
}

VkRun RunCommand(const std::string& command) {
  VkRun run{-1, {}};
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return run;
  char chunk[4096];
  for (std::size_t n; (n = fread(chunk, 1, sizeof chunk, pipe)) > 0;) run.output.append(chunk, n);
  const int status = pclose(pipe);
  if (status >= 0 && WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
  return run;
}
