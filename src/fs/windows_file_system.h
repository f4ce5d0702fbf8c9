// The Windows file system's calls that differ by volume and by the moment,
// apart so that a test can answer as another volume would: one without the
// POSIX-semantics rename, or one where an indexer holds a file a moment.
//
// Free of windows.h, whose macros (EncryptFile, DecryptFile) would rename
// the operations wherever a file includes both: handles are void*,
// information classes int, codes unsigned long, as Windows' own are.
#pragma once

#include <memory>

#include "fs/file_system.h"

// Each false on failure, with the thread's last error set.
struct WindowsFileCalls {
  // SetFileInformationByHandle(file, class, record, its size): renames and deletes by handle.
  bool (*SetInformation)(void* file, int kind, void* info, unsigned long size) = nullptr;
  // MoveFileExW(from, to, flags): the rename of volumes without POSIX semantics.
  bool (*Move)(const wchar_t* from, const wchar_t* to, unsigned long flags) = nullptr;
  // Sleep(ms): the wait between tries of a rename or delete that met a sharing violation.
  void (*Pause)(unsigned long ms) = nullptr;
};

// The system's own calls.
WindowsFileCalls SystemFileCalls();
// A file system of its own over calls (tests); SystemFileSystem() uses the system's.
std::unique_ptr<FileSystem> NewWindowsFileSystem(const WindowsFileCalls& calls);

// How long a rename or delete that meets a sharing violation is tried
// again (an antivirus or indexer holding the file), in steps of this many ms.
constexpr unsigned long SharingRetryStepMs = 50;
constexpr int SharingRetrySteps = 40;
// The name the source takes for the instant of a replace on a volume that
// cannot replace an open file: marked for deletion, gone with vk's handle.
constexpr wchar_t ParkedSourceName[] = L"VK.OLD";
