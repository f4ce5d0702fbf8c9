/*
 * Wraps a file system so that a test can end or stop the process just before a chosen call. Nearly
 * every forwarding method first passes its kind to CrashPoint, then hands its arguments unchanged
 * to the inner file system. CrashPoint counts the calls in process-wide counters and compares them
 * with numbers from the environment, which are read once, at the first counted call, and so must
 * be set before it.
 */
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <string>

#include "fs/crash_file_system.h"

// ext4's EXT4_IOC_SHUTDOWN and XFS's XFS_IOC_GOINGDOWN are the same request.
#ifndef FS_IOC_SHUTDOWN
#define FS_IOC_SHUTDOWN _IOR('X', 125, uint32_t)
#endif
constexpr uint32_t ShutdownNoLogFlush = 2;

namespace {

// Counts the calls of all kinds, over all wrappers and threads. Being atomic, it gives each call a
// number of its own, so just one can be the chosen one.
std::atomic<long> calls{0};

// An unset variable gives 0, and so does text that starts with no number. As calls are numbered
// from 1, 0 chooses none.
long Number(const char* variable) {
  const char* text = getenv(variable);
  return text != nullptr ? atol(text) : 0L;
}

// What a power cut leaves: the file system stops where it stands, its
// journal not written out.
void ShutDownFileSystem() {
  // Without this variable just the process ends, and what it has already written stays with the
  // kernel. With it, the file system holding the named directory goes down too, so data not yet on
  // the disk can be lost.
  const char* dir = getenv("VK_CRASH_SHUTDOWN");
  if (dir == nullptr) return;
  const int fd = open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  uint32_t flag = ShutdownNoLogFlush;
  // A shutdown that could not be done ends with a different exit code, so that the parent does not
  // take it for a crash point properly reached. The descriptor needs no close, as the process
  // exits either way.
  if (fd < 0 || ioctl(fd, FS_IOC_SHUTDOWN, &flag) != 0) _exit(CrashPointExitCode + 1);
}

// The n-th call of one kind, from VK_PAUSE_AT=Kind:n ("Rename:2").
struct PauseAt {
  // Compared letter for letter with the name a method gives CrashPoint. An Nth of 0 means no
  // pause.
  std::string Kind;
  long Nth = 0;
};

PauseAt PausePoint() {
  const char* text = getenv("VK_PAUSE_AT");
  const std::string spec = text != nullptr ? text : "";
  const std::size_t colon = spec.find(':');
  if (colon == std::string::npos) return {};
  // For "Rename:2" the colon is at 6: the first six characters are the kind, and atol reads the
  // "2" after it. Text without a colon has already returned an empty PauseAt.
  return {spec.substr(0, colon), atol(spec.c_str() + colon + 1)};
}

// Counts calls of the chosen kind alone, apart from the count of all calls.
std::atomic<long> pauseCalls{0};

// Ends or stops the process before the call about to be made when it is
// the chosen one.
void CrashPoint(const char* kind) {
  // Static, so the environment is read once even when several threads arrive together; a later
  // change of the variables has no effect.
  static const long crashAt = Number("VK_CRASH_AT");
  static const PauseAt pauseAt = PausePoint();
  // The order of the tests matters: the counter moves only after the kind has matched. With
  // "Rename:2" the first Rename makes it 1 and passes, the second makes it 2 and stops. After
  // SIGCONT that call goes on to the crash test and then to the inner file system.
  if (pauseAt.Nth > 0 && pauseAt.Kind == kind && pauseCalls.fetch_add(1) + 1 == pauseAt.Nth)
    raise(SIGSTOP);
  // fetch_add returns the old count, hence the + 1: with VK_CRASH_AT=3 the third call finds 2 and
  // is the one that ends.
  if (calls.fetch_add(1) + 1 != crashAt) return;
  ShutDownFileSystem();
  // _exit runs no destructors or atexit handlers and flushes no stdio buffers, so nothing tidies
  // up what the crash should leave behind.
  _exit(CrashPointExitCode);
}

// A method added here must call CrashPoint before it forwards, or tests can neither stop at it nor
// count it. Adding or dropping a counted call in the code under test shifts the numbers
// VK_CRASH_AT refers to.
class CrashPointFs : public FileSystem {
 public:
  explicit CrashPointFs(FileSystem& inner) : inner_(inner) {}

  FsError OpenDirectory(DirHandle at, std::string_view path, DirHandle& dir) override {
    CrashPoint("OpenDirectory");
    return inner_.OpenDirectory(at, path, dir);
  }
  FsError OpenDirectoryPath(DirHandle at, std::string_view path, DirHandle& dir) override {
    // Shares its kind with OpenDirectory, so "OpenDirectory:2" counts both methods together.
    CrashPoint("OpenDirectory");
    return inner_.OpenDirectoryPath(at, path, dir);
  }
  FsError CloseDirectory(DirHandle dir) override {
    CrashPoint("CloseDirectory");
    return inner_.CloseDirectory(dir);
  }
  FsError OpenSubdirectory(DirHandle dir, std::string_view name, DirHandle& sub) override {
    CrashPoint("OpenSubdirectory");
    return inner_.OpenSubdirectory(dir, name, sub);
  }
  FsError MakeDirectory(DirHandle dir, std::string_view name, uint32_t mode) override {
    CrashPoint("MakeDirectory");
    return inner_.MakeDirectory(dir, name, mode);
  }
  FsError Open(DirHandle dir, std::string_view name, OpenMode mode, Follow follow,
               FileHandle& handle) override {
    CrashPoint("Open");
    return inner_.Open(dir, name, mode, follow, handle);
  }
  FsError OpenUnnamed(DirHandle dir, FileHandle& handle) override {
    CrashPoint("OpenUnnamed");
    return inner_.OpenUnnamed(dir, handle);
  }
  FsError LinkUnnamed(FileHandle handle, DirHandle dir, std::string_view name) override {
    CrashPoint("LinkUnnamed");
    return inner_.LinkUnnamed(handle, dir, name);
  }
  FsError Close(FileHandle handle) override {
    CrashPoint("Close");
    return inner_.Close(handle);
  }
  FsError Read(FileHandle handle, void* buffer, std::size_t count, std::size_t& got) override {
    CrashPoint("Read");
    return inner_.Read(handle, buffer, count, got);
  }
  FsError ReadAt(FileHandle handle, void* buffer, std::size_t count, uint64_t offset,
                 std::size_t& got) override {
    CrashPoint("ReadAt");
    return inner_.ReadAt(handle, buffer, count, offset, got);
  }
  // One Write is one call whatever its count, so a crash here leaves none of its bytes written,
  // not a part of them.
  FsError Write(FileHandle handle, const void* buffer, std::size_t count) override {
    CrashPoint("Write");
    return inner_.Write(handle, buffer, count);
  }
  FsError WriteAt(FileHandle handle, const void* buffer, std::size_t count,
                  uint64_t offset) override {
    CrashPoint("WriteAt");
    return inner_.WriteAt(handle, buffer, count, offset);
  }
  FsError Seek(FileHandle handle, SeekFrom from, int64_t offset, uint64_t& position) override {
    CrashPoint("Seek");
    return inner_.Seek(handle, from, offset, position);
  }
  FsError Truncate(FileHandle handle, uint64_t size) override {
    CrashPoint("Truncate");
    return inner_.Truncate(handle, size);
  }
  // A crash here comes after the earlier writes have returned but before they are forced to the
  // disk.
  FsError Sync(FileHandle handle) override {
    CrashPoint("Sync");
    return inner_.Sync(handle);
  }
  FsError StartWriteback(FileHandle handle, uint64_t offset, uint64_t length) override {
    CrashPoint("StartWriteback");
    return inner_.StartWriteback(handle, offset, length);
  }
  FsError SyncDirectory(DirHandle dir) override {
    CrashPoint("SyncDirectory");
    return inner_.SyncDirectory(dir);
  }
  FsError Stat(FileHandle handle, FileInfo& info) override {
    CrashPoint("Stat");
    return inner_.Stat(handle, info);
  }
  FsError StatFresh(FileHandle handle, FileInfo& info) override {
    CrashPoint("StatFresh");
    return inner_.StatFresh(handle, info);
  }
  FsError StatAt(DirHandle dir, std::string_view name, Follow follow, FileInfo& info) override {
    CrashPoint("StatAt");
    return inner_.StatAt(dir, name, follow, info);
  }
  FsError List(DirHandle dir, std::vector<ListedName>& names) override {
    CrashPoint("List");
    return inner_.List(dir, names);
  }
  FsError HiddenNames(DirHandle dir, std::vector<ListedName>& names) override {
    CrashPoint("HiddenNames");
    return inner_.HiddenNames(dir, names);
  }
  // All values of RenameHow count as one kind. To see the state just after a rename, choose the
  // call that follows it.
  FsError Rename(DirHandle fromDir, std::string_view from, DirHandle toDir, std::string_view to,
                 RenameHow how) override {
    CrashPoint("Rename");
    return inner_.Rename(fromDir, from, toDir, to, how);
  }
  FsError Link(DirHandle fromDir, std::string_view from, DirHandle toDir,
               std::string_view to) override {
    CrashPoint("Link");
    return inner_.Link(fromDir, from, toDir, to);
  }
  FsError Unlink(DirHandle dir, std::string_view name) override {
    CrashPoint("Unlink");
    return inner_.Unlink(dir, name);
  }
  FsError CopyTimes(FileHandle source, FileHandle target) override {
    CrashPoint("CopyTimes");
    return inner_.CopyTimes(source, target);
  }
  FsError CopyPermissions(const FileInfo& source, FileHandle target,
                          FileInfo& targetInfo) override {
    CrashPoint("CopyPermissions");
    return inner_.CopyPermissions(source, target, targetInfo);
  }
  FsError CopyAttributes(FileHandle source, FileHandle target) override {
    CrashPoint("CopyAttributes");
    return inner_.CopyAttributes(source, target);
  }
  FsError AccessListGrantsOthers(FileHandle handle, bool& grants) override {
    CrashPoint("AccessListGrantsOthers");
    return inner_.AccessListGrantsOthers(handle, grants);
  }
  FsError TakeLease(FileHandle handle, LeaseKind kind) override {
    CrashPoint("TakeLease");
    return inner_.TakeLease(handle, kind);
  }
  LeaseState LeaseNow(FileHandle handle, LeaseKind kind) override {
    CrashPoint("LeaseNow");
    return inner_.LeaseNow(handle, kind);
  }
  FsError ReleaseLease(FileHandle handle) override {
    CrashPoint("ReleaseLease");
    return inner_.ReleaseLease(handle);
  }
  FsError FatAttributes(DirHandle dir, std::string_view name, uint32_t& attributes) override {
    CrashPoint("FatAttributes");
    return inner_.FatAttributes(dir, name, attributes);
  }
  FsError SetFatAttributes(FileHandle handle, uint32_t attributes) override {
    CrashPoint("SetFatAttributes");
    return inner_.SetFatAttributes(handle, attributes);
  }
  // Questions that change nothing are counted like the rest, here and in the methods below down to
  // CallerMayWriteIn.
  bool OrdersMetadata(DirHandle dir) override {
    CrashPoint("OrdersMetadata");
    return inner_.OrdersMetadata(dir);
  }
  Medium MediumOf(DirHandle dir) override {
    CrashPoint("MediumOf");
    return inner_.MediumOf(dir);
  }
  bool KeptInMemory(DirHandle dir) override {
    CrashPoint("KeptInMemory");
    return inner_.KeptInMemory(dir);
  }
  FsError CallerMayWriteIn(DirHandle dir, bool& may) override {
    CrashPoint("CallerMayWriteIn");
    return inner_.CallerMayWriteIn(dir, may);
  }
  // These two skip CrashPoint, so asking them moves no count.
  NameRules Names() override { return inner_.Names(); }
  bool MakesUnnamedFiles() override { return inner_.MakesUnnamedFiles(); }

 private:
  // Not owned: the inner file system must outlive the wrapper.
  FileSystem& inner_;
};

}  // namespace

// Each call makes another wrapper, but all of them share the same counters and the same chosen
// points.
FileSystem& CrashPointFileSystem(FileSystem& inner) {
  // Never destroyed, like the file system it wraps.
  return *new CrashPointFs(inner);
}
