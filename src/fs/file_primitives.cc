#include "fs/file_primitives.h"

#include <stdio.h>

#include "fs/file_faults.h"
#include "fs/posix_file.h"

namespace {

uint16_t Flag(bool success) {
  return success ? 0 : 1;
}

// Never waiting at open: a FIFO or device put in a file's place fails at
// its first read or write instead of hanging the run (files are unaffected).
int OpenFlags(FileMode mode) {
  switch (mode) {
    case FileModeReadWrite:
      // Wiping writes in place: never through a link to some other file.
      return PosixReadWrite | PosixNoFollow | PosixNonBlocking;
    case FileModeCreate:
      return PosixReadWrite | PosixCreateExclusive | PosixNoFollow;
    case FileModeReplace:
      return PosixWriteOnly | PosixCreateOrOpen | PosixNoFollow | PosixNonBlocking;
    default:
      return PosixRead | PosixNonBlocking;
  }
}

// A file opened to be replaced must be an ordinary one that its owner may
// write (a read-only file stays as it is, also for root); it is emptied.
bool EmptyWritableFile(int fd) {
  PosixFileInfo info;
  return PosixFileStatus(fd, info) && info.Regular && info.OwnerWritable && PosixTruncate(fd);
}

}  // namespace

uint16_t FileOpen(const char* name, FileMode mode, FileHandle& handle) {
  handle = -1;
  if (FileCallBegins(CallOpen, name)) return 1;
  handle = PosixOpen(name, OpenFlags(mode), mode == FileModeReplace ? 0666 : 0600);
  if (handle < 0) return 1;
  if (mode == FileModeReplace && !EmptyWritableFile(handle)) {
    PosixClose(handle);
    handle = -1;
    return 1;
  }
  RememberHandlePath(handle, name);
  return 0;
}

uint16_t FileClose(FileHandle handle) {
  const bool injected = FileCallBegins(CallClose, HandlePath(handle));
  ForgetHandlePath(handle);
  const bool closed = PosixClose(handle);  // released even when the failure is injected
  return Flag(closed && !injected);
}

uint16_t FileRead(FileHandle handle, void* buffer, uint32_t count) {
  if (FileCallBegins(CallRead, HandlePath(handle))) return 1;
  std::size_t got;
  return Flag(PosixReadAll(handle, buffer, count, got));
}

uint16_t FileWrite(FileHandle handle, const void* buffer, uint32_t count) {
  if (FileCallBegins(CallWrite, HandlePath(handle))) return 1;
  return Flag(PosixWriteAll(handle, buffer, count));
}

uint64_t FileSeek(FileHandle handle, SeekOrigin origin, int64_t offset) {
  if (FileCallBegins(CallSeek, HandlePath(handle))) return FileSeekFailed;
  const int whence = origin == SeekFromEnd       ? SEEK_END
                     : origin == SeekFromCurrent ? SEEK_CUR
                                                 : SEEK_SET;
  return PosixSeek(handle, offset, whence);
}

uint16_t FileRename(const char* oldName, const char* newName) {
  if (FileCallBegins(CallRename, oldName, newName)) return 1;
  return Flag(PosixRenameNoReplace(oldName, newName));
}

uint16_t FileDelete(const char* name) {
  if (FileCallBegins(CallDelete, name)) return 1;
  return Flag(PosixUnlink(name));
}

uint16_t FileCopyDateTime(FileHandle source, FileHandle target) {
  if (FileCallBegins(CallCopyDateTime, HandlePath(target))) return 1;
  return Flag(PosixCopyTimes(source, target));
}

uint16_t FileSync(FileHandle handle) {
  if (FileCallBegins(CallSync, HandlePath(handle))) return 1;
  return Flag(PosixSync(handle));
}

uint16_t FileSyncDirectoryOf(const char* path) {
  if (FileCallBegins(CallSyncDirectory, path)) return 1;
  return Flag(PosixSyncDirectoryOf(path));
}

uint16_t FileStillNamed(FileHandle handle, const char* path) {
  if (FileCallBegins(CallStillNamed, path)) return 1;
  return Flag(PosixSameFile(handle, path));
}

uint16_t FileCopyPermissions(FileHandle source, FileHandle target) {
  if (FileCallBegins(CallCopyPermissions, HandlePath(target))) return 1;
  return Flag(PosixCopyPermissions(source, target));
}
