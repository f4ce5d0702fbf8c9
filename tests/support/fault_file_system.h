// A FileSystem for tests: forwards every call to another one (the POSIX
// one, or a MemoryFileSystem), and on the way makes chosen calls fail,
// runs actions before chosen calls and records the sequence of calls.
//
// Rules pick calls by kind and by a text the call's path contains (empty:
// every path). A call's path is the name it was given joined to the path
// of its directory handle ("dir/name"; the bare name for CurrentDirectory
// or an absolute name); calls on a handle carry the path the handle was
// opened with (directories: the path given to OpenDirectory, likewise
// joined; CurrentDirectory itself has the empty path); CopyTimes and
// CopyPermissions carry the target's. Rename and Link match on either of
// their two paths.
//
// A failing call does none of its work and returns the rule's error, except
// Close and CloseDirectory, which still release the handle; Open and
// OpenDirectory then hand back NoHandle, Read reports 0 bytes. Read and
// ReadAt are both FsCall::Read, Write and WriteAt both FsCall::Write: a
// read or a write, wherever it starts.
//
// Safe to use from several threads: rules, counts, handle paths and the
// record are kept under one mutex. Actions run outside it, before the call
// does its work, so an action may use this object itself (its own calls are
// recorded after the call it precedes).
//
//   FaultFileSystem fs(SystemFileSystem());
//   fs.FailNthCall(FsCall::Read, 3, "source");   // the 3rd read of source
//   fs.RunBeforeNthCall(FsCall::Rename, 1, "VK.TMP", [&] { ... });
//   RunSomething(fs);
//   EXPECT_EQ(fs.Calls()[0].Kind, FsCall::Open);
#pragma once

#include <cerrno>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "fs/file_system.h"

enum class FsCall : uint8_t {
  Open,
  Close,
  Read,
  Write,
  Seek,
  Truncate,
  Sync,
  SyncDirectory,
  Stat,
  StatAt,
  List,
  Rename,
  Link,
  Unlink,
  CopyTimes,
  CopyPermissions,
  OpenDirectory,
  CloseDirectory,
  CopyAttributes,
  TakeLease,
  LeaseNow,        // a failing rule makes the lease read as broken
  OrdersMetadata,  // a failing rule makes the file system read as unordered
  OpenSubdirectory,
  MakeDirectory,
  AccessList,
  FatAttributes,
  SetFatAttributes,
  StatFresh,
  HiddenNames,
  ReleaseLease,
  MediumOf,
  StartWriteback,
  OpenUnnamed,   // recorded with the path "dir/(unnamed)"; the handle takes its name once linked
  LinkUnnamed,   // Path: the file's, SecondPath: the name given
  KeptInMemory,  // a failing rule makes the file system read as one on a disk
  CallerMayWriteIn,
  Any,  // in rules only: matches every kind
};

struct RecordedCall {
  FsCall Kind;
  std::string Path;
  std::string SecondPath = {};           // Rename and Link: the new name
  RenameHow How = RenameHow::NoReplace;  // Rename only
  bool operator==(const RecordedCall&) const = default;
};

// For test failure messages: "Rename a -> b".
std::string_view FsCallName(FsCall kind);
void PrintTo(const RecordedCall& call, std::ostream* out);

class FaultFileSystem : public FileSystem {
 public:
  explicit FaultFileSystem(FileSystem& inner) : inner_(inner) {}

  // The nth call (from 1, counted from now) of kind on a path containing
  // pathPart fails with error; once.
  void FailNthCall(FsCall kind, int nth, std::string_view pathPart = {},
                   FsError error = FsError::Io);
  // Every call of kind on a path containing pathPart fails, until Clear.
  void FailCallsOnPath(FsCall kind, std::string_view pathPart, FsError error = FsError::Io);
  // action runs just before the nth call (from 1, counted from now) of kind
  // on a path containing pathPart does its work; once.
  void RunBeforeNthCall(FsCall kind, int nth, std::string_view pathPart,
                        std::function<void()> action);
  // Every Rename of how fails with error, as on a file system that lacks
  // it (EINVAL for an exchange), until Clear.
  void RefuseRenames(RenameHow how, FsError error = FsError::Invalid);
  // Every TakeLease fails with EINVAL, as where leases are not available,
  // while refuse holds; Clear keeps it. A writer in the test's own thread
  // would otherwise wait on the lease for the system's lease break time.
  void RefuseLeases(bool refuse);
  // KeptInMemory answers true while seem holds (a failing rule aside);
  // Clear keeps it.
  void SeemInMemory(bool seem);
  // Until Clear, answers as a FAT medium would: FatAttributes gives what was
  // set for the call's path (0 where nothing was), SetFatAttributes sets it
  // for the handle's path, no directory keeps its metadata in order, and
  // MediumOf says Fat (unless PretendMedium says otherwise). Otherwise all
  // go to the inner one.
  void FakeFatAttributes();
  void SetFatAttributesOf(std::string_view path, uint32_t attributes);
  uint32_t FatAttributesOf(std::string_view path) const;
  // Every MediumOf answers medium, until Clear.
  void PretendMedium(Medium medium);
  // Drops every rule, count and the record (handle paths are kept).
  void Clear();
  // Drops the record only; the rules stay.
  void ForgetCalls();
  // Every call so far, in order.
  std::vector<RecordedCall> Calls() const;

  FsError OpenDirectory(DirHandle at, std::string_view path, DirHandle& dir) override;
  // Counted, failed and recorded as OpenDirectory.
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
  // Passed on as they are, never recorded: they ask of the system, not of a file.
  NameRules Names() override { return inner_.Names(); }
  bool MakesUnnamedFiles() override { return inner_.MakesUnnamedFiles(); }

 private:
  struct Rule {
    FsCall Kind;
    std::string PathPart;
    int CallsLeft;  // matching calls until it fires; EveryCall for FailCallsOnPath
    FsError Error;  // FsError::None for an action
    std::function<void()> Action;
  };
  static constexpr int EveryCall = -1;

  // Records the call, applies the rules and runs the actions due; the
  // error the call must fail with, or FsError::None.
  FsError Begin(RecordedCall call);
  std::string PathOf(int handle) const;
  bool FakingFat() const;
  std::string Joined(DirHandle dir, std::string_view name) const;
  void Remember(int handle, std::string path);
  void Forget(int handle);

  FileSystem& inner_;
  mutable std::mutex mutex_;
  std::vector<Rule> rules_;
  std::vector<std::pair<RenameHow, FsError>> refusedRenames_;
  bool refuseLeases_ = false;
  bool seemInMemory_ = false;
  bool fakeFat_ = false;
  std::unordered_map<std::string, uint32_t> fat_;  // by path, while fakeFat_
  std::optional<Medium> medium_;
  std::vector<RecordedCall> record_;
  std::unordered_map<int, std::string> paths_;  // open handles, files and directories
};
