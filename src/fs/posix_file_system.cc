#include <attr/libattr.h>
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <linux/msdos_fs.h>
#include <signal.h>
#include <stdio.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <fstream>
#include <mutex>
#include <sstream>
#include <string>

#include "fs/file_system.h"
#include "fs/posix_fs_error.h"

#ifndef RENAME_NOREPLACE
#define RENAME_NOREPLACE (1 << 0)
#endif
#ifndef RENAME_EXCHANGE
#define RENAME_EXCHANGE (1 << 1)
#endif

namespace {

// The one place this file reads errno: the error the last failed call left.
FsError LastError() {
  return FsErrorOfErrno(errno);
}

// Repeats a call that returns a negative value on failure while it is
// interrupted; 0 or the error it ended with.
template <typename Call>
FsError Retried(Call call) {
  for (;;) {
    if (call() >= 0) return FsError::None;
    const FsError error = LastError();
    if (error != FsError::Interrupted) return error;
  }
}

// What a call that moves nothing means: the end of the file for a read,
// a device that takes nothing more for a write.
enum class AtNothing : uint8_t { End, Failure };

// Moves count bytes in as many calls as it takes: step(done) moves what
// is left from done on and returns what a read or write does. done
// receives how many moved, also on failure; a call that moves nothing
// ends the loop, with EIO where nothing says AtNothing::Failure.
template <typename Step>
FsError Whole(std::size_t count, std::size_t& done, AtNothing nothing, Step step) {
  done = 0;
  while (done < count) {
    const ssize_t n = step(done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (n == 0) return nothing == AtNothing::End ? FsError::None : FsError::Io;
    const FsError error = LastError();
    if (error != FsError::Interrupted) return error;
  }
  return FsError::None;
}

int RenameAt2(int fromDir, const char* from, int toDir, const char* to, unsigned flags) {
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 28))
  return renameat2(fromDir, from, toDir, to, flags);
#else
  return static_cast<int>(syscall(SYS_renameat2, fromDir, from, toDir, to, flags));
#endif
}

// A lease's break is told by a signal, SIGIO unless chosen otherwise,
// which would end the process; vk asks for the lease's state instead.
void IgnoreLeaseSignal() {
  static std::once_flag once;
  std::call_once(once, [] { signal(SIGIO, SIG_IGN); });
}

// File systems that journal their metadata and write it back in order.
bool OrderedType(long type) {
  constexpr long Ext4 = 0xEF53, Xfs = 0x58465342, Btrfs = 0x9123683E, Tmpfs = 0x01021994;
  return type == Ext4 || type == Xfs || type == Btrfs || type == Tmpfs;
}

// FAT (msdos and vfat): the one kind whose files have DOS attributes. The
// request numbers are not asked anywhere else, where they may mean another thing.
bool FatType(long type) {
  return type == MSDOS_SUPER_MAGIC;
}

// The kind of file system by its statfs type; a FUSE file system's own
// name is told apart by MediumOfFuse.
Medium MediumOfType(uint32_t type) {
  constexpr uint32_t Nfs = 0x6969, Smb = 0x517B, Cifs = 0xFF534D42, Smb2 = 0xFE534D42,
                     Ceph = 0x00C36400, Afs = 0x6B414653, V9fs = 0x01021997;
  constexpr uint32_t Fuse = 0x65735546, Overlay = 0x794C7630;
  switch (type) {
    case Nfs:
    case Smb:
    case Cifs:
    case Smb2:
    case Ceph:
    case Afs:
    case V9fs:
      return Medium::Network;
    case Fuse:
      return Medium::Fuse;
    case Overlay:
      return Medium::Overlay;
    case MSDOS_SUPER_MAGIC:
      return Medium::Fat;
    default:
      return Medium::Local;
  }
}

// A FUSE mount's type in the mount table ("fuse.fusefat", or plain "fuse"
// where the file system gave no name), found by the device numbers. One
// that cannot be found there counts as fusefat, so that no wipe is tried
// where it might reach another file.
Medium MediumOfFuse(dev_t device) {
  const std::string numbers = std::to_string(major(device)) + ":" + std::to_string(minor(device));
  std::ifstream table("/proc/self/mountinfo");
  for (std::string line; std::getline(table, line);) {
    std::istringstream fields(line);
    std::string id, parent, devices;
    fields >> id >> parent >> devices;
    if (devices != numbers) continue;
    const std::size_t dash = line.find(" - ");
    if (dash == std::string::npos) break;
    std::istringstream after(line.substr(dash + 3));
    std::string type;
    after >> type;
    return type == "fuse.fusefat" ? Medium::FuseFat : Medium::Fuse;
  }
  return Medium::FuseFat;
}

// Where NFS and FUSE keep a file that lost its last name while open.
bool HiddenName(std::string_view name) {
  return name.starts_with(".nfs") || name.starts_with(".fuse_hidden");
}

// Errors of an attribute copy that lose data rather than a right or a
// feature the target lacks.
bool LosesData(FsError error) {
  return error == FsError::NoSpace || error == FsError::QuotaExceeded || error == FsError::Io;
}

int64_t Nanoseconds(const timespec& time) {
  return static_cast<int64_t>(time.tv_sec) * 1000000000 + time.tv_nsec;
}

FileInfo InfoOf(const struct stat& status) {
  FileInfo info;
  info.Device = status.st_dev;
  info.Inode = status.st_ino;
  info.Size = static_cast<uint64_t>(status.st_size);
  info.ModifiedNs = Nanoseconds(status.st_mtim);
  info.ChangedNs = Nanoseconds(status.st_ctim);
  info.Mode = status.st_mode;
  info.Owner = status.st_uid;
  info.Group = status.st_gid;
  info.Links = status.st_nlink;
  info.Regular = S_ISREG(status.st_mode);
  info.Directory = S_ISDIR(status.st_mode);
  info.SymbolicLink = S_ISLNK(status.st_mode);
  return info;
}

int64_t Nanoseconds(const statx_timestamp& time) {
  return time.tv_sec * 1000000000 + time.tv_nsec;
}

FileInfo InfoOf(const struct statx& status) {
  FileInfo info;
  info.Device = makedev(status.stx_dev_major, status.stx_dev_minor);
  info.Inode = status.stx_ino;
  info.Size = status.stx_size;
  info.ModifiedNs = Nanoseconds(status.stx_mtime);
  info.ChangedNs = Nanoseconds(status.stx_ctime);
  info.Mode = status.stx_mode;
  info.Owner = status.stx_uid;
  info.Group = status.stx_gid;
  info.Links = status.stx_nlink;
  info.Regular = S_ISREG(status.stx_mode);
  info.Directory = S_ISDIR(status.stx_mode);
  info.SymbolicLink = S_ISLNK(status.stx_mode);
  return info;
}

int OpenFlags(OpenMode mode, Follow follow) {
  // A FIFO must never hold up an open, and a terminal reached through a
  // planted link must not become the process's controlling one.
  int flags = O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
  if (follow == Follow::No) flags |= O_NOFOLLOW;
  switch (mode) {
    case OpenMode::Read:
      return flags | O_RDONLY;
    case OpenMode::ReadWrite:
      return flags | O_RDWR;
    case OpenMode::CreateExclusive:
    case OpenMode::CreatePublic:
      return flags | O_RDWR | O_CREAT | O_EXCL;
    case OpenMode::CreateOrOpen:
      return flags | O_WRONLY | O_CREAT;
  }
  return flags;
}

// A file made exclusively gets no more than its mode gives. A directory
// with a default ACL hands a new file an access ACL of its own, whose
// named users would read the file once its group bits (the ACL's mask)
// are set; removed before a byte is written.
FsError SetUpNewFile(int handle, OpenMode mode) {
  if (fremovexattr(handle, "system.posix_acl_access") != 0) {
    const FsError error = LastError();
    if (error != FsError::NoData && error != FsError::NotSupported)
      return error;  // none, or no ACLs here
  }
  if (mode != OpenMode::CreatePublic) return FsError::None;
  return Retried([&] { return fchmod(handle, 0644); });  // the umask must not decide
}

// A descriptor of its own for dir (the working directory has none to dup),
// for calls that consume or move the one they are given.
FsError OwnDirectoryFd(DirHandle dir, int& fd) {
  if (dir == CurrentDirectory)
    return Retried([&] { return fd = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
  return Retried([&] { return fd = fcntl(dir, F_DUPFD_CLOEXEC, 0); });
}

// A directory's sync: a file system that has none for directories
// (EINVAL) has nothing to give.
FsError DirectorySynced(FsError error) {
  return error == FsError::Invalid ? FsError::None : error;
}

// Every entry of an open directory stream but "." and "..", or only the
// hidden ones.
FsError ReadEntries(DIR* stream, bool hiddenOnly, std::vector<ListedName>& names) {
  const int fd = dirfd(stream);
  for (;;) {
    errno = 0;
    const dirent* entry = readdir(stream);
    if (entry == nullptr) return LastError();
    const std::string_view name = entry->d_name;
    if (name == "." || name == ".." || (hiddenOnly && !HiddenName(name))) continue;
    struct stat status;
    if (fstatat(fd, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
      const FsError error = LastError();
      if (error == FsError::NotFound) continue;  // removed since the directory was read
      return error;
    }
    names.push_back({std::string(name), InfoOf(status)});
  }
}

class PosixFs : public FileSystem {
 public:
  FsError OpenDirectory(DirHandle at, std::string_view path, DirHandle& dir) override {
    const std::string p(path);
    const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK;
    const FsError error = Retried([&] { return dir = openat(at, p.c_str(), flags); });
    if (error != FsError::None) dir = NoHandle;
    return error;
  }

  FsError OpenDirectoryPath(DirHandle at, std::string_view path, DirHandle& dir) override {
    const std::string p(path);
    const int flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
    const FsError error = Retried([&] { return dir = openat(at, p.c_str(), flags); });
    if (error != FsError::None) dir = NoHandle;
    return error;
  }

  FsError CloseDirectory(DirHandle dir) override {
    if (dir == CurrentDirectory) return FsError::None;
    return Close(dir);
  }

  FsError OpenSubdirectory(DirHandle dir, std::string_view name, DirHandle& sub) override {
    const std::string n(name);
    const int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;
    const FsError error = Retried([&] { return sub = openat(dir, n.c_str(), flags); });
    if (error != FsError::None) sub = NoHandle;
    return error;
  }

  FsError MakeDirectory(DirHandle dir, std::string_view name, uint32_t mode) override {
    const std::string n(name);
    return Retried([&] { return mkdirat(dir, n.c_str(), static_cast<mode_t>(mode)); });
  }

  FsError Open(DirHandle dir, std::string_view name, OpenMode mode, Follow follow,
               FileHandle& handle) override {
    const std::string n(name);
    const int flags = OpenFlags(mode, follow);
    FsError error = Retried([&] { return handle = openat(dir, n.c_str(), flags, 0600); });
    if (error == FsError::None &&
        (mode == OpenMode::CreateExclusive || mode == OpenMode::CreatePublic)) {
      error = SetUpNewFile(handle, mode);
      if (error != FsError::None) {
        close(handle);
        (void)unlinkat(dir, n.c_str(), 0);  // made by this call, exclusively
      }
    }
    if (error != FsError::None) handle = NoHandle;
    return error;
  }

  FsError OpenUnnamed(DirHandle dir, FileHandle& handle) override {
    const int flags = O_TMPFILE | O_RDWR | O_CLOEXEC;
    FsError error = Retried([&] { return handle = openat(dir, ".", flags, 0600); });
    if (error == FsError::None) {
      error = SetUpNewFile(handle, OpenMode::CreateExclusive);
      if (error != FsError::None) close(handle);  // no name: the file goes with its descriptor
    }
    if (error != FsError::None) handle = NoHandle;
    return error;
  }

  FsError LinkUnnamed(FileHandle handle, DirHandle dir, std::string_view name) override {
    const std::string n(name);
    FsError error = Retried([&] { return linkat(handle, "", dir, n.c_str(), AT_EMPTY_PATH); });
    // AT_EMPTY_PATH needs CAP_DAC_READ_SEARCH; the descriptor's link in
    // /proc names the same file for any user.
    if (error != FsError::NotFound && error != FsError::NotPermitted) return error;
    const std::string own = "/proc/self/fd/" + std::to_string(handle);
    return Retried(
        [&] { return linkat(AT_FDCWD, own.c_str(), dir, n.c_str(), AT_SYMLINK_FOLLOW); });
  }

  FsError Close(FileHandle handle) override {
    // The descriptor is gone even when close reports EINTR: never repeated.
    if (close(handle) == 0) return FsError::None;
    const FsError error = LastError();
    return error == FsError::Interrupted ? FsError::None : error;
  }

  FsError Read(FileHandle handle, void* buffer, std::size_t count, std::size_t& got) override {
    auto* bytes = static_cast<char*>(buffer);
    return Whole(count, got, AtNothing::End,
                 [&](std::size_t at) { return read(handle, bytes + at, count - at); });
  }

  FsError ReadAt(FileHandle handle, void* buffer, std::size_t count, uint64_t offset,
                 std::size_t& got) override {
    auto* bytes = static_cast<char*>(buffer);
    return Whole(count, got, AtNothing::End, [&](std::size_t at) {
      return pread(handle, bytes + at, count - at, static_cast<off_t>(offset + at));
    });
  }

  FsError Write(FileHandle handle, const void* buffer, std::size_t count) override {
    const auto* bytes = static_cast<const char*>(buffer);
    std::size_t done;
    return Whole(count, done, AtNothing::Failure,
                 [&](std::size_t at) { return write(handle, bytes + at, count - at); });
  }

  FsError WriteAt(FileHandle handle, const void* buffer, std::size_t count,
                  uint64_t offset) override {
    const auto* bytes = static_cast<const char*>(buffer);
    std::size_t done;
    return Whole(count, done, AtNothing::Failure, [&](std::size_t at) {
      return pwrite(handle, bytes + at, count - at, static_cast<off_t>(offset + at));
    });
  }

  FsError Seek(FileHandle handle, SeekFrom from, int64_t offset, uint64_t& position) override {
    const int whence = from == SeekFrom::Start ? SEEK_SET
                       : from == SeekFrom::End ? SEEK_END
                                               : SEEK_CUR;
    const off_t result = lseek(handle, static_cast<off_t>(offset), whence);
    if (result < 0) return LastError();
    position = static_cast<uint64_t>(result);
    return FsError::None;
  }

  FsError Truncate(FileHandle handle, uint64_t size) override {
    return Retried([&] { return ftruncate(handle, static_cast<off_t>(size)); });
  }

  FsError Sync(FileHandle handle) override {
    return Retried([&] { return fsync(handle); });
  }

  FsError StartWriteback(FileHandle handle, uint64_t offset, uint64_t length) override {
#ifdef SYNC_FILE_RANGE_WRITE
    return Retried([&] {
      return sync_file_range(handle, static_cast<off_t>(offset), static_cast<off_t>(length),
                             SYNC_FILE_RANGE_WRITE);
    });
#else
    (void)handle, (void)offset, (void)length;
    return 0;
#endif
  }

  FsError SyncDirectory(DirHandle dir) override {
    if (dir != CurrentDirectory) return DirectorySynced(Sync(dir));
    int fd;
    if (const FsError error = OwnDirectoryFd(dir, fd); error != FsError::None) return error;
    const FsError error = DirectorySynced(Sync(fd));
    const FsError closed = Close(fd);
    return error != FsError::None ? error : closed;
  }

  FsError Stat(FileHandle handle, FileInfo& info) override {
    struct stat status;
    if (fstat(handle, &status) != 0) return LastError();
    info = InfoOf(status);
    return FsError::None;
  }

  FsError StatFresh(FileHandle handle, FileInfo& info) override {
    struct statx fresh;
    constexpr unsigned Flags = AT_EMPTY_PATH | AT_STATX_FORCE_SYNC;
    if (const FsError error =
            Retried([&] { return statx(handle, "", Flags, STATX_BASIC_STATS, &fresh); });
        error != FsError::None)
      return error == FsError::NotImplemented ? Stat(handle, info) : error;
    info = InfoOf(fresh);
    return FsError::None;
  }

  FsError StatAt(DirHandle dir, std::string_view name, Follow follow, FileInfo& info) override {
    const std::string n(name);
    struct stat status;
    const int flags = follow == Follow::No ? AT_SYMLINK_NOFOLLOW : 0;
    if (const FsError error = Retried([&] { return fstatat(dir, n.c_str(), &status, flags); });
        error != FsError::None)
      return error;
    info = InfoOf(status);
    return FsError::None;
  }

  FsError List(DirHandle dir, std::vector<ListedName>& names) override {
    return ListEntries(dir, false, names);
  }

  FsError HiddenNames(DirHandle dir, std::vector<ListedName>& names) override {
    return ListEntries(dir, true, names);
  }

  FsError ListEntries(DirHandle dir, bool hiddenOnly, std::vector<ListedName>& names) {
    names.clear();
    int fd;
    if (const FsError error = OwnDirectoryFd(dir, fd); error != FsError::None) return error;
    DIR* stream = fdopendir(fd);
    if (stream == nullptr) {
      const FsError error = LastError();
      close(fd);
      return error;
    }
    rewinddir(stream);  // a dup shares the offset of a handle read before
    const FsError error = ReadEntries(stream, hiddenOnly, names);
    closedir(stream);
    if (error != FsError::None) names.clear();
    return error;
  }

  FsError Rename(DirHandle fromDir, std::string_view from, DirHandle toDir, std::string_view to,
                 RenameHow how) override {
    const std::string f(from), t(to);
    if (how == RenameHow::Replace)
      return Retried([&] { return renameat(fromDir, f.c_str(), toDir, t.c_str()); });
    const unsigned flags = how == RenameHow::Exchange ? RENAME_EXCHANGE : RENAME_NOREPLACE;
    const FsError error =
        Retried([&] { return RenameAt2(fromDir, f.c_str(), toDir, t.c_str(), flags); });
    if (how == RenameHow::Exchange || !RenameFlagUnsupported(error)) return error;
    return how == RenameHow::Aside ? MoveToFreeName(fromDir, f, toDir, t)
                                   : LinkAndUnlink(fromDir, f, toDir, t);
  }

  FsError Link(DirHandle fromDir, std::string_view from, DirHandle toDir,
               std::string_view to) override {
    const std::string f(from), t(to);
    return Retried([&] { return linkat(fromDir, f.c_str(), toDir, t.c_str(), 0); });
  }

  FsError Unlink(DirHandle dir, std::string_view name) override {
    const std::string n(name);
    return Retried([&] { return unlinkat(dir, n.c_str(), 0); });
  }

  FsError CopyTimes(FileHandle source, FileHandle target) override {
    struct stat status;
    if (fstat(source, &status) != 0) return LastError();  // the target keeps its own
    const timespec times[2] = {status.st_atim, status.st_mtim};
    return Retried([&] { return futimens(target, times); });
  }

  FsError CopyPermissions(const FileInfo& from, FileHandle target, FileInfo& to) override {
    if (const FsError error = Stat(target, to); error != FsError::None) return error;
    // Owner first: a change of owner clears the set-id bits that fchmod sets.
    if (to.Owner != from.Owner || to.Group != from.Group) {
      FsError owner = Retried([&] { return fchown(target, from.Owner, from.Group); });
      if (owner ==
          FsError::NotPermitted)  // another user's file: its group may still be one of the caller's
        owner = Retried([&] { return fchown(target, static_cast<uid_t>(-1), from.Group); });
      if (owner != FsError::None && owner != FsError::NotPermitted) return owner;
      // What the target really got: a file system may ignore a change of owner.
      if (const FsError error = Stat(target, to); error != FsError::None) return error;
    }
    // As cp -p: set-user-id only for the same owner, so that another user's
    // program never runs as the caller; set-group-id and the group's bits
    // only for the same group.
    mode_t mode = from.Mode & 07777;
    if (to.Owner != from.Owner) mode &= ~S_ISUID;
    if (to.Group != from.Group) mode &= ~(S_ISGID | S_IRWXG);
    if ((to.Mode & 07777) == mode) return FsError::None;
    return Retried([&] { return fchmod(target, mode); });
  }

  // Plain xattr calls rather than libacl: on Linux an ACL is the attribute
  // system.posix_acl_access, so one loop copies both. libattr reads the
  // skip list of /etc/xattr.conf, as cp does (file-system internals such
  // as XFS's raw ACL, which would bring back an ACL removed elsewhere).
  FsError CopyAttributes(FileHandle source, FileHandle target) override {
    std::string names;
    if (const FsError error = AttributeNames(source, names); error != FsError::None) return error;
    FsError first = FsError::None;
    for (std::size_t at = 0; at < names.size();) {
      const std::size_t end = names.find('\0', at);
      const std::string name = names.substr(at, end - at);  // a list without its last NUL too
      at = end == std::string::npos ? names.size() : end + 1;
      if (name.empty() || (attr_copy_action(name.c_str(), nullptr) & ATTR_ACTION_SKIP) != 0)
        continue;
      const bool acl = name == "system.posix_acl_access";
      // The ACL's group entry would grant its rights to the target's group.
      const FsError error = acl && !SameGroup(source, target)
                                ? FsError::NotPermitted
                                : CopyAttribute(source, target, name.c_str());
      if (error == FsError::None) continue;
      if (acl) NarrowToOwner(target);
      // A target that refuses a right or lacks the feature keeps less, as
      // with cp -p; a full disk or a failing one fails the copy.
      if (LosesData(error)) return error;
      if (first == FsError::None) first = error;
    }
    return first;
  }

  FsError TakeLease(FileHandle handle, LeaseKind kind) override {
    if (kind == LeaseKind::None) return FsError::Invalid;
    IgnoreLeaseSignal();
    return Retried([&] { return fcntl(handle, F_SETLEASE, LeaseType(kind)); });
  }

  LeaseState LeaseNow(FileHandle handle, LeaseKind kind) override {
    // While a break is pending the lease reads as what it is broken to: a
    // read lease F_UNLCK, a write lease F_RDLCK (for a reader) or F_UNLCK.
    const int held = fcntl(handle, F_GETLEASE);
    if (held < 0 || kind == LeaseKind::None) return LeaseState::Broken;
    if (held == LeaseType(kind)) return LeaseState::Held;
    return kind == LeaseKind::Write && held == F_RDLCK ? LeaseState::ReaderWaits
                                                       : LeaseState::Broken;
  }

  FsError ReleaseLease(FileHandle handle) override {
    return Retried([&] { return fcntl(handle, F_SETLEASE, F_UNLCK); });
  }

  FsError FatAttributes(DirHandle dir, std::string_view name, uint32_t& attributes) override {
    struct statfs status;
    const int at = dir == CurrentDirectory ? -1 : dir;
    if ((at < 0 ? statfs(".", &status) : fstatfs(at, &status)) != 0) return LastError();
    if (!FatType(static_cast<long>(status.f_type))) return FsError::NotApplicable;
    FileHandle handle;
    if (const FsError error = Open(dir, name, OpenMode::Read, Follow::No, handle);
        error != FsError::None)
      return error;
    const FsError error =
        Retried([&] { return ioctl(handle, FAT_IOCTL_GET_ATTRIBUTES, &attributes); });
    (void)Close(handle);  // opened to read only: the close loses nothing
    return error;
  }

  FsError SetFatAttributes(FileHandle handle, uint32_t attributes) override {
    struct statfs status;
    if (fstatfs(handle, &status) != 0) return LastError();
    if (!FatType(static_cast<long>(status.f_type))) return FsError::NotApplicable;
    return Retried([&] { return ioctl(handle, FAT_IOCTL_SET_ATTRIBUTES, &attributes); });
  }

  bool OrdersMetadata(DirHandle dir) override {
    struct statfs status;
    const int fd = dir == CurrentDirectory ? -1 : dir;
    const int result = fd < 0 ? statfs(".", &status) : fstatfs(fd, &status);
    return result == 0 && OrderedType(static_cast<long>(status.f_type));
  }

  FsError AccessListGrantsOthers(FileHandle handle, bool& grants) override {
    // Linux's form of the list: a 4-byte version, then entries of tag and
    // rights (16 bits each) and id (32 bits), little-endian.
    constexpr uint16_t NamedUser = 0x02, NamedGroup = 0x08, Mask = 0x10;
    uint8_t acl[4 + 8 * 64];
    const ssize_t got = fgetxattr(handle, "system.posix_acl_access", acl, sizeof acl);
    grants = got < 0 && LastError() == FsError::Range;  // more entries than any without named ones
    if (got < 0)
      return grants || LastError() == FsError::NoData || LastError() == FsError::NotSupported
                 ? FsError::None
                 : LastError();
    for (std::size_t at = 4; at + 8 <= static_cast<std::size_t>(got); at += 8) {
      const auto tag = static_cast<uint16_t>(acl[at] | acl[at + 1] << 8);
      const auto rights = static_cast<uint16_t>(acl[at + 2] | acl[at + 3] << 8);
      if ((tag == NamedUser || tag == NamedGroup || tag == Mask) && rights != 0) grants = true;
    }
    return FsError::None;
  }

  bool KeptInMemory(DirHandle dir) override {
    struct statfs status;
    const int result = dir == CurrentDirectory ? statfs(".", &status) : fstatfs(dir, &status);
    const auto type = static_cast<uint32_t>(status.f_type);
    return result == 0 && (type == TMPFS_MAGIC || type == RAMFS_MAGIC);
  }

  FsError CallerMayWriteIn(DirHandle dir, bool& may) override {
    FileInfo info;
    const FsError error = Stat(dir, info);
    may = error == FsError::None && OwnedByCaller(info);
    return error;
  }

  NameRules Names() override {
    return {};
  }
  // O_TMPFILE: the kernel has it; a file system without it says so per directory.
  bool MakesUnnamedFiles() override {
    return true;
  }

  Medium MediumOf(DirHandle dir) override {
    struct statfs status;
    const int result = dir == CurrentDirectory ? statfs(".", &status) : fstatfs(dir, &status);
    if (result != 0) return Medium::Local;
    // The types are 32-bit magic numbers, f_type a signed word of either width.
    const Medium medium = MediumOfType(static_cast<uint32_t>(status.f_type));
    if (medium != Medium::Fuse) return medium;
    struct stat device;
    return fstatat(dir, ".", &device, 0) == 0 ? MediumOfFuse(device.st_dev) : Medium::FuseFat;
  }

 private:
  static int LeaseType(LeaseKind kind) {
    return kind == LeaseKind::Read ? F_RDLCK : F_WRLCK;
  }

  // The source's attribute names, each ended by a zero byte; none where the
  // file system keeps none. Most files have few or none: one call with room
  // for them, the size asked only where they do not fit.
  static FsError AttributeNames(FileHandle source, std::string& names) {
    char room[1024];
    const ssize_t listed = flistxattr(source, room, sizeof room);
    if (listed >= 0) {
      names.assign(room, static_cast<std::size_t>(listed));
      return FsError::None;
    }
    if (LastError() == FsError::NotSupported) return FsError::None;
    if (LastError() != FsError::Range) return LastError();
    for (;;) {
      const ssize_t size = flistxattr(source, nullptr, 0);
      if (size < 0) return LastError() == FsError::NotSupported ? FsError::None : LastError();
      names.resize(static_cast<std::size_t>(size));
      const ssize_t got = flistxattr(source, names.data(), names.size());
      if (got >= 0) {
        names.resize(static_cast<std::size_t>(got));
        return FsError::None;
      }
      if (LastError() != FsError::Range) return LastError();  // ERANGE: grew meanwhile
    }
  }

  static FsError CopyAttribute(FileHandle source, FileHandle target, const char* name) {
    std::string value;
    for (;;) {
      const ssize_t size = fgetxattr(source, name, nullptr, 0);
      if (size < 0)
        return LastError() == FsError::NoData ? FsError::None : LastError();  // ENODATA: removed
      value.resize(static_cast<std::size_t>(size));
      const ssize_t got = fgetxattr(source, name, value.data(), value.size());
      if (got >= 0) {
        value.resize(static_cast<std::size_t>(got));
        break;
      }
      if (LastError() != FsError::Range) return LastError();
    }
    if (fsetxattr(target, name, value.data(), value.size(), 0) != 0) return LastError();
    return FsError::None;
  }

  static bool SameGroup(FileHandle source, FileHandle target) {
    struct stat from, to;
    return fstat(source, &from) == 0 && fstat(target, &to) == 0 && from.st_gid == to.st_gid;
  }

  // The group bits of a file with an ACL are its mask; without the ACL they
  // would grant the group what only named users had.
  static void NarrowToOwner(FileHandle target) {
    struct stat status;
    if (fstat(target, &status) == 0) (void)fchmod(target, status.st_mode & 07700);
  }

  // A rename that never replaces, for file systems without RENAME_NOREPLACE:
  // link fails when the new name exists.
  // Without RENAME_NOREPLACE, for a name that another program may reuse:
  // unlinking it after a link could delete a file saved under it in that
  // instant, while rename(2) moves whatever the name holds, in one step.
  FsError MoveToFreeName(DirHandle fromDir, const std::string& from, DirHandle toDir,
                         const std::string& to) {
    struct stat status;
    if (fstatat(toDir, to.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0) return FsError::Exists;
    if (const FsError error = LastError(); error != FsError::NotFound) return error;
    return Retried([&] { return renameat(fromDir, from.c_str(), toDir, to.c_str()); });
  }

  FsError LinkAndUnlink(DirHandle fromDir, const std::string& from, DirHandle toDir,
                        const std::string& to) {
    // EPERM of a link to one's own file: the file system has no links.
    if (const FsError error = Link(fromDir, from, toDir, to); error != FsError::None)
      return error == FsError::NotPermitted ? FsError::NotSupported : error;
    const FsError error = Unlink(fromDir, from);
    if (error != FsError::None) (void)Unlink(toDir, to);  // keep the one name the file had
    return error;
  }
};

}  // namespace

FileSystem& SystemFileSystem() {
  // Never destroyed: a thread still running at exit may be using it.
  static PosixFs* const system = new PosixFs;
  return *system;
}

bool OwnedByCaller(const FileInfo& info) {
  return info.Owner == geteuid();
}

bool OwnedByCallerOrAdministrator(const FileInfo& info) {
  return OwnedByCaller(info) || info.Owner == 0;
}
