/*
 * Builds one UTF-8 line and sends it to standard error: as UTF-16 to a console, as plain bytes to
 * a file or pipe.
 */
#include "platform/windows_unsupported.h"

#include <windows.h>

#include <string>

void SayUnsupported(std::string_view what) {
  const std::string line =
      "Velkaris für Windows: " + std::string(what) + " wird noch nicht unterstützt.\r\n";
  const HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
  if (err == nullptr || err == INVALID_HANDLE_VALUE) return;
  DWORD mode = 0, written = 0;
  if (GetConsoleMode(err, &mode)) {
    // UTF-16 needs no more units than UTF-8 has bytes, so this size suffices; n counts those used.
    std::wstring wide(line.size(), L'\0');
    const int n = MultiByteToWideChar(CP_UTF8, 0, line.data(), static_cast<int>(line.size()),
                                      wide.data(), static_cast<int>(wide.size()));
    WriteConsoleW(err, wide.data(), static_cast<DWORD>(n), &written, nullptr);
  } else {
    WriteFile(err, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
  }
}
