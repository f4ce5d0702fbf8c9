/*
 * Wraps the POSIX file calls for callers that want a plain yes or no instead of an errno. Calls
 * that may be interrupted loop on one shared test, and transfers loop until the full count has
 * moved. The helpers that inspect errno must run straight after the failed call, before another
 * call can overwrite it. Descriptors belong to the caller, except the one the directory sync opens
 * and closes itself.
 */
#include "fs/posix_file.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace {

// The one place that reads errno: whether a failed call is worth repeating.
bool Interrupted(long result) {
  return result < 0 && errno == EINTR;
}

int SystemFlags(int flags) {
  int system = O_CLOEXEC;
  // The two low bits hold one access mode and the higher bits are independent switches: 22 is 2 +
  // 4 + 16, so 22 & 3 gives O_WRONLY, and O_CREAT, O_EXCL and O_NOFOLLOW are added below.
  switch (flags & 3) {
    case PosixReadWrite:
      system |= O_RDWR;
      break;
    case PosixWriteOnly:
      system |= O_WRONLY;
      break;
    default:
      system |= O_RDONLY;
  }
  if (flags & PosixCreateExclusive) system |= O_CREAT | O_EXCL;
  if (flags & PosixCreateOrOpen) system |= O_CREAT;
  if (flags & PosixNoFollow) system |= O_NOFOLLOW;
  if (flags & PosixNonBlocking) system |= O_NONBLOCK;
  return system;
}

bool FallbackNeeded() {
  return errno == EINVAL || errno == ENOSYS || errno == ENOTSUP;
}

bool PermissionRefused() {
  return errno == EPERM;
}

}  // namespace

int PosixOpen(const char* path, int flags, unsigned mode) {
  int fd;
  do fd = open(path, SystemFlags(flags), static_cast<mode_t>(mode));
  while (Interrupted(fd));
  return fd;
}

bool PosixClose(int fd) {
  // The descriptor is released even when close reports EINTR: never retried.
  return close(fd) == 0 || errno == EINTR;
}

// got doubles as the resume offset: asked for 10 bytes of a 6-byte file, the first read leaves got
// at 6, the next returns 0, and the call fails with got still 6. A count of 0 succeeds without
// reading.
bool PosixReadAll(int fd, void* buffer, std::size_t count, std::size_t& got) {
  got = 0;
  while (got < count) {
    const ssize_t n = read(fd, static_cast<char*>(buffer) + got, count - got);
    if (Interrupted(n)) continue;
    if (n <= 0) return false;  // error or end of file before count bytes
    got += static_cast<std::size_t>(n);
  }
  return true;
}

bool PosixWriteAll(int fd, const void* buffer, std::size_t count) {
  std::size_t done = 0;
  while (done < count) {
    const ssize_t n = write(fd, static_cast<const char*>(buffer) + done, count - done);
    if (Interrupted(n)) continue;
    // Taking 0 as progress would repeat the same write forever.
    if (n <= 0) return false;  // error, or a disk that takes nothing more
    done += static_cast<std::size_t>(n);
  }
  return true;
}

uint64_t PosixSeek(int fd, int64_t offset, int whence) {
  const off_t position = lseek(fd, static_cast<off_t>(offset), whence);
  return position < 0 ? UINT64_MAX : static_cast<uint64_t>(position);
}

bool PosixRenameNoReplace(const char* oldPath, const char* newPath) {
  // The rename is a single step; the fallback below is two, so for a moment the file has both
  // names.
  if (renameat2(AT_FDCWD, oldPath, AT_FDCWD, newPath, RENAME_NOREPLACE) == 0) return true;
  if (!FallbackNeeded()) return false;
  // link fails when newPath exists, so the name is never replaced here either.
  if (link(oldPath, newPath) != 0) return false;
  if (unlink(oldPath) == 0) return true;
  unlink(newPath);  // keep the one name the file had
  return false;
}

bool PosixUnlink(const char* path) {
  return unlink(path) == 0;
}

// The file offset does not move: a write after this starts where the descriptor stood, not at 0,
// unless the caller seeks first.
bool PosixTruncate(int fd) {
  int result;
  do result = ftruncate(fd, 0);
  while (Interrupted(result));
  return result == 0;
}

bool PosixSync(int fd) {
  int result;
  do result = fsync(fd);
  while (Interrupted(result));
  return result == 0;
}

bool PosixSyncDirectoryOf(const char* path) {
  const std::string name(path);
  const std::size_t slash = name.rfind('/');
  // "a/b" gives "a", "b" gives "." and "/b" gives "/", where the plain substr would give an empty
  // path that open rejects.
  const std::string dir =
      slash == std::string::npos ? "." : (slash == 0 ? "/" : name.substr(0, slash));
  int fd;
  do fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  while (Interrupted(fd));
  if (fd < 0) return false;
  const bool synced = PosixSync(fd);
  // Close comes first in the condition so that the descriptor is released even when the sync
  // failed.
  return PosixClose(fd) && synced;
}

bool PosixCopyTimes(int sourceFd, int targetFd) {
  struct stat source;
  if (fstat(sourceFd, &source) != 0) return false;  // the target keeps its own times
  const struct timespec times[2] = {source.st_atim, source.st_mtim};
  return futimens(targetFd, times) == 0;
}

bool PosixCopyPermissions(int sourceFd, int targetFd) {
  struct stat source;
  if (fstat(sourceFd, &source) != 0) return false;
  // Owner first: a change of owner clears the set-id bits that fchmod sets.
  if (fchown(targetFd, source.st_uid, source.st_gid) != 0 && !PermissionRefused()) return false;
  // The mask drops the file type bits: 0100640 becomes 0640.
  return fchmod(targetFd, source.st_mode & 07777) == 0;
}

// The open descriptor keeps its inode number from being reused, so a match cannot be a newer file.
// A path that is gone gives false.
bool PosixSameFile(int fd, const char* path) {
  struct stat open, named;
  return fstat(fd, &open) == 0 && stat(path, &named) == 0 && open.st_dev == named.st_dev &&
         open.st_ino == named.st_ino;
}

bool PosixFileStatus(int fd, PosixFileInfo& info) {
  struct stat status;
  if (fstat(fd, &status) != 0) return false;
  info.Size = static_cast<uint64_t>(status.st_size);
  info.Regular = S_ISREG(status.st_mode);
  // Tests only the owner's permission bit, not whether the calling process may write.
  info.OwnerWritable = (status.st_mode & S_IWUSR) != 0;
  return true;
}
