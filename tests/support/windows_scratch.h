// Ground for the tests that run as Windows programs on the disk: a scratch
// directory of their own, its files read and written by the system's own
// calls (not the file system under test), and a second Windows program.
// Free of windows.h, whose macros (EncryptFile, DecryptFile) would rename
// the operations in a test that includes both: handles are void*, codes
// unsigned long, as Windows' own are.
#pragma once

#include <string>
#include <utility>
#include <vector>

// A directory under the temporary folder, removed with all it holds.
class WindowsScratch {
 public:
  WindowsScratch();
  ~WindowsScratch();
  WindowsScratch(const WindowsScratch&) = delete;
  WindowsScratch& operator=(const WindowsScratch&) = delete;

  // Its path as vk is given one: C:\users\...\vk-test-N, in UTF-8.
  std::string Utf8() const;
  // Its full \\?\ path.
  std::wstring Long() const;
  // The full \\?\ path of name (UTF-8, may hold backslashes) in it.
  std::wstring PathOf(const std::string& name) const;

 private:
  std::wstring path_;
};

// The file's bytes, "<none>" where it cannot be opened.
std::string ReadWholeFile(const std::wstring& path);
void WriteWholeFile(const std::wstring& path, const std::string& bytes);
// The directory's entries but "." and "..", sorted.
std::vector<std::string> NamesIn(const std::wstring& dir);

// A second Windows program that holds a file open for writing until
// released, started as this test program again with only the test named
// by filter, which calls ActAsSecondProgram (in the same wine prefix: a
// Linux process is invisible to wine's share modes).
class FileHolder {
 public:
  // Starts it on file and waits until it holds the file; Holding() tells.
  FileHolder(const std::string& filter, const std::wstring& file);
  // Releases it and waits for its end.
  ~FileHolder();
  FileHolder(const FileHolder&) = delete;
  FileHolder& operator=(const FileHolder&) = delete;
  bool Holding() const { return holding_; }

 private:
  void *held_, *release_, *process_ = nullptr;
  bool holding_ = false;
};
// The error code of a second program's open of file for writing (0: it
// opened), started as FileHolder starts one.
unsigned long OpenForWritingElsewhere(const std::string& filter, const std::wstring& file);
// The second program's part: where this process was started by one of the
// two above, does what they ask and ends the process; else returns.
void ActAsSecondProgram();

// Runs this test program again with only the tests of filter, the
// environment variables given set for it; its process, or null.
void* StartThisProgram(const std::string& filter,
                       const std::vector<std::pair<std::string, std::string>>& environment);
// Waits for the process (30 s at most) and gives its exit code.
unsigned long ExitCodeOf(void* process);

// Windows' code of an open that another program's share mode refused.
constexpr unsigned long SharingViolationCode = 32;
// The file's attribute bits (GetFileAttributesW), less the one that
// only tells the indexer to pass it by.
unsigned long AttributesOf(const std::wstring& path);
constexpr unsigned long ArchiveAttribute = 0x20;
// The process's environment variable, empty where it is not set.
std::string EnvironmentValue(const char* name);
unsigned long ThisProcessId();
// Ends this process at once with code, as a crash would: nothing of it runs on.
[[noreturn]] void EndAbruptly(unsigned code);
// Ends this process with code once its libraries are told (ExitProcess).
[[noreturn]] void EndThisProcess(unsigned code);
