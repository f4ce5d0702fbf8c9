/*
 * Gives the Windows tests a scratch directory, plain file access and a second process to contend
 * with for a file. That process is this same test program, told its part through three environment
 * variables: StartThisProgram sets them around the start, and ActAsSecondProgram reads them on the
 * other side. A FileHolder and its child then keep in step through two named events, "held" from
 * the child and "release" from the parent.
 */
#include "support/windows_scratch.h"

#include <windows.h>

#include <algorithm>

#include "fs/windows_path.h"

namespace {

// Empties the directory depth first, because RemoveDirectoryW only takes an empty one. Errors are
// ignored, so a path that does not exist is simply left.
void RemoveTree(const std::wstring& path) {
  WIN32_FIND_DATAW found;
  const HANDLE search = FindFirstFileW((path + L"\\*").c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring name = found.cFileName;
      if (name == L"." || name == L"..") continue;
      const std::wstring below = path + L"\\" + name;
      // A read-only entry would refuse its deletion, so its attributes are reset first.
      SetFileAttributesW(below.c_str(), FILE_ATTRIBUTE_NORMAL);
      if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        RemoveTree(below);
      } else {
        DeleteFileW(below.c_str());
      }
    } while (FindNextFileW(search, &found));
    FindClose(search);
  }
  RemoveDirectoryW(path.c_str());
}

}  // namespace

WindowsScratch::WindowsScratch() {
  // The counter keeps several scratch directories of one process apart, the process id those of
  // programs running at once.
  static int made = 0;
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  path_ = std::wstring(temp) + L"vk-test-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
          std::to_wstring(++made);
  // Process ids come round again: what an ended run left under the same name must not show up in
  // this test.
  RemoveTree(LongForm(path_));
  CreateDirectoryW(path_.c_str(), nullptr);
}

WindowsScratch::~WindowsScratch() {
  RemoveTree(LongForm(path_));
}

std::wstring WindowsScratch::Long() const {
  return LongForm(path_);
}

std::string WindowsScratch::Utf8() const {
  return Utf8Of(path_);
}

std::wstring WindowsScratch::PathOf(const std::string& name) const {
  std::wstring wide;
  (void)WideOf(name, wide);
  return LongForm(path_) + L"\\" + wide;
}

std::string ReadWholeFile(const std::wstring& path) {
  // Sharing everything lets a test read a file that another handle still has open for writing;
  // without FILE_SHARE_WRITE that open would be refused.
  const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return "<none>";
  std::string bytes;
  char piece[65536];
  DWORD got = 0;
  while (ReadFile(file, piece, sizeof piece, &got, nullptr) && got > 0) bytes.append(piece, got);
  CloseHandle(file);
  return bytes;
}

void WriteWholeFile(const std::wstring& path, const std::string& bytes) {
  const HANDLE file =
      CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  DWORD written = 0;
  if (file == INVALID_HANDLE_VALUE) return;
  if (!bytes.empty())
    WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  CloseHandle(file);
}

std::vector<std::string> NamesIn(const std::wstring& dir) {
  std::vector<std::string> names;
  WIN32_FIND_DATAW found;
  const HANDLE search = FindFirstFileW((dir + L"\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    const std::wstring name = found.cFileName;
    if (name != L"." && name != L"..") names.push_back(Utf8Of(name));
  } while (FindNextFileW(search, &found));
  FindClose(search);
  std::sort(names.begin(), names.end());
  return names;
}

HANDLE StartThisProgram(const std::string& filter,
                        const std::vector<std::pair<std::string, std::string>>& environment) {
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  // The child inherits this process's environment, so the variables are set here just for the
  // start and removed right after it, whether it worked or not. Left in place, they would make
  // this process take itself for the second program in ActAsSecondProgram.
  for (const auto& [name, value] : environment)
    SetEnvironmentVariableA(name.c_str(), value.c_str());
  std::wstring wideFilter;
  (void)WideOf(filter, wideFilter);
  std::wstring line =
      L"\"" + std::wstring(self) + L"\" --gtest_brief=1 --gtest_filter=" + wideFilter;
  STARTUPINFOW start{};
  start.cb = sizeof start;
  PROCESS_INFORMATION process{};
  // CreateProcessW may write into its command line, hence the modifiable buffer.
  const BOOL started = CreateProcessW(self, line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                      nullptr, &start, &process);
  for (const auto& entry : environment) SetEnvironmentVariableA(entry.first.c_str(), nullptr);
  if (!started) return nullptr;
  CloseHandle(process.hThread);
  // The caller owns this handle; ExitCodeOf closes it.
  return process.hProcess;
}

// A process that never started gives 0xFFFFFFFF. One still running after the 30 seconds gives
// STILL_ACTIVE (259), and its handle is closed all the same.
DWORD ExitCodeOf(HANDLE process) {
  if (process == nullptr) return static_cast<DWORD>(-1);
  WaitForSingleObject(process, 30000);
  DWORD code = 0;
  GetExitCodeProcess(process, &code);
  CloseHandle(process);
  return code;
}

namespace {

constexpr char FileVariable[] = "VK_TEST_SECOND_FILE";
constexpr char ModeVariable[] = "VK_TEST_SECOND_MODE";
constexpr char ParentVariable[] = "VK_TEST_SECOND_PARENT";

// Names of the two events of one parent's holder: tests of several
// programs may run at once in one prefix.
std::string EventName(const char* what, DWORD parent) {
  return std::string("vk-test-") + what + "-" + std::to_string(parent);
}

}  // namespace

// Both events must exist before the child starts, since it opens them by name and gives up if one
// is missing. They are manual-reset and begin unset.
FileHolder::FileHolder(const std::string& filter, const std::wstring& file)
    : held_(CreateEventA(nullptr, TRUE, FALSE, EventName("held", GetCurrentProcessId()).c_str())),
      release_(
          CreateEventA(nullptr, TRUE, FALSE, EventName("release", GetCurrentProcessId()).c_str())) {
  process_ = StartThisProgram(filter, {{FileVariable, Utf8Of(file)},
                                       {ModeVariable, "hold"},
                                       {ParentVariable, std::to_string(GetCurrentProcessId())}});
  // Waiting for the process as well ends the wait at once when the child exits without the file;
  // the result is then WAIT_OBJECT_0 + 1 and holding_ stays false.
  const HANDLE either[] = {held_, process_};
  holding_ =
      process_ != nullptr && WaitForMultipleObjects(2, either, FALSE, 30000) == WAIT_OBJECT_0;
}

FileHolder::~FileHolder() {
  // The release comes before the wait, or the child would sit out its own 30 seconds.
  SetEvent(release_);
  (void)ExitCodeOf(process_);
  CloseHandle(held_);
  CloseHandle(release_);
}

DWORD OpenForWritingElsewhere(const std::string& filter, const std::wstring& file) {
  // The parent "0" is not used in mode "open", but has to be set: ActAsSecondProgram returns if
  // one of the three variables is missing.
  return ExitCodeOf(StartThisProgram(
      filter, {{FileVariable, Utf8Of(file)}, {ModeVariable, "open"}, {ParentVariable, "0"}}));
}

void ActAsSecondProgram() {
  char path[4 * MAX_PATH], mode[8], parent[16];
  if (GetEnvironmentVariableA(FileVariable, path, sizeof path) == 0 ||
      GetEnvironmentVariableA(ModeVariable, mode, sizeof mode) == 0 ||
      GetEnvironmentVariableA(ParentVariable, parent, sizeof parent) == 0)
    return;
  std::wstring wide;
  (void)WideOf(path, wide);
  // A writer as an editor is one: it lets others read, and write too.
  const HANDLE file = CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, OPEN_EXISTING, 0, nullptr);
  if (std::string(mode) == "open") ExitProcess(file == INVALID_HANDLE_VALUE ? GetLastError() : 0);
  const DWORD parentId = static_cast<DWORD>(std::stoul(parent));
  const HANDLE held = OpenEventA(EVENT_MODIFY_STATE, FALSE, EventName("held", parentId).c_str());
  const HANDLE release = OpenEventA(SYNCHRONIZE, FALSE, EventName("release", parentId).c_str());
  if (file == INVALID_HANDLE_VALUE || held == nullptr || release == nullptr) ExitProcess(1);
  // Signalled only once the file is open, so the parent goes on with the share mode already in
  // force. The handle stays open until the process ends.
  SetEvent(held);
  WaitForSingleObject(release, 30000);
  ExitProcess(0);
}

// The header does without windows.h and writes these values as plain numbers; here they are
// checked against the system's own.
static_assert(SharingViolationCode == ERROR_SHARING_VIOLATION);
static_assert(ArchiveAttribute == FILE_ATTRIBUTE_ARCHIVE);

unsigned long AttributesOf(const std::wstring& path) {
  // For a path that cannot be read the call gives 0xFFFFFFFF, which leaves here as 0xFFFFDFFF and
  // not as INVALID_FILE_ATTRIBUTES.
  return GetFileAttributesW(path.c_str()) & ~DWORD{FILE_ATTRIBUTE_NOT_CONTENT_INDEXED};
}

std::string EnvironmentValue(const char* name) {
  std::string value(32768, '\0');
  const DWORD length =
      GetEnvironmentVariableA(name, value.data(), static_cast<DWORD>(value.size()));
  // The length is 0 for an unset variable, and the size needed when the buffer is too small; both
  // give an empty string.
  value.resize(length < value.size() ? length : 0);
  return value;
}

unsigned long ThisProcessId() {
  return GetCurrentProcessId();
}

void EndAbruptly(unsigned code) {
  TerminateProcess(GetCurrentProcess(), code);
  ExitProcess(code);  // never reached: TerminateProcess of oneself does not return
}

void EndThisProcess(unsigned code) {
  ExitProcess(code);
}
