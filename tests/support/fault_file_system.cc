/*
 * Wraps the file system inner_ so that tests can make chosen calls fail, run code just before them
 * and read back what was called. A forwarding method turns its handles and names into path text
 * and hands that to Begin, which matches it against the rules, records it and returns the error to
 * inject. On None the call goes on to inner_, unless a pretence set beforehand answers it. paths_
 * gives open handles their path text, so opens add to it and closes take away. mutex_ guards this
 * shared state and is released before inner_ or an action runs.
 */
#include "support/fault_file_system.h"

#include <ostream>
#include <utility>

namespace {

// An empty part is found in every path, even an empty one, so a rule with an empty path part
// matches by kind alone.
bool Contains(const std::string& path, const std::string& part) {
  return path.find(part) != std::string::npos;
}

}  // namespace

std::string_view FsCallName(FsCall kind) {
  // Indexed by the enum's value, so the names must stand in the order of FsCall's enumerators. A
  // kind added there without its name here shifts the later names or reads past the end.
  static constexpr std::string_view names[] = {"Open",
                                               "Close",
                                               "Read",
                                               "Write",
                                               "Seek",
                                               "Truncate",
                                               "Sync",
                                               "SyncDirectory",
                                               "Stat",
                                               "StatAt",
                                               "List",
                                               "Rename",
                                               "Link",
                                               "Unlink",
                                               "CopyTimes",
                                               "CopyPermissions",
                                               "OpenDirectory",
                                               "CloseDirectory",
                                               "CopyAttributes",
                                               "TakeLease",
                                               "LeaseNow",
                                               "OrdersMetadata",
                                               "OpenSubdirectory",
                                               "MakeDirectory",
                                               "AccessList",
                                               "FatAttributes",
                                               "SetFatAttributes",
                                               "StatFresh",
                                               "HiddenNames",
                                               "ReleaseLease",
                                               "MediumOf",
                                               "StartWriteback",
                                               "OpenUnnamed",
                                               "LinkUnnamed",
                                               "KeptInMemory",
                                               "CallerMayWriteIn",
                                               "Any"};
  return names[static_cast<int>(kind)];
}

// Found by GoogleTest through argument-dependent lookup, so a failed comparison of calls shows
// "Rename a -> b" instead of raw bytes.
void PrintTo(const RecordedCall& call, std::ostream* out) {
  *out << FsCallName(call.Kind) << " " << call.Path;
  if (!call.SecondPath.empty()) *out << " -> " << call.SecondPath;
}

void FaultFileSystem::FailNthCall(FsCall kind, int nth, std::string_view pathPart, FsError error) {
  const std::lock_guard lock(mutex_);
  // The count is stored as it is and Begin takes one off per matching call, so counting starts at
  // this moment and not at the first call ever made. A count of zero or less adds no rule.
  if (nth > 0) rules_.push_back({kind, std::string(pathPart), nth, error, {}});
}

void FaultFileSystem::FailCallsOnPath(FsCall kind, std::string_view pathPart, FsError error) {
  const std::lock_guard lock(mutex_);
  rules_.push_back({kind, std::string(pathPart), EveryCall, error, {}});
}

// The rule carries FsError::None, so after the action the call still reaches inner_ unless another
// rule fails it. With nth 2 on Unlink the first matching call passes untouched, and the action
// runs just before the second.
void FaultFileSystem::RunBeforeNthCall(FsCall kind, int nth, std::string_view pathPart,
                                       std::function<void()> action) {
  const std::lock_guard lock(mutex_);
  if (nth > 0)
    rules_.push_back({kind, std::string(pathPart), nth, FsError::None, std::move(action)});
}

// paths_ is kept, because handles may still be open and their later calls need their paths. The
// settings of RefuseLeases and SeemInMemory also stay as they are.
void FaultFileSystem::Clear() {
  const std::lock_guard lock(mutex_);
  rules_.clear();
  refusedRenames_.clear();
  medium_.reset();
  record_.clear();
  fakeFat_ = false;
  fat_.clear();
}

void FaultFileSystem::FakeFatAttributes() {
  const std::lock_guard lock(mutex_);
  fakeFat_ = true;
}

// The key is compared as plain text with what Joined or PathOf yields later, so "./a" and "a" are
// two entries. Storing a value does not switch the pretence on; FakeFatAttributes does that.
void FaultFileSystem::SetFatAttributesOf(std::string_view path, uint32_t attributes) {
  const std::lock_guard lock(mutex_);
  fat_[std::string(path)] = attributes;
}

bool FaultFileSystem::FakingFat() const {
  const std::lock_guard lock(mutex_);
  return fakeFat_;
}

uint32_t FaultFileSystem::FatAttributesOf(std::string_view path) const {
  const std::lock_guard lock(mutex_);
  const auto found = fat_.find(std::string(path));
  // A path that was never given attributes reads as 0 and gets no entry.
  return found == fat_.end() ? 0 : found->second;
}

void FaultFileSystem::PretendMedium(Medium medium) {
  const std::lock_guard lock(mutex_);
  medium_ = medium;
}

// Works by the way of renaming and not by path, and lasts until Clear. If the same way is refused
// twice, Rename returns the error entered first.
void FaultFileSystem::RefuseRenames(RenameHow how, FsError error) {
  const std::lock_guard lock(mutex_);
  refusedRenames_.emplace_back(how, error);
}

// The rules and their remaining counts stay, so a test can drop the calls of its setup without
// disturbing a fault already planned.
void FaultFileSystem::ForgetCalls() {
  const std::lock_guard lock(mutex_);
  record_.clear();
}

std::vector<RecordedCall> FaultFileSystem::Calls() const {
  const std::lock_guard lock(mutex_);
  return record_;
}

// The single gate that the forwarding methods pass before they act. It returns the error to
// inject, or None if the call may go on. A call that is made to fail is recorded too.
FsError FaultFileSystem::Begin(RecordedCall call) {
  // Actions are collected under the lock and run after it is released, since an action may itself
  // use this object and would otherwise wait for a mutex its own thread holds.
  std::vector<std::function<void()>> actions;
  FsError error = FsError::None;
  {
    const std::lock_guard lock(mutex_);
    for (Rule& rule : rules_) {
      if (rule.Kind != FsCall::Any && rule.Kind != call.Kind) continue;
      // A call on two names, such as a rename, matches if either path contains the part, and it
      // counts once even if both do.
      if (!Contains(call.Path, rule.PathPart) && !Contains(call.SecondPath, rule.PathPart))
        continue;
      // The test for EveryCall comes first so that such a rule is never counted down. A rule for
      // the third call goes from 3 to 2 and to 1 without effect, then reaches 0 and fires.
      if (rule.CallsLeft != EveryCall && --rule.CallsLeft != 0) continue;
      if (rule.Action) {
        // The loop goes on after a rule fires, so every matching rule counts this call. With rules
        // for the first and the second Write, the first Write fires one and brings the other to 1.
        // If two errors fall on the same call, the rule added first wins and a counted loser is
        // used up.
        actions.push_back(std::move(rule.Action));
      } else if (error == FsError::None) {
        error = rule.Error;
      }
    }
    // Spent rules go only after the loop, because erasing inside it would invalidate the iteration
    // over rules_.
    std::erase_if(rules_, [](const Rule& rule) { return rule.CallsLeft == 0; });
    record_.push_back(std::move(call));
  }
  for (const auto& action : actions) action();
  return error;
}

// An unknown handle gives an empty path, which only rules with an empty path part can match.
std::string FaultFileSystem::PathOf(int handle) const {
  const std::lock_guard lock(mutex_);
  const auto found = paths_.find(handle);
  return found != paths_.end() ? found->second : std::string();
}

// Pure text, with no look at the disk and no tidying of dots. A directory remembered as "a/b" and
// the name "c" give "a/b/c", while "/" and "c" give "/c" without a second slash. An absolute name
// stands alone, as does one whose directory has no remembered path.
std::string FaultFileSystem::Joined(DirHandle dir, std::string_view name) const {
  if (dir == CurrentDirectory || name.starts_with('/')) return std::string(name);
  std::string path = PathOf(dir);
  if (!path.empty() && !path.ends_with('/')) path += '/';
  return path.append(name);
}

// Files and directories share this one map, keyed by the handle's number. An entry left under a
// number that is handed out again is overwritten.
void FaultFileSystem::Remember(int handle, std::string path) {
  const std::lock_guard lock(mutex_);
  paths_[handle] = std::move(path);
}

void FaultFileSystem::Forget(int handle) {
  const std::lock_guard lock(mutex_);
  paths_.erase(handle);
}

FsError FaultFileSystem::OpenDirectory(DirHandle at, std::string_view path, DirHandle& dir) {
  std::string full = Joined(at, path);
  if (const FsError error = Begin({FsCall::OpenDirectory, full}); error != FsError::None) {
    // The output is set although nothing was opened, so the caller does not go on with an old
    // handle left in the variable.
    dir = NoHandle;
    return error;
  }
  const FsError error = inner_.OpenDirectory(at, path, dir);
  if (error == FsError::None) Remember(dir, std::move(full));
  return error;
}

// Recorded as OpenDirectory too, so one rule counts the calls of both methods together.
FsError FaultFileSystem::OpenDirectoryPath(DirHandle at, std::string_view path, DirHandle& dir) {
  std::string full = Joined(at, path);
  if (const FsError error = Begin({FsCall::OpenDirectory, full}); error != FsError::None) {
    dir = NoHandle;
    return error;
  }
  const FsError error = inner_.OpenDirectoryPath(at, path, dir);
  if (error == FsError::None) Remember(dir, std::move(full));
  return error;
}

// The real close happens even when an error is injected, otherwise the handle would leak. The
// injected error is reported ahead of the real one.
FsError FaultFileSystem::CloseDirectory(DirHandle dir) {
  const FsError injected = Begin({FsCall::CloseDirectory, PathOf(dir)});
  // Forgotten before the release: the number may be handed out again at once.
  Forget(dir);
  const FsError error = inner_.CloseDirectory(dir);
  return injected != FsError::None ? injected : error;
}

FsError FaultFileSystem::OpenSubdirectory(DirHandle dir, std::string_view name, DirHandle& sub) {
  std::string full = Joined(dir, name);
  if (const FsError error = Begin({FsCall::OpenSubdirectory, full}); error != FsError::None) {
    sub = NoHandle;
    return error;
  }
  const FsError error = inner_.OpenSubdirectory(dir, name, sub);
  if (error == FsError::None) Remember(sub, std::move(full));
  return error;
}

FsError FaultFileSystem::MakeDirectory(DirHandle dir, std::string_view name, uint32_t mode) {
  if (const FsError error = Begin({FsCall::MakeDirectory, Joined(dir, name)});
      error != FsError::None)
    return error;
  return inner_.MakeDirectory(dir, name, mode);
}

FsError FaultFileSystem::Open(DirHandle dir, std::string_view name, OpenMode mode, Follow follow,
                              FileHandle& handle) {
  std::string full = Joined(dir, name);
  if (const FsError error = Begin({FsCall::Open, full}); error != FsError::None) {
    handle = NoHandle;
    return error;
  }
  const FsError error = inner_.Open(dir, name, mode, follow, handle);
  if (error == FsError::None) Remember(handle, std::move(full));
  return error;
}

FsError FaultFileSystem::OpenUnnamed(DirHandle dir, FileHandle& handle) {
  std::string full = Joined(dir, "(unnamed)");
  if (const FsError error = Begin({FsCall::OpenUnnamed, full}); error != FsError::None) {
    handle = NoHandle;
    return error;
  }
  const FsError error = inner_.OpenUnnamed(dir, handle);
  if (error == FsError::None) Remember(handle, std::move(full));
  return error;
}

FsError FaultFileSystem::LinkUnnamed(FileHandle handle, DirHandle dir, std::string_view name) {
  std::string full = Joined(dir, name);
  if (const FsError error = Begin({FsCall::LinkUnnamed, PathOf(handle), full});
      error != FsError::None)
    return error;
  const FsError error = inner_.LinkUnnamed(handle, dir, name);
  // From here on, calls through this handle count and are recorded under the new name, so rules
  // for that name begin to match its writes and syncs.
  if (error == FsError::None) Remember(handle, std::move(full));
  return error;
}

FsError FaultFileSystem::Close(FileHandle handle) {
  const FsError injected = Begin({FsCall::Close, PathOf(handle)});
  Forget(handle);  // before the release, as in CloseDirectory
  const FsError error = inner_.Close(handle);
  return injected != FsError::None ? injected : error;
}

FsError FaultFileSystem::Read(FileHandle handle, void* buffer, std::size_t count,
                              std::size_t& got) {
  // Zeroed before Begin, so an injected failure cannot leave the count of an earlier read behind.
  got = 0;
  if (const FsError error = Begin({FsCall::Read, PathOf(handle)}); error != FsError::None)
    return error;
  return inner_.Read(handle, buffer, count, got);
}

// Counts as FsCall::Read, so a rule for the nth read counts calls with and without an offset in
// one sequence. WriteAt and Write share their kind in the same way.
FsError FaultFileSystem::ReadAt(FileHandle handle, void* buffer, std::size_t count, uint64_t offset,
                                std::size_t& got) {
  got = 0;
  if (const FsError error = Begin({FsCall::Read, PathOf(handle)}); error != FsError::None)
    return error;
  return inner_.ReadAt(handle, buffer, count, offset, got);
}

// An injected failure returns before inner_ is called, so nothing is written at all; a partly
// finished write is not imitated.
FsError FaultFileSystem::Write(FileHandle handle, const void* buffer, std::size_t count) {
  if (const FsError error = Begin({FsCall::Write, PathOf(handle)}); error != FsError::None)
    return error;
  return inner_.Write(handle, buffer, count);
}

FsError FaultFileSystem::WriteAt(FileHandle handle, const void* buffer, std::size_t count,
                                 uint64_t offset) {
  if (const FsError error = Begin({FsCall::Write, PathOf(handle)}); error != FsError::None)
    return error;
  return inner_.WriteAt(handle, buffer, count, offset);
}

FsError FaultFileSystem::Seek(FileHandle handle, SeekFrom from, int64_t offset,
                              uint64_t& position) {
  if (const FsError error = Begin({FsCall::Seek, PathOf(handle)}); error != FsError::None)
    return error;
  return inner_.Seek(handle, from, offset, position);
}

FsError FaultFileSystem::Truncate(FileHandle handle, uint64_t size) {
  if (const FsError error = Begin({FsCall::Truncate, PathOf(handle)}); error != FsError::None)
    return error;
  return inner_.Truncate(handle, size);
}

FsError FaultFileSystem::Sync(FileHandle handle) {
  if (const FsError error = Begin({FsCall::Sync, PathOf(handle)}); error != FsError::None)
    return error;
  return inner_.Sync(handle);
}

FsError FaultFileSystem::StartWriteback(FileHandle handle, uint64_t offset, uint64_t length) {
  if (const FsError error = Begin({FsCall::StartWriteback, PathOf(handle)}); error != FsError::None)
    return error;
  return inner_.StartWriteback(handle, offset, length);
}

FsError FaultFileSystem::SyncDirectory(DirHandle dir) {
  if (const FsError error = Begin({FsCall::SyncDirectory, PathOf(dir)}); error != FsError::None)
    return error;
  return inner_.SyncDirectory(dir);
}

// The answer starts as false, so a caller that overlooks the injected error still reads a refusal.
FsError FaultFileSystem::CallerMayWriteIn(DirHandle dir, bool& may) {
  may = false;
  if (const FsError error = Begin({FsCall::CallerMayWriteIn, PathOf(dir)}); error != FsError::None)
    return error;
  return inner_.CallerMayWriteIn(dir, may);
}

FsError FaultFileSystem::Stat(FileHandle handle, FileInfo& info) {
  if (const FsError error = Begin({FsCall::Stat, PathOf(handle)}); error != FsError::None)
    return error;
  return inner_.Stat(handle, info);
}

FsError FaultFileSystem::StatFresh(FileHandle handle, FileInfo& info) {
  if (const FsError error = Begin({FsCall::StatFresh, PathOf(handle)}); error != FsError::None)
    return error;
  return inner_.StatFresh(handle, info);
}

FsError FaultFileSystem::StatAt(DirHandle dir, std::string_view name, Follow follow,
                                FileInfo& info) {
  if (const FsError error = Begin({FsCall::StatAt, Joined(dir, name)}); error != FsError::None)
    return error;
  return inner_.StatAt(dir, name, follow, info);
}

FsError FaultFileSystem::List(DirHandle dir, std::vector<ListedName>& names) {
  if (const FsError error = Begin({FsCall::List, PathOf(dir)}); error != FsError::None) {
    // Emptied as no listing took place; names from an earlier call would otherwise look like the
    // result of this one.
    names.clear();
    return error;
  }
  return inner_.List(dir, names);
}

FsError FaultFileSystem::HiddenNames(DirHandle dir, std::vector<ListedName>& names) {
  if (const FsError error = Begin({FsCall::HiddenNames, PathOf(dir)}); error != FsError::None) {
    names.clear();
    return error;
  }
  return inner_.HiddenNames(dir, names);
}

// Handles already open keep the path they were remembered with, so later calls through them are
// still matched and recorded under the old name.
FsError FaultFileSystem::Rename(DirHandle fromDir, std::string_view from, DirHandle toDir,
                                std::string_view to, RenameHow how) {
  if (const FsError error = Begin({FsCall::Rename, Joined(fromDir, from), Joined(toDir, to), how});
      error != FsError::None)
    return error;
  {
    // Comes after Begin, so a refused rename is in the record as well, and an error from a rule
    // takes precedence over the refusal.
    const std::lock_guard lock(mutex_);
    for (const auto& [refused, error] : refusedRenames_) {
      if (refused == how) return error;
    }
  }
  return inner_.Rename(fromDir, from, toDir, to, how);
}

FsError FaultFileSystem::Link(DirHandle fromDir, std::string_view from, DirHandle toDir,
                              std::string_view to) {
  if (const FsError error = Begin({FsCall::Link, Joined(fromDir, from), Joined(toDir, to)});
      error != FsError::None)
    return error;
  return inner_.Link(fromDir, from, toDir, to);
}

FsError FaultFileSystem::Unlink(DirHandle dir, std::string_view name) {
  if (const FsError error = Begin({FsCall::Unlink, Joined(dir, name)}); error != FsError::None)
    return error;
  return inner_.Unlink(dir, name);
}

// Only the target's path is recorded here, as in CopyPermissions and CopyAttributes, so a rule on
// the source's path does not catch the copy.
FsError FaultFileSystem::CopyTimes(FileHandle source, FileHandle target) {
  if (const FsError error = Begin({FsCall::CopyTimes, PathOf(target)}); error != FsError::None)
    return error;
  return inner_.CopyTimes(source, target);
}

FsError FaultFileSystem::CopyPermissions(const FileInfo& source, FileHandle target,
                                         FileInfo& targetInfo) {
  if (const FsError error = Begin({FsCall::CopyPermissions, PathOf(target)});
      error != FsError::None)
    return error;
  return inner_.CopyPermissions(source, target, targetInfo);
}

FsError FaultFileSystem::CopyAttributes(FileHandle source, FileHandle target) {
  if (const FsError error = Begin({FsCall::CopyAttributes, PathOf(target)}); error != FsError::None)
    return error;
  return inner_.CopyAttributes(source, target);
}

FsError FaultFileSystem::AccessListGrantsOthers(FileHandle handle, bool& grants) {
  grants = false;
  if (const FsError error = Begin({FsCall::AccessList, PathOf(handle)}); error != FsError::None)
    return error;
  return inner_.AccessListGrantsOthers(handle, grants);
}

void FaultFileSystem::RefuseLeases(bool refuse) {
  const std::lock_guard lock(mutex_);
  refuseLeases_ = refuse;
}

void FaultFileSystem::SeemInMemory(bool seem) {
  const std::lock_guard lock(mutex_);
  seemInMemory_ = seem;
}

FsError FaultFileSystem::TakeLease(FileHandle handle, LeaseKind kind) {
  if (const FsError error = Begin({FsCall::TakeLease, PathOf(handle)}); error != FsError::None)
    return error;
  {
    const std::lock_guard lock(mutex_);
    // The refusal applies to every handle and kind of lease, but only after Begin has counted and
    // recorded the attempt.
    if (refuseLeases_) return FsError::Invalid;
  }
  return inner_.TakeLease(handle, kind);
}

// There is no error to return here, so any injected error, whichever it is, shows up as a broken
// lease.
LeaseState FaultFileSystem::LeaseNow(FileHandle handle, LeaseKind kind) {
  if (Begin({FsCall::LeaseNow, PathOf(handle)}) != FsError::None) return LeaseState::Broken;
  return inner_.LeaseNow(handle, kind);
}

FsError FaultFileSystem::ReleaseLease(FileHandle handle) {
  if (const FsError error = Begin({FsCall::ReleaseLease, PathOf(handle)}); error != FsError::None)
    return error;
  return inner_.ReleaseLease(handle);
}

// The result cannot express an error, so one injected here has no effect. Begin is still needed
// for the record, the counts and the actions.
Medium FaultFileSystem::MediumOf(DirHandle dir) {
  (void)Begin({FsCall::MediumOf, PathOf(dir)});
  {
    const std::lock_guard lock(mutex_);
    // A medium set by PretendMedium comes before the FAT pretence, so a test can combine faked
    // attributes with another medium.
    if (medium_) return *medium_;
    if (fakeFat_) return Medium::Fat;
  }
  return inner_.MediumOf(dir);
}

FsError FaultFileSystem::FatAttributes(DirHandle dir, std::string_view name, uint32_t& attributes) {
  const std::string path = Joined(dir, name);
  if (const FsError error = Begin({FsCall::FatAttributes, path}); error != FsError::None)
    return error;
  // Under the pretence inner_ is not asked, so a name that does not exist also succeeds, with
  // attributes 0.
  if (!FakingFat()) return inner_.FatAttributes(dir, name, attributes);
  attributes = FatAttributesOf(path);
  return FsError::None;
}

FsError FaultFileSystem::SetFatAttributes(FileHandle handle, uint32_t attributes) {
  const std::string path = PathOf(handle);
  if (const FsError error = Begin({FsCall::SetFatAttributes, path}); error != FsError::None)
    return error;
  if (!FakingFat()) return inner_.SetFatAttributes(handle, attributes);
  // Stored under the path remembered for the handle, where FatAttributes finds it again if
  // directory and name join to the same text.
  SetFatAttributesOf(path, attributes);
  return FsError::None;
}

// An injected error reads as false and comes before the pretence of SeemInMemory, which in turn
// comes before the real answer.
bool FaultFileSystem::KeptInMemory(DirHandle dir) {
  if (Begin({FsCall::KeptInMemory, PathOf(dir)}) != FsError::None) return false;
  {
    const std::lock_guard lock(mutex_);
    if (seemInMemory_) return true;
  }
  return inner_.KeptInMemory(dir);
}

bool FaultFileSystem::OrdersMetadata(DirHandle dir) {
  // An injected error gives the cautious answer, that no order can be relied on.
  if (Begin({FsCall::OrdersMetadata, PathOf(dir)}) != FsError::None) return false;
  {
    const std::lock_guard lock(mutex_);
    if (fakeFat_) return false;  // FAT keeps no order of its metadata
  }
  return inner_.OrdersMetadata(dir);
}
