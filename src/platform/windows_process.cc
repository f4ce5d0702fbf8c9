#include <io.h>
#include <windows.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>

#include "platform/process.h"
#include "platform/windows_console_state.h"

namespace {

std::string Utf8(const wchar_t* text, std::size_t length) {
  const int n =
      WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), nullptr, 0, nullptr, nullptr);
  std::string out(n > 0 ? static_cast<std::size_t>(n) : 0, '\0');
  if (n > 0)
    WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), out.data(), n, nullptr,
                        nullptr);
  return out;
}

}  // namespace

// vk opens its files as Windows handles, never as the C runtime's
// descriptors, so none of its files can take the place of 0, 1 or 2.
bool FillStandardDescriptors() {
  return true;
}

namespace {

volatile std::sig_atomic_t* breakFlag = nullptr;
HANDLE wakeEvent = nullptr;
bool hooked = false;

// Runs on a thread of the system's own. Ctrl-C and Ctrl-Break are the
// break; closing the window, logging off and shutting down are one too,
// but the process ends as soon as this returns: it waits for the main
// thread to end the run as at a break (Windows allows 5 seconds).
BOOL WINAPI OnConsoleEvent(DWORD event) {
  if (breakFlag == nullptr) return FALSE;
  *breakFlag = 1;
  SetEvent(wakeEvent);
  if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) return TRUE;
  Sleep(4500);
  return FALSE;
}

}  // namespace

void HookBreakSignals(volatile std::sig_atomic_t* flag) {
  if (hooked) return;
  wakeEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  breakFlag = flag;
  hooked = SetConsoleCtrlHandler(OnConsoleEvent, TRUE) != 0;
}

void RestoreBreakSignals() {
  if (!hooked) return;
  SetConsoleCtrlHandler(OnConsoleEvent, FALSE);
  hooked = false;
}

bool BreakSignalled() {
  return breakFlag != nullptr && *breakFlag == 1;
}

void* BreakWakeEvent() {
  return wakeEvent;
}

// A break ends the wait for a piped password's bytes: the pipe is asked
// for bytes until some are there or the break comes.
bool WaitReadable(int fd) {
  const HANDLE in = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  if (GetFileType(in) != FILE_TYPE_PIPE) return !BreakSignalled();
  for (;;) {
    if (BreakSignalled()) return false;
    DWORD available = 0;
    if (!PeekNamedPipe(in, nullptr, 0, nullptr, &available, nullptr) || available > 0) return true;
    WaitForSingleObject(wakeEvent, 20);
  }
}

std::string ProgramDirectory(const char*) {
  std::wstring path(32768, L'\0');
  const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
  if (n == 0 || n >= path.size()) return {};
  path.resize(n);
  const std::size_t cut = path.find_last_of(L"\\/");
  return cut == std::wstring::npos ? std::string() : Utf8(path.data(), cut + 1);
}

std::string UserConfigDirectory() {
  const wchar_t* appData = _wgetenv(L"APPDATA");
  if (appData == nullptr || appData[0] == L'\0') return {};
  std::string dir = Utf8(appData, std::wcslen(appData));
  if (dir.back() != '\\' && dir.back() != '/') dir += '\\';
  return dir;
}

bool DescriptorOpen(int fd) {
  return fd >= 0 && _get_osfhandle(fd) != -1;
}

bool IsTerminal(int fd) {
  return _isatty(fd) != 0;
}

// Windows limits no process to a count of open handles as POSIX does.
void RaiseOpenFileLimit() {}

std::size_t OpenFileLimit() {
  return SIZE_MAX;
}

namespace {

// A crash ends the process here, before Windows Error Reporting could
// write a dump of its memory (the key, the password): the console gets
// its modes back and the process ends with the exception's code, as
// Windows would end it.
LONG WINAPI EndWithoutReport(EXCEPTION_POINTERS* info) {
  RestoreConsoleModes();
  TerminateProcess(GetCurrentProcess(), info->ExceptionRecord->ExceptionCode);
  return EXCEPTION_CONTINUE_SEARCH;
}

}  // namespace

// No error dialog and no report: only another program of the same user
// may read the process's memory, as Windows' default access allows.
void MakeNonDumpable() {
  SetErrorMode(SetErrorMode(0) | SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
  SetUnhandledExceptionFilter(EndWithoutReport);
}

std::span<char16_t> SystemCommandText() {
  wchar_t* text = GetCommandLineW();
  if (text == nullptr) return {};
  return {reinterpret_cast<char16_t*>(text), std::wcslen(text)};
}

std::span<char> SystemNarrowCommandText() {
  char* text = GetCommandLineA();
  if (text == nullptr) return {};
  return {text, std::strlen(text)};
}

std::string EnvironmentText(const char* name) {
  const char* text = std::getenv(name);
  return text != nullptr ? text : "";
}
