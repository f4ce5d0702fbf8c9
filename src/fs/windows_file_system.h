// The Windows file system's calls that differ by volume and by the moment,
// apart so that a test can answer as another volume would: one without the
// POSIX-semantics rename, or one where an indexer holds a file a moment.
#pragma once

#include <windows.h>

#include <memory>

#include "fs/file_system.h"

struct WindowsFileCalls {
  // SetFileInformationByHandle: renames and deletes by handle.
  BOOL(WINAPI* SetInformation)(HANDLE, FILE_INFO_BY_HANDLE_CLASS, LPVOID, DWORD) = nullptr;
  // MoveFileExW: the rename of volumes without POSIX semantics.
  BOOL(WINAPI* Move)(LPCWSTR, LPCWSTR, DWORD) = nullptr;
  // Sleep: the wait between tries of a rename or delete that met a sharing violation.
  void(WINAPI* Pause)(DWORD) = nullptr;
};

// The system's own calls.
WindowsFileCalls SystemFileCalls();
// A file system of its own over calls (tests); SystemFileSystem() uses the system's.
std::unique_ptr<FileSystem> NewWindowsFileSystem(const WindowsFileCalls& calls);

// How long a rename or delete that meets a sharing violation is tried
// again (an antivirus or indexer holding the file), in steps of this many ms.
constexpr DWORD SharingRetryStepMs = 50;
constexpr int SharingRetrySteps = 40;
// The name the source takes for the instant of a replace on a volume that
// cannot replace an open file: marked for deletion, gone with vk's handle.
constexpr wchar_t ParkedSourceName[] = L"VK.OLD";
