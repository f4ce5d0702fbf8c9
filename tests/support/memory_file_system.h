// A whole FileSystem in memory, for tests that need files but no disk:
// directories, regular files (sparse past what was written), symbolic
// links, FIFOs and a null device; handles with their positions, hard
// links, renames of every kind, times, modes, owners and the permission
// checks of an ordinary user, extended attributes, the FAT attribute byte,
// and mounts that put a tree on a medium of its own kind and size. Calls
// fail as the system's do (ENOENT, EEXIST, ENOTDIR, ELOOP, EXDEV,
// ENOTEMPTY, ENOSPC, EBADF, ...); a FaultFileSystem wraps it as it wraps
// the POSIX one.
//
// What it does not have, it answers as a file system without it: no lease
// is ever granted (TakeLease fails with EINVAL), syncs have nothing to
// write, and attributes come from no cache. Times come from a clock of its
// own that moves on by a microsecond at every change, so that two changes
// never share a time. Files that lose their last name live on while a
// handle holds them.
//
// Paths of the set-up calls below are absolute or relative to the working
// directory (the one CurrentDirectory names); links are followed but in
// the last part, unless a call says otherwise. Safe to use from several
// threads: one mutex guards everything.
//
//   MemoryFileSystem disk;
//   disk.MakeDirectories("/tmp/work");
//   disk.SetWorkingDirectory("/tmp/work");
//   disk.WriteFile("DATEN.TXT", "Brief");
//   RunSomething(disk);
//   EXPECT_EQ(disk.ReadFile("DATEN.TXT"), "...");
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fs/file_system.h"

// The type bits of FileInfo::Mode, as st_mode holds them.
constexpr uint32_t TypeMask = 0170000;
constexpr uint32_t TypeRegular = 0100000;
constexpr uint32_t TypeDirectory = 0040000;
constexpr uint32_t TypeLink = 0120000;
constexpr uint32_t TypeFifo = 0010000;
constexpr uint32_t TypeCharDevice = 0020000;

class MemoryFileSystem : public FileSystem {
 public:
  // An empty root directory "/" (mode 0755, root's) on a local medium, the
  // working directory; the caller is root, the umask 022.
  MemoryFileSystem();
  ~MemoryFileSystem() override;
  MemoryFileSystem(const MemoryFileSystem&) = delete;
  MemoryFileSystem& operator=(const MemoryFileSystem&) = delete;

  // The directory that CurrentDirectory and relative paths name.
  [[nodiscard]] FsError SetWorkingDirectory(std::string_view path);
  // The directory and every missing one above it (mkdir -p), mode less the umask.
  [[nodiscard]] FsError MakeDirectories(std::string_view path, uint32_t mode = 0755);
  // The file at path holds bytes: made with mode (exactly), or rewritten as it is.
  [[nodiscard]] FsError WriteFile(std::string_view path, std::string_view bytes,
                                  uint32_t mode = 0644);
  // The bytes of the file at path, links followed; empty when there is none.
  std::string ReadFile(std::string_view path);
  // Whether any entry has the name, a link that leads nowhere included.
  bool Exists(std::string_view path);
  // A symbolic link at path to target, which need not exist.
  [[nodiscard]] FsError MakeLink(std::string_view target, std::string_view path);
  // What the link at path leads to; empty for anything else.
  std::string LinkTarget(std::string_view path);
  // A FIFO at path: an open to write only fails with ENXIO (no reader
  // ever comes), reads find its end, writes EAGAIN.
  [[nodiscard]] FsError MakeFifo(std::string_view path);
  // A character device at path that reads as empty and takes every write.
  [[nodiscard]] FsError MakeNullDevice(std::string_view path);
  // Removes a file, link, FIFO or device, or an empty directory.
  [[nodiscard]] FsError Remove(std::string_view path);
  // chmod, chown, utimensat and truncate on the entry at path (links followed).
  [[nodiscard]] FsError SetMode(std::string_view path, uint32_t permissions);
  [[nodiscard]] FsError SetOwner(std::string_view path, uint32_t owner, uint32_t group);
  [[nodiscard]] FsError SetTimes(std::string_view path, int64_t accessedNs, int64_t modifiedNs);
  [[nodiscard]] FsError Resize(std::string_view path, uint64_t size);
  // Extended attributes of the entry at path; an access ACL
  // ("system.posix_acl_access") sets the permission bits, as on Linux.
  [[nodiscard]] FsError SetAttribute(std::string_view path, std::string_view name,
                                     std::string_view value);
  std::optional<std::string> Attribute(std::string_view path, std::string_view name);
  // The entry at path as StatAt sees it, links not followed; ENOENT's info is empty.
  FileInfo InfoOf(std::string_view path);
  // The bytes the file's data takes: what was written, not a sparse tail.
  uint64_t Allocated(std::string_view path);
  // The empty directory at path and what is made below it become a device
  // of its own, of medium's kind, that holds capacity bytes of data at most.
  [[nodiscard]] FsError Mount(std::string_view path, Medium medium, uint64_t capacity = UINT64_MAX);
  // The user and group the calls act as: their permission checks, the
  // owner of what they make (0, root, passes every check).
  void ActAs(uint32_t user, uint32_t group);
  // How names read from now on (Names): case-blind matching needs no
  // case-blind lookups here, since a batch lists such a directory.
  void SetNameRules(NameRules rules);
  // Whether unnamed files can be made at all; without, OpenUnnamed is NotSupported.
  void SetMakesUnnamedFiles(bool makes);
  // Handles opened and not yet closed, files and directories.
  int OpenHandles() const;

  FsError OpenDirectory(DirHandle at, std::string_view path, DirHandle& dir) override;
  FsError OpenDirectoryPath(DirHandle at, std::string_view path, DirHandle& dir) override;
  FsError CloseDirectory(DirHandle dir) override;
  FsError OpenSubdirectory(DirHandle dir, std::string_view name, DirHandle& sub) override;
  FsError MakeDirectory(DirHandle dir, std::string_view name, uint32_t mode) override;
  FsError Open(DirHandle dir, std::string_view name, OpenMode mode, Follow follow,
               FileHandle& handle) override;
  FsError OpenUnnamed(DirHandle dir, FileHandle& handle) override;
  FsError LinkUnnamed(FileHandle handle, DirHandle dir, std::string_view name) override;
  FsError Close(FileHandle handle) override;
  FsError Read(FileHandle handle, void* buffer, std::size_t count, std::size_t& got) override;
  FsError ReadAt(FileHandle handle, void* buffer, std::size_t count, uint64_t offset,
                 std::size_t& got) override;
  FsError Write(FileHandle handle, const void* buffer, std::size_t count) override;
  FsError WriteAt(FileHandle handle, const void* buffer, std::size_t count,
                  uint64_t offset) override;
  FsError Seek(FileHandle handle, SeekFrom from, int64_t offset, uint64_t& position) override;
  FsError Truncate(FileHandle handle, uint64_t size) override;
  FsError Sync(FileHandle handle) override;
  FsError StartWriteback(FileHandle handle, uint64_t offset, uint64_t length) override;
  FsError SyncDirectory(DirHandle dir) override;
  FsError Stat(FileHandle handle, FileInfo& info) override;
  FsError StatFresh(FileHandle handle, FileInfo& info) override;
  FsError StatAt(DirHandle dir, std::string_view name, Follow follow, FileInfo& info) override;
  FsError List(DirHandle dir, std::vector<ListedName>& names) override;
  FsError HiddenNames(DirHandle dir, std::vector<ListedName>& names) override;
  FsError Rename(DirHandle fromDir, std::string_view from, DirHandle toDir, std::string_view to,
                 RenameHow how) override;
  FsError Link(DirHandle fromDir, std::string_view from, DirHandle toDir,
               std::string_view to) override;
  FsError Unlink(DirHandle dir, std::string_view name) override;
  FsError CopyTimes(FileHandle source, FileHandle target) override;
  FsError CopyPermissions(const FileInfo& source, FileHandle target, FileInfo& targetInfo) override;
  FsError CopyAttributes(FileHandle source, FileHandle target) override;
  FsError AccessListGrantsOthers(FileHandle handle, bool& grants) override;
  FsError TakeLease(FileHandle handle, LeaseKind kind) override;
  FsError FatAttributes(DirHandle dir, std::string_view name, uint32_t& attributes) override;
  FsError SetFatAttributes(FileHandle handle, uint32_t attributes) override;
  LeaseState LeaseNow(FileHandle handle, LeaseKind kind) override;
  FsError ReleaseLease(FileHandle handle) override;
  bool OrdersMetadata(DirHandle dir) override;
  Medium MediumOf(DirHandle dir) override;
  bool KeptInMemory(DirHandle dir) override;
  FsError CallerMayWriteIn(DirHandle dir, bool& may) override;
  NameRules Names() override;
  bool MakesUnnamedFiles() override;

 private:
  struct Volume;
  struct Node;
  using NodePtr = std::shared_ptr<Node>;
  struct Handle {
    NodePtr Target;
    bool Reads = false, Writes = false;
    bool PathOnly = false;  // OpenDirectoryPath: looked up in, never listed nor synced
    uint64_t Position = 0;
  };
  // Where a path led: the directory that holds its last part, that part's
  // name, and the entry under it (null when there is none).
  struct Place {
    NodePtr Dir;
    std::string Name;
    NodePtr Entry;
  };
  enum class Last : uint8_t { Kept, Followed };

  FsError Walk(DirHandle at, std::string_view path, Last last, Place& place) const;
  FsError StartOf(DirHandle at, std::string_view path, NodePtr& start) const;
  FsError Lookup(const NodePtr& dir, const std::string& name, NodePtr& entry) const;
  FsError HandleOf(int handle, Handle*& found);
  FsError DirectoryOf(DirHandle dir, NodePtr& node, bool listing);
  bool May(const Node& node, uint32_t want) const;
  FsError MayChangeEntries(const Node& dir, const Node* entry) const;
  NodePtr NewNode(const NodePtr& dir, uint32_t mode);
  void AddEntry(const NodePtr& dir, const std::string& name, const NodePtr& node);
  void DropEntry(const NodePtr& dir, const std::string& name);
  FileInfo InfoOfNode(const Node& node) const;
  FsError Grow(Node& node, uint64_t end);
  FsError WriteBytes(Node& node, const void* buffer, std::size_t count, uint64_t offset,
                     std::size_t& written);
  std::size_t ReadBytes(const Node& node, void* buffer, std::size_t count, uint64_t offset) const;
  FsError MakeNode(std::string_view path, uint32_t mode, NodePtr& made);
  FsError Found(std::string_view path, NodePtr& node);
  FsError RenameLocked(const Place& from, const Place& to, RenameHow how);
  // Whether dir is node or lies below it.
  static bool Below(const Node* dir, const Node* node);
  FsError CopyPermissionsLocked(const FileInfo& source, Node& target, FileInfo& targetInfo);
  int64_t Tick();
  FsError NewHandle(Handle handle, int& number);

  mutable std::mutex mutex_;
  NodePtr root_, cwd_;
  std::map<int, Handle> handles_;
  std::vector<std::shared_ptr<Volume>> volumes_;
  uint64_t nextInode_ = 2;
  int64_t clock_;
  uint32_t user_ = 0, group_ = 0, umask_ = 022;
  NameRules names_;
  bool makesUnnamed_ = true;
};
