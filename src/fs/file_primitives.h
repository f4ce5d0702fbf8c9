// The thin file primitives under encryption, decryption, wiping and the
// status view. Each returns 0 on success and 1 on failure, so callers can
// add the results into an error count; a read or write that moves fewer
// bytes than asked is a failure. They never write a message.
//
// Every call goes through one seam (file_faults.h) where tests make chosen
// calls fail and record the sequence of calls.
#pragma once

#include <cstdint>

using FileHandle = int;

enum FileMode : uint16_t {
  FileModeRead = 0,       // an existing file, for reading
  FileModeReadWrite = 1,  // an existing file, for reading and writing
  FileModeCreate = 2,     // a new file, created exclusively (never an existing
                          // one, never through a symbolic link), readable by its owner only
  FileModeReplace = 3,    // for writing: a new file, or an existing regular one
                          // that is not read-only, emptied; never through a symbolic link
};

enum SeekOrigin : uint16_t { SeekFromStart = 0, SeekFromCurrent = 1, SeekFromEnd = 2 };

// handle is written in every case; after a failure it is no handle.
uint16_t FileOpen(const char* name, FileMode mode, FileHandle& handle);
uint16_t FileClose(FileHandle handle);
uint16_t FileRead(FileHandle handle, void* buffer, uint32_t count);
uint16_t FileWrite(FileHandle handle, const void* buffer, uint32_t count);
// New position from the start of the file; FileSeekFailed after a failure.
constexpr uint64_t FileSeekFailed = UINT64_MAX;
uint64_t FileSeek(FileHandle handle, SeekOrigin origin, int64_t offset);
// Fails when newName exists; never replaces it.
uint16_t FileRename(const char* oldName, const char* newName);
uint16_t FileDelete(const char* name);
// Gives the target the source's access and modification times.
uint16_t FileCopyDateTime(FileHandle source, FileHandle target);

// Additions of this system, so that a crash or power cut never loses data:
// flush a file's data to the disk; flush the directory holding path
// (after a rename or delete in it); give the target the source's
// permission bits (and owner and group where permitted).
uint16_t FileSync(FileHandle handle);
uint16_t FileSyncDirectoryOf(const char* path);
uint16_t FileCopyPermissions(FileHandle source, FileHandle target);
// 0 when path still names the file open as handle: another run may have
// replaced the source meanwhile, and its result must not be deleted.
uint16_t FileStillNamed(FileHandle handle, const char* path);
