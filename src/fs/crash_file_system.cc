/*
 * Ends a test run at a chosen file-system call. Each override first goes through CrashPoint, which
 * numbers the call and may end the process there, then hands its arguments to the wrapped file
 * system and returns that result unchanged. The numbers come from one counter shared by the
 * decorators, so the order in which the program makes its calls decides where a given k falls.
 */
#include "fs/crash_file_system.h"

#include <stdlib.h>
#include <unistd.h>

#include <atomic>

namespace {

// Atomic, so two threads calling at once get different numbers and only one of them can be the
// k-th.
std::atomic<long> calls{0};

// Ends the process before the call about to be made when it is the chosen one.
void CrashPoint() {
  static const long crashAt = [] {
    const char* text = getenv("VK_CRASH_AT");
    // Text that does not start with a number gives 0, which turns the crash off just as an unset
    // variable or a negative value does.
    return text != nullptr ? atol(text) : 0L;
  }();
  // fetch_add returns the count before this call, hence the + 1: with VK_CRASH_AT=3 the third call
  // reads 2, makes it 3 and exits before reaching the wrapped file system. _exit runs no
  // destructors or exit handlers, so the program cannot tidy up what a crash would leave behind.
  // With no crash point set the counter is not touched.
  if (crashAt > 0 && calls.fetch_add(1) + 1 == crashAt) _exit(CrashPointExitCode);
}

class CrashPointFs : public FileSystem {
 public:
  explicit CrashPointFs(FileSystem& inner) : inner_(inner) {}

  FsError OpenDirectory(DirHandle at, std::string_view path, DirHandle& dir) override {
    CrashPoint();
    return inner_.OpenDirectory(at, path, dir);
  }
  FsError CloseDirectory(DirHandle dir) override {
    CrashPoint();
    return inner_.CloseDirectory(dir);
  }
  FsError OpenSubdirectory(DirHandle dir, std::string_view name, DirHandle& sub) override {
    CrashPoint();
    return inner_.OpenSubdirectory(dir, name, sub);
  }
  FsError MakeDirectory(DirHandle dir, std::string_view name, uint32_t mode) override {
    CrashPoint();
    return inner_.MakeDirectory(dir, name, mode);
  }
  FsError Open(DirHandle dir, std::string_view name, OpenMode mode, Follow follow,
               FileHandle& handle) override {
    CrashPoint();
    return inner_.Open(dir, name, mode, follow, handle);
  }
  FsError Close(FileHandle handle) override {
    CrashPoint();
    return inner_.Close(handle);
  }
  FsError Read(FileHandle handle, void* buffer, std::size_t count, std::size_t& got) override {
    CrashPoint();
    return inner_.Read(handle, buffer, count, got);
  }
  FsError Write(FileHandle handle, const void* buffer, std::size_t count) override {
    CrashPoint();
    return inner_.Write(handle, buffer, count);
  }
  FsError Seek(FileHandle handle, SeekFrom from, int64_t offset, uint64_t& position) override {
    CrashPoint();
    return inner_.Seek(handle, from, offset, position);
  }
  FsError Truncate(FileHandle handle, uint64_t size) override {
    CrashPoint();
    return inner_.Truncate(handle, size);
  }
  FsError Sync(FileHandle handle) override {
    CrashPoint();
    return inner_.Sync(handle);
  }
  FsError SyncDirectory(DirHandle dir) override {
    CrashPoint();
    return inner_.SyncDirectory(dir);
  }
  FsError Stat(FileHandle handle, FileInfo& info) override {
    CrashPoint();
    return inner_.Stat(handle, info);
  }
  FsError StatAt(DirHandle dir, std::string_view name, Follow follow, FileInfo& info) override {
    CrashPoint();
    return inner_.StatAt(dir, name, follow, info);
  }
  FsError List(DirHandle dir, std::vector<ListedName>& names) override {
    CrashPoint();
    return inner_.List(dir, names);
  }
  FsError Rename(DirHandle fromDir, std::string_view from, DirHandle toDir, std::string_view to,
                 RenameHow how) override {
    CrashPoint();
    return inner_.Rename(fromDir, from, toDir, to, how);
  }
  FsError Link(DirHandle fromDir, std::string_view from, DirHandle toDir,
               std::string_view to) override {
    CrashPoint();
    return inner_.Link(fromDir, from, toDir, to);
  }
  FsError Unlink(DirHandle dir, std::string_view name) override {
    CrashPoint();
    return inner_.Unlink(dir, name);
  }
  FsError CopyTimes(FileHandle source, FileHandle target) override {
    CrashPoint();
    return inner_.CopyTimes(source, target);
  }
  FsError CopyPermissions(FileHandle source, FileHandle target) override {
    CrashPoint();
    return inner_.CopyPermissions(source, target);
  }
  FsError CopyAttributes(FileHandle source, FileHandle target) override {
    CrashPoint();
    return inner_.CopyAttributes(source, target);
  }

 private:
  // Borrowed, not owned: it must outlive this object.
  FileSystem& inner_;
};

}  // namespace

// Wrapping a decorator again would count one operation twice, since both layers add to the same
// counter.
FileSystem& CrashPointFileSystem(FileSystem& inner) {
  // Never destroyed, like the file system it wraps.
  return *new CrashPointFs(inner);
}
