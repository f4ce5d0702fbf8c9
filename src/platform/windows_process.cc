#include <io.h>
#include <windows.h>

#include <cstdint>
#include <cstdlib>
#include <cwchar>
#include <string>

#include "platform/process.h"
#include "platform/windows_unsupported.h"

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

// The console's break (SetConsoleCtrlHandler) comes with the console.
void HookBreakSignals(volatile std::sig_atomic_t*) {
  SayUnsupported("Der Abbruch mit Strg+C");
}

void RestoreBreakSignals() {}  // nothing was hooked

bool BreakSignalled() {
  return false;
}

// No break can come before the console's handler does: the read that
// follows waits itself.
bool WaitReadable(int) {
  return true;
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

void MakeNonDumpable() {
  SayUnsupported("Der Ausschluss aus Speicherabbildern (Windows-Fehlerberichterstattung)");
}

std::string EnvironmentText(const char* name) {
  const char* text = std::getenv(name);
  return text != nullptr ? text : "";
}
