// The file system as the operations see it: one abstract seam, every call
// relative to an open directory (as openat does), so that a directory
// swapped in a path after it was opened cannot redirect a later call.
//
// Every call returns FsError::None on success or the kind of error it
// ended in (fs/fs_error.h); none writes a message. Writes move exactly the bytes asked for
// or fail (a short one is EIO); reads move them or stop at the end of the
// file, which is no failure (the count tells), interrupted calls are
// retried, no open ever waits (a FIFO put in a file's place fails at its
// first read or write instead of hanging the run), and no open makes a
// terminal the process's controlling one.
//
// SystemFileSystem() is the system's own (posix_file_system.cc on Linux,
// windows_file_system.cc on Windows); tests wrap it in
// decorators that fail chosen calls, run actions at the k-th call and
// record the sequence of calls. Implementations are safe to use from
// several threads at once (one thread per handle).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fs/fs_error.h"

using FileHandle = int;  // an open file (fs/file.h holds one that closes itself)
using DirHandle = int;   // an open directory; CurrentDirectory is the working one
constexpr FileHandle NoHandle = -1;
constexpr DirHandle CurrentDirectory = -100;  // the value of AT_FDCWD

enum class OpenMode : uint8_t {
  Read,             // an existing file, read only
  ReadWrite,        // an existing file, read and write (wiping in place)
  CreateExclusive,  // a new file, read/write, mode 0600; fails when the name exists
  CreateOrOpen,     // write only: a new file (mode 0600), or the existing one as it is
  CreatePublic,     // as CreateExclusive, but mode 0644 whatever the umask
};
// A file made by CreateExclusive or CreatePublic carries no access ACL
// from its directory's default ACL; where that or its mode cannot be set,
// the open fails and the name it made is removed.

enum class Follow : uint8_t { No, Yes };  // whether the name's last part may be a link

enum class SeekFrom : uint8_t { Start, Current, End };

enum class RenameHow : uint8_t {
  NoReplace,  // fails with EEXIST when the new name exists; by a link where the flag is
              // missing, ENOTSUP where links are too (exFAT and FAT through FUSE)
  Exchange,   // both names must exist; they swap atomically (EINVAL where unsupported)
  Replace,    // an existing new name is replaced atomically (rename(2))
  Aside,      // as NoReplace, but never by unlinking the old name: where the flag is
              // missing, a new name found free just before is replaced if one appears
};

// Whether a rename failed because the file system lacks the kind asked
// for (an exchange, or a rename that never replaces), not for its names.
inline bool RenameFlagUnsupported(FsError error) {
  return error == FsError::Invalid || error == FsError::NotImplemented ||
         error == FsError::NotSupported;
}

// A lease held on an open file, and of which kind (fs.TakeLease).
enum class LeaseKind : uint8_t { None, Read, Write };

// FAT's attribute bits as FAT_IOCTL_GET_ATTRIBUTES gives them: those the
// search leaves out, and the one a new file has.
constexpr uint32_t FatHidden = 0x02;
constexpr uint32_t FatSystem = 0x04;
constexpr uint32_t FatArchive = 0x20;
// What became of a lease since it was taken (fs.LeaseNow).
enum class LeaseState : uint8_t {
  Held,         // as taken
  ReaderWaits,  // a write lease that an open for reading breaks: that open waits for its release
  Broken,       // broken by an open for writing or a truncate, or lost
};

// The kind of file system a directory is on, as far as it changes what
// the checks of a replaced file can see (fs.MediumOf).
enum class Medium : uint8_t {
  Local,    // on this machine's kernel alone (ext4, XFS, btrfs, tmpfs, ...)
  Fat,      // FAT as the kernel mounts it (vfat): writes an exchange's two entries apart
  Network,  // NFS, SMB and the like: leases speak for this client only, attributes are cached
  Fuse,     // a FUSE file system: attributes are cached
  FuseFat,  // fusefat (or a FUSE mount not found in the mount table): as Fuse, and
            // its files' entries follow names, not open handles
  Overlay,  // overlayfs: a write reaches only the upper layer's copy of a file
};

// Whether a lease tells of every open of the file: on a network file
// system it tells only of this client's (and NFS refuses one without a
// delegation).
inline bool LeasesSpeak(Medium medium) {
  return medium != Medium::Network;
}
// Whether writes through an open handle overwrite that file's own data
// on the disk, and nothing else: not the upper copy of a lower file, not
// the entry that took its name.
inline bool WipeReachesSource(Medium medium) {
  return medium != Medium::Overlay && medium != Medium::FuseFat;
}
// Whether the file system is served outside this kernel (by a server or a
// FUSE process): an open file's attributes may come from a cache, and a
// file replaced while open may stay under one hidden name of its own.
inline bool ServedElsewhere(Medium medium) {
  return medium == Medium::Network || medium == Medium::Fuse || medium == Medium::FuseFat;
}
// Whether a rename moves the modification time of the open file it moves
// or replaces (fusefat writes the file a new entry under the new name).
inline bool RenameMovesModified(Medium medium) {
  return medium == Medium::FuseFat;
}

// What fstat/fstatat tell the operations about a file.
struct FileInfo {
  uint64_t Device = 0;
  uint64_t Inode = 0;
  uint64_t Size = 0;
  int64_t ModifiedNs = 0;  // st_mtim in nanoseconds since the epoch
  int64_t ChangedNs = 0;   // st_ctim likewise
  uint32_t Mode = 0;       // st_mode: type and permission bits
  uint32_t Owner = 0;      // st_uid
  uint32_t Group = 0;      // st_gid
  uint64_t Links = 0;      // st_nlink
  bool Regular = false;
  bool Directory = false;
  bool SymbolicLink = false;  // only from StatAt with Follow::No
};

// Whether the file belongs to the user this process acts as (its
// effective user): VK.INI, the report file and the password file must.
bool OwnedByCaller(const FileInfo& info);
// The same, or to the system's administrator (root), who could change any
// file anyway.
bool OwnedByCallerOrAdministrator(const FileInfo& info);

// Same device and inode.
inline bool SameFile(const FileInfo& a, const FileInfo& b) {
  return a.Device == b.Device && a.Inode == b.Inode;
}

// How the file system's paths are spelled and its names compared (fs.Names).
struct NameRules {
  bool BackslashSeparates = false;  // "\\" separates as "/" does, and "C:" names a drive
  bool CaseBlind = false;           // "BRIEF.TXT" and "brief.txt" name one file
};

struct ListedName {
  std::string Name;  // bare name, as the directory holds it
  FileInfo Info;     // from fstatat without following links
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // Opens a directory (O_DIRECTORY); path is relative to at, links followed.
  [[nodiscard]] virtual FsError OpenDirectory(DirHandle at, std::string_view path,
                                              DirHandle& dir) = 0;
  // The same for looking up and opening names in it only (O_PATH): search
  // permission is enough; it cannot be listed or synced (EBADF).
  [[nodiscard]] virtual FsError OpenDirectoryPath(DirHandle at, std::string_view path,
                                                  DirHandle& dir) = 0;
  [[nodiscard]] virtual FsError CloseDirectory(DirHandle dir) = 0;
  // Opens the directory that the entry name of dir is, never through a
  // link (ELOOP or ENOTDIR), so that a walk stays below where it began.
  [[nodiscard]] virtual FsError OpenSubdirectory(DirHandle dir, std::string_view name,
                                                 DirHandle& sub) = 0;
  // A new directory name in dir with the permission bits mode (less the
  // umask); EEXIST when the name is taken.
  [[nodiscard]] virtual FsError MakeDirectory(DirHandle dir, std::string_view name,
                                              uint32_t mode) = 0;

  // handle is NoHandle after a failure. Follow::No fails with ELOOP on a link.
  [[nodiscard]] virtual FsError Open(DirHandle dir, std::string_view name, OpenMode mode,
                                     Follow follow, FileHandle& handle) = 0;
  // A new file in dir that has no name yet (O_TMPFILE), read/write, mode
  // 0600, set up as CreateExclusive's; a crash before LinkUnnamed leaves
  // nothing of it. EOPNOTSUPP, EISDIR or EINVAL where the file system (or
  // kernel) cannot make one.
  [[nodiscard]] virtual FsError OpenUnnamed(DirHandle dir, FileHandle& handle) = 0;
  // Gives the unnamed file of handle the name in dir, never replacing
  // (linkat); EEXIST when the name is taken.
  [[nodiscard]] virtual FsError LinkUnnamed(FileHandle handle, DirHandle dir,
                                            std::string_view name) = 0;
  // Releases the handle even when it reports a failure.
  [[nodiscard]] virtual FsError Close(FileHandle handle) = 0;
  // count bytes from the current position, fewer only at the end of the
  // file (got < count, no error); got receives how many moved, also on failure.
  [[nodiscard]] virtual FsError Read(FileHandle handle, void* buffer, std::size_t count,
                                     std::size_t& got) = 0;
  // count bytes from offset, as Read, leaving the position alone;
  // safe to call on one handle from several threads at once.
  [[nodiscard]] virtual FsError ReadAt(FileHandle handle, void* buffer, std::size_t count,
                                       uint64_t offset, std::size_t& got) = 0;
  [[nodiscard]] virtual FsError Write(FileHandle handle, const void* buffer, std::size_t count) = 0;
  // Exactly count bytes at offset, as Write, leaving the position alone.
  [[nodiscard]] virtual FsError WriteAt(FileHandle handle, const void* buffer, std::size_t count,
                                        uint64_t offset) = 0;
  // position receives the new offset from the start.
  [[nodiscard]] virtual FsError Seek(FileHandle handle, SeekFrom from, int64_t offset,
                                     uint64_t& position) = 0;
  [[nodiscard]] virtual FsError Truncate(FileHandle handle, uint64_t size) = 0;
  // The file's data and size on the disk (fsync).
  [[nodiscard]] virtual FsError Sync(FileHandle handle) = 0;
  // Starts writing out the bytes at offset .. offset + length and does not
  // wait for them (sync_file_range, SYNC_FILE_RANGE_WRITE): a hint that
  // leaves a later Sync less to do, never a sign that anything is on the
  // disk. 0 where the system has no such call.
  virtual FsError StartWriteback(FileHandle handle, uint64_t offset, uint64_t length) = 0;
  // The directory's entries on the disk, after a create, rename or unlink in it.
  [[nodiscard]] virtual FsError SyncDirectory(DirHandle dir) = 0;

  [[nodiscard]] virtual FsError Stat(FileHandle handle, FileInfo& info) = 0;
  // As Stat, but read from the file system itself, not from a cache of
  // attributes a network or FUSE file system keeps (AT_STATX_FORCE_SYNC).
  [[nodiscard]] virtual FsError StatFresh(FileHandle handle, FileInfo& info) = 0;
  [[nodiscard]] virtual FsError StatAt(DirHandle dir, std::string_view name, Follow follow,
                                       FileInfo& info) = 0;
  // Every entry but "." and "..", in the directory's own order.
  [[nodiscard]] virtual FsError List(DirHandle dir, std::vector<ListedName>& names) = 0;
  // The entries under which NFS and FUSE keep a file that was unlinked or
  // replaced while open (".nfs*", ".fuse_hidden*"), as List gives them.
  [[nodiscard]] virtual FsError HiddenNames(DirHandle dir, std::vector<ListedName>& names) = 0;

  [[nodiscard]] virtual FsError Rename(DirHandle fromDir, std::string_view from, DirHandle toDir,
                                       std::string_view to, RenameHow how) = 0;
  // A second name for a file (linkat, links not followed); EEXIST when taken.
  [[nodiscard]] virtual FsError Link(DirHandle fromDir, std::string_view from, DirHandle toDir,
                                     std::string_view to) = 0;
  [[nodiscard]] virtual FsError Unlink(DirHandle dir, std::string_view name) = 0;

  // Access and modification times, to the nanosecond.
  [[nodiscard]] virtual FsError CopyTimes(FileHandle source, FileHandle target) = 0;
  // Owner and group of source (as its handle showed them) where permitted
  // (EPERM there is no failure), then the permission bits; the group's only
  // where the target's group is the source's; a target that has them
  // already is left alone. targetInfo receives the target as the change of
  // owner left it, unless the call fails before reading it.
  [[nodiscard]] virtual FsError CopyPermissions(const FileInfo& source, FileHandle target,
                                                FileInfo& targetInfo) = 0;
  // Every extended attribute, ACLs included, but those the system's
  // /etc/xattr.conf says to skip; each is attempted. Where the
  // target refuses the source's access ACL, or has another group, its
  // group and other bits are cleared, since without the ACL they would be
  // real rights. A source without attributes, or a file system without
  // them, is no failure.
  [[nodiscard]] virtual FsError CopyAttributes(FileHandle source, FileHandle target) = 0;
  // Whether the file's access ACL gives a named user or group, or its
  // mask, any right; false for a file (or file system) without one.
  [[nodiscard]] virtual FsError AccessListGrantsOthers(FileHandle handle, bool& grants) = 0;

  // A lease on the open file: LeaseKind::Read on a read-only handle,
  // LeaseKind::Write on a read-write one. Another process that then opens the file
  // for writing (for a write lease: at all) or truncates it waits until
  // the handle is closed or the lease released, and the lease shows as
  // broken. EAGAIN: such an open exists already (on NFS also: the client
  // holds no delegation); any other error: no lease here (EACCES on another
  // user's file). The POSIX one ignores SIGIO for the whole process before
  // its first lease: the kernel tells a break by that signal, whose default
  // ends the process, and LeaseNow asks for the state instead.
  [[nodiscard]] virtual FsError TakeLease(FileHandle handle, LeaseKind kind) = 0;
  // The FAT attribute byte of the file name in dir (opened to read, never
  // through a link); ENOTTY where the file system keeps none (all but FAT).
  [[nodiscard]] virtual FsError FatAttributes(DirHandle dir, std::string_view name,
                                              uint32_t& attributes) = 0;
  // Sets the open file's FAT attribute byte; ENOTTY where the file system keeps none.
  [[nodiscard]] virtual FsError SetFatAttributes(FileHandle handle, uint32_t attributes) = 0;
  // What became of the lease of kind taken on handle.
  [[nodiscard]] virtual LeaseState LeaseNow(FileHandle handle, LeaseKind kind) = 0;
  // Gives the lease on handle up, so that an open waiting on it goes on.
  [[nodiscard]] virtual FsError ReleaseLease(FileHandle handle) = 0;
  // Whether the directory's file system is known to journal its metadata
  // in order (ext4, XFS, btrfs, tmpfs): a rename in it then reaches the
  // disk before any later change, without a sync in between.
  [[nodiscard]] virtual bool OrdersMetadata(DirHandle dir) = 0;
  // The kind of the directory's file system (statfs; a FUSE file system's
  // own name from the mount table); Local where it cannot be told.
  [[nodiscard]] virtual Medium MediumOf(DirHandle dir) = 0;
  // Whether the directory's file system keeps its files in memory alone
  // (tmpfs, ramfs), where a sync writes nothing and costs nothing.
  [[nodiscard]] virtual bool KeptInMemory(DirHandle dir) = 0;
  // Whether the caller may keep files of its own in dir (VK.INI beside the
  // program): on POSIX when the directory is the caller's (one of another
  // user, even one its mode lets all write, is not); on Windows when its
  // access list lets the caller add files, whoever owns it.
  [[nodiscard]] virtual FsError CallerMayWriteIn(DirHandle dir, bool& may) = 0;
  // How paths given to the calls are spelled and names compared.
  [[nodiscard]] virtual NameRules Names() = 0;
  // Whether OpenUnnamed can succeed anywhere here: false where the system
  // has no unnamed files at all, so that nothing plans on them.
  [[nodiscard]] virtual bool MakesUnnamedFiles() = 0;
};

// The system's file system. One object for the whole process.
FileSystem& SystemFileSystem();
