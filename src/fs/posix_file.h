// The system's file services, one thin call each. Every call reports plain
// success or failure: interrupted calls are retried here, partial reads and
// writes are continued here, and errno is read in this file alone.
#pragma once

#include <cstddef>
#include <cstdint>

// Open flags of this layer, combined by "|".
enum PosixOpenFlags : int {
  PosixRead = 0,             // an existing file, read only
  PosixReadWrite = 1,        // an existing file, read and write
  PosixWriteOnly = 2,        // an existing file, write only
  PosixCreateExclusive = 4,  // create it; fail when the name exists
  PosixCreateOrOpen = 8,     // create it, or open the existing one
  PosixNoFollow = 16,        // fail when the last component is a symbolic link
  PosixNonBlocking = 32,     // never wait at open (a FIFO without reader fails)
};

// A descriptor (close-on-exec), or -1. mode applies to a new file.
int PosixOpen(const char* path, int flags, unsigned mode);
bool PosixClose(int fd);
// Exactly count bytes, continued over partial transfers; got receives how
// many moved (also on failure, so a short file's bytes are in buffer).
bool PosixReadAll(int fd, void* buffer, std::size_t count, std::size_t& got);
bool PosixWriteAll(int fd, const void* buffer, std::size_t count);
// New position, or UINT64_MAX on failure. whence: SEEK_SET/CUR/END.
uint64_t PosixSeek(int fd, int64_t offset, int whence);
// Fails when newPath exists; falls back to link and unlink where the file
// system cannot rename without replacing.
bool PosixRenameNoReplace(const char* oldPath, const char* newPath);
bool PosixUnlink(const char* path);
bool PosixTruncate(int fd);
bool PosixSync(int fd);
// Flushes the directory entry changes of the directory holding path.
bool PosixSyncDirectoryOf(const char* path);
// Access and modification times, to the nanosecond.
bool PosixCopyTimes(int sourceFd, int targetFd);
// Owner and group where permitted (EPERM is no failure), then permission bits.
bool PosixCopyPermissions(int sourceFd, int targetFd);

// Whether path (links followed, as at open) names the file open as fd.
bool PosixSameFile(int fd, const char* path);

struct PosixFileInfo {
  uint64_t Size;
  bool Regular;
  bool OwnerWritable;
};
bool PosixFileStatus(int fd, PosixFileInfo& info);
