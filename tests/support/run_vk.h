// Test helpers: temporary directories and runs of the real program.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

// A fresh directory under /tmp, removed with everything in it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  // path() + "/" + name
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

void WriteFileBytes(const std::string& path, const std::string& bytes);
std::string ReadFileBytes(const std::string& path);  // empty when missing
bool PathExists(const std::string& path);

struct VkRun {
  int exitCode;        // -1 when the program did not exit normally
  std::string output;  // stdout and stderr together
};

// Runs a private copy of the program (so that its VK.INI lies beside that
// copy, never beside the build's binary) in workDir, with input fed
// through a pipe and closed, and output read through a pipe.
// programDir: where the copy lives; empty means a directory private to
// this test process. env: "NAME=value" entries added for the program only.
VkRun RunVk(const std::vector<std::string>& args, const std::string& workDir,
            const std::string& input = "", const std::string& programDir = "",
            const std::vector<std::string>& env = {});

// Waits for the process to end: its exit code, or -1 when a signal ended it.
int WaitForExit(pid_t pid);

// Starts argv (argv[0] looked up on PATH) in workDir with env entries
// added, its input empty, its output and errors written to logPath; the
// caller waits for it.
pid_t StartProgram(const std::vector<std::string>& argv, const std::string& workDir,
                   const std::vector<std::string>& env, const std::string& logPath);

// Whether /proc/locks shows a lease on path's file as being broken, that
// is, another program waits to open it.
bool LeaseBreaking(const std::string& path);

// A shell command line (sh -c), its output (stdout and stderr together)
// and exit code.
VkRun RunCommand(const std::string& command);

// The path of the program's private copy in programDir (empty: the
// directory private to this test process), made on first use. The first
// call points XDG_CONFIG_HOME at an empty directory of this process, so
// that no run reads the settings of the user who runs the tests.
std::string ProgramCopy(const std::string& programDir = "");
