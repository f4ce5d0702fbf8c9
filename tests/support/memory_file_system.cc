/*
 * Keeps a whole file system in memory: a tree of nodes whose directories own their entries, and a
 * table of numbered handles that refer to nodes. A call on a path locks the mutex, has Walk
 * resolve the path into a Place (directory, last name and the entry there, null if missing), and
 * then checks rights before it changes entries. Private helpers take no lock and expect the mutex
 * to be held. A node lives while an entry, a handle or the working directory refers to it, and its
 * stored bytes count against its volume until then. Time is a counter that Tick advances, so runs
 * repeat exactly. The path-based set-up calls near the end use the same helpers with the acting
 * user switched to root.
 */
#include "support/memory_file_system.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>

namespace {

constexpr int SymlinkHops = 40;                           // as Linux's MAXSYMLINKS
constexpr int HandleLimit = 1024;                         // as the usual RLIMIT_NOFILE
constexpr int FirstHandle = 3;                            // after standard input, output and error
constexpr std::size_t NameMax = 255;                      // bytes of a part of a path, as NAME_MAX
// Nanoseconds since 1970; about 1.7e18, which leaves ample room below the int64_t limit of about
// 9.2e18.
constexpr int64_t Epoch2024 = 1704067200LL * 1000000000;  // the clock's start
constexpr uint32_t SetUser = 04000, SetGroup = 02000, Sticky = 01000, GroupBits = 070;
// One class's three rights; May shifts the mode so that the owner's, the group's or the others'
// bits line up with these.
constexpr uint32_t MayRead = 4, MayWrite = 2, MaySearch = 1;
constexpr const char* AccessAcl = "system.posix_acl_access";

// Splits at slashes and drops empty parts: "/a//b/" gives "a" and "b". Leading and trailing
// slashes are lost here, so Walk looks at the path itself for both. "." and ".." stay as parts.
std::vector<std::string> PartsOf(std::string_view path) {
  std::vector<std::string> parts;
  for (std::size_t at = 0; at < path.size();) {
    // Without a further slash find gives npos, and min turns that into the end of the path.
    const std::size_t end = std::min(path.find('/', at), path.size());
    if (end > at) parts.emplace_back(path.substr(at, end - at));
    at = end + 1;
  }
  return parts;
}

// The names NFS and FUSE clients give to a file that is removed while still open.
bool HiddenName(std::string_view name) {
  return name.starts_with(".nfs") || name.starts_with(".fuse_hidden");
}

// Linux's form of an access ACL: a 4-byte version, then entries of tag
// and rights (16 bits each) and id (32 bits), little-endian.
struct AclEntry {
  // The entry's id is left out, since neither user of these entries needs to know whom a named
  // entry is for.
  uint16_t Tag, Rights;
};
constexpr uint16_t AclOwner = 0x01, AclNamedUser = 0x02, AclGroup = 0x04, AclNamedGroup = 0x08,
                   AclMask = 0x10, AclOther = 0x20;

// Starts behind the version, which is not checked, and ignores an incomplete entry at the end. 28
// bytes give three entries, at 4, 12 and 20; fewer than 12 bytes give none.
std::vector<AclEntry> EntriesOf(std::string_view acl) {
  // Through uint8_t, as a plain char may be negative and its sign would spill into the upper bits
  // of the assembled number.
  const auto byte = [&](std::size_t at) { return static_cast<uint8_t>(acl[at]); };
  std::vector<AclEntry> entries;
  for (std::size_t at = 4; at + 8 <= acl.size(); at += 8)
    entries.push_back({static_cast<uint16_t>(byte(at) | byte(at + 1) << 8),
                       static_cast<uint16_t>(byte(at + 2) | byte(at + 3) << 8)});
  return entries;
}

// The permission bits of mode as an access ACL sets them, as the kernel
// does: the owner's entry, the mask's (else the group's), the others'.
uint32_t ModeOfAcl(std::string_view acl, uint32_t mode) {
  // Starts from the present bits, so a class without an entry keeps its own. Mode 0644 with owner
  // 6, group 4, mask 6 and others 0 becomes 0660: the mask's 6 takes the place of the group's 4.
  uint32_t owner = mode >> 6 & 7, group = mode >> 3 & 7, other = mode & 7;
  bool masked = false;
  for (const AclEntry& entry : EntriesOf(acl)) {
    const uint32_t rights = entry.Rights & 7u;
    if (entry.Tag == AclOwner) owner = rights;
    // The flag keeps a group entry that follows the mask from overwriting it, so the result does
    // not depend on the order of the two.
    if (entry.Tag == AclGroup && !masked) group = rights;
    if (entry.Tag == AclMask) group = rights, masked = true;
    if (entry.Tag == AclOther) other = rights;
  }
  // The type and the set-id and sticky bits pass through unchanged.
  return (mode & ~0777u) | owner << 6 | group << 3 | other;
}

// Errors of an attribute copy that lose data rather than a right or a
// feature the target lacks, as in the POSIX file system.
bool LosesData(FsError error) {
  return error == FsError::NoSpace || error == FsError::Io;
}

}  // namespace

// Shared by the nodes on it. Used is the sum of their Data sizes and stays at or below Capacity,
// which the subtractions in Grow and WriteBytes count on. Two nodes are on the same volume when
// their On pointers are equal.
struct MemoryFileSystem::Volume {
  uint64_t Device;
  Medium Kind;
  uint64_t Capacity;
  uint64_t Used = 0;
};

// One file, directory, link or device, apart from its names, which are in the entries of
// directories. Data.size() never exceeds Size. On must be set before a node can end, because the
// destructor uses it.
struct MemoryFileSystem::Node : std::enable_shared_from_this<Node> {
  uint64_t Inode = 0;
  uint32_t Mode = 0;  // type and permission bits
  uint32_t Owner = 0, Group = 0;
  uint64_t Names = 0;  // directory entries that name it
  int64_t AccessedNs = 0, ModifiedNs = 0, ChangedNs = 0;
  std::shared_ptr<Volume> On;
  std::string Data;    // a regular file's bytes up to where it was written
  uint64_t Size = 0;   // past Data.size(): zeros that take no space
  std::string Target;  // a link's
  std::vector<std::pair<std::string, NodePtr>> Entries;  // a directory's, in their order
  // A plain pointer, because the parent already owns its children through Entries and a counted
  // pointer back would keep both alive for good. AddEntry, DropEntry and an exchange keep it
  // current; ".." and Below depend on it.
  Node* Parent = nullptr;  // a directory's (the root's is itself); null once removed
  std::map<std::string, std::string, std::less<>> Attributes;
  uint32_t Fat = FatArchive;

  // The space comes back when the last reference goes, not when the last name does: a file
  // unlinked while open still fills its volume until it is closed.
  ~Node() { On->Used -= Data.size(); }
  uint32_t Type() const { return Mode & TypeMask; }
  bool IsDirectory() const { return Type() == TypeDirectory; }
  bool IsRegular() const { return Type() == TypeRegular; }
  bool IsLink() const { return Type() == TypeLink; }
};

// The first volume has device number 1 and in effect no limit. The root being its own parent makes
// ".." at the top stay there and gives Below a place to stop.
MemoryFileSystem::MemoryFileSystem() : clock_(Epoch2024) {
  volumes_.push_back(std::make_shared<Volume>(Volume{1, Medium::Local, UINT64_MAX}));
  root_ = std::make_shared<Node>();
  root_->Inode = nextInode_++;
  root_->Mode = TypeDirectory | 0755;
  root_->On = volumes_.back();
  root_->Parent = root_.get();
  root_->AccessedNs = root_->ModifiedNs = root_->ChangedNs = clock_;
  cwd_ = root_;
}

MemoryFileSystem::~MemoryFileSystem() {
  // Taken apart level by level rather than by the nodes' own destructors,
  // whose recursion would take a stack as deep as the tree.
  std::vector<NodePtr> dirs{root_};
  // With these references dropped the list above holds the tree alone, so each directory ends in
  // the loop below.
  root_.reset();
  cwd_.reset();
  handles_.clear();
  while (!dirs.empty()) {
    NodePtr dir = std::move(dirs.back());
    dirs.pop_back();
    // Each subdirectory gets a reference in the list before its parent's entries are cleared, so
    // clearing them does not end it. When its own turn is over it has no entries left to recurse
    // into.
    for (auto& [name, entry] : dir->Entries)
      if (entry->IsDirectory()) dirs.push_back(entry);
    dir->Entries.clear();
  }
}

// Moves the clock on by 1000 ns and returns the new time. Stamps from two ticks therefore always
// differ, so a test can see a change without waiting for real time to pass.
int64_t MemoryFileSystem::Tick() {
  return clock_ += 1000;
}

// Just one class decides, as on POSIX: an owner whose own bits are 0 is refused even where the
// others' bits would allow it. The acting user has a single group, and user 0 passes every check.
bool MemoryFileSystem::May(const Node& node, uint32_t want) const {
  if (user_ == 0) return true;
  const uint32_t shift = user_ == node.Owner ? 6 : group_ == node.Group ? 3 : 0;
  return ((node.Mode >> shift) & want) == want;
}

// Adding, removing or renaming an entry of dir: write and search on dir,
// and in a sticky directory the entry's or the directory's ownership.
FsError MemoryFileSystem::MayChangeEntries(const Node& dir, const Node* entry) const {
  // entry is null when a name is added, which leaves out the sticky check. A missing right on the
  // directory gives Access, foreign ownership in a sticky directory NotPermitted.
  if (!May(dir, MayWrite | MaySearch)) return FsError::Access;
  if (entry != nullptr && (dir.Mode & Sticky) != 0 && user_ != 0 && user_ != entry->Owner &&
      user_ != dir.Owner)
    return FsError::NotPermitted;
  return FsError::None;
}

// Where a path begins: the root for an absolute path, whatever at holds, even an unknown handle;
// else the working directory or the handle's node. A handle on a file gives NotDirectory.
FsError MemoryFileSystem::StartOf(DirHandle at, std::string_view path, NodePtr& start) const {
  if (path.starts_with('/')) {
    start = root_;
  } else if (at == CurrentDirectory) {
    start = cwd_;
  } else {
    const auto found = handles_.find(at);
    if (found == handles_.end()) return FsError::BadHandle;
    start = found->second.Target;
  }
  return start->IsDirectory() ? FsError::None : FsError::NotDirectory;
}

// Finds one name in dir. A missing name is no error but a null entry, so that callers can go on to
// create it. Search permission on dir is needed even for "." and "..".
FsError MemoryFileSystem::Lookup(const NodePtr& dir, const std::string& name,
                                 NodePtr& entry) const {
  entry = nullptr;
  if (!dir->IsDirectory()) return FsError::NotDirectory;
  if (!May(*dir, MaySearch)) return FsError::Access;
  if (name == ".") {
    entry = dir;
  } else if (name == "..") {
    if (dir->Parent == nullptr) return FsError::NotFound;  // removed while open
    // Parent is a plain pointer, so a counted one is taken from the node itself.
    entry = dir->Parent->shared_from_this();
  } else {
    for (const auto& [entryName, node] : dir->Entries)
      if (entryName == name) entry = node;
  }
  return FsError::None;
}

// Resolves path part by part, with parts as the queue of what is still to do. A link is replaced
// in the queue by its target's parts: in "a/l/b" with l pointing to "x/y", the queue after a goes
// from "l", "b" to "x", "y", "b", while dir stays at a. When only the last part is missing, the
// call succeeds with a null Entry; on failure place is empty.
FsError MemoryFileSystem::Walk(DirHandle at, std::string_view path, Last last, Place& place) const {
  place = {};
  if (path.empty()) return FsError::NotFound;
  NodePtr dir;
  if (const FsError error = StartOf(at, path, dir); error != FsError::None) return error;
  std::deque<std::string> parts;
  for (std::string& part : PartsOf(path)) parts.push_back(std::move(part));
  // A trailing slash asks for a directory. It also makes a link in the last part be followed under
  // Last::Kept.
  bool mustBeDirectory = path.ends_with('/');
  if (parts.empty()) parts.push_back(".");  // "/" itself
  int hops = 0;
  while (!parts.empty()) {
    const std::string name = std::move(parts.front());
    parts.pop_front();
    // Parts that come from a link's target pass through here too.
    if (name.size() > NameMax) return FsError::NameTooLong;
    NodePtr entry;
    if (const FsError error = Lookup(dir, name, entry); error != FsError::None) return error;
    const bool isLast = parts.empty();
    if (entry != nullptr && entry->IsLink() &&
        (!isLast || last == Last::Followed || mustBeDirectory)) {
      // Ends loops such as a link to itself: 40 links are followed, the 41st fails.
      if (++hops > SymlinkHops) return FsError::SymbolicLink;
      const std::vector<std::string> target = PartsOf(entry->Target);
      parts.insert(parts.begin(), target.begin(), target.end());
      // A relative target is resolved from the directory that holds the link, which dir still is.
      if (entry->Target.starts_with('/')) dir = root_;
      // A target of "/" has no parts; "." then stands for the directory reached.
      if (parts.empty()) parts.push_back(".");
      if (isLast && entry->Target.ends_with('/')) mustBeDirectory = true;
      continue;
    }
    if (isLast) {
      // A missing entry gets through despite a trailing slash, which MakeDirectories needs: the
      // prefixes it looks up and creates all end in one.
      if (entry != nullptr && mustBeDirectory && !entry->IsDirectory())
        return FsError::NotDirectory;
      place = {dir, name, entry};
      return FsError::None;
    }
    // Unlike the last part, a missing part in the middle is an error, as nothing could be created
    // below it.
    if (entry == nullptr) return FsError::NotFound;
    if (!entry->IsDirectory()) return FsError::NotDirectory;
    dir = entry;
  }
  return FsError::None;
}

// The pointer leads into the handle table, so it is good only while the mutex is held and the
// handle stays open.
FsError MemoryFileSystem::HandleOf(int handle, Handle*& found) {
  const auto at = handles_.find(handle);
  if (at == handles_.end()) return FsError::BadHandle;
  found = &at->second;
  return FsError::None;
}

// The directory a call on entries names: the working one or an open one;
// listing needs a handle that was opened for it.
FsError MemoryFileSystem::DirectoryOf(DirHandle dir, NodePtr& node, bool listing) {
  // Does not check read permission. For a handle from OpenDirectory that was done at opening; for
  // the working directory List does it.
  if (dir == CurrentDirectory) {
    node = cwd_;
    return FsError::None;
  }
  Handle* handle;
  if (const FsError error = HandleOf(dir, handle); error != FsError::None) return error;
  if (listing && handle->PathOnly) return FsError::BadHandle;
  if (!handle->Target->IsDirectory()) return FsError::NotDirectory;
  node = handle->Target;
  return FsError::None;
}

// Leaves number as it was when the table is full, which is why callers set their result to
// NoHandle first.
FsError MemoryFileSystem::NewHandle(Handle handle, int& number) {
  if (static_cast<int>(handles_.size()) >= HandleLimit) return FsError::TooManyOpen;
  number = FirstHandle;  // the lowest free one, as the system hands them out
  // Relies on handles_ being iterated in ascending order: with 3, 4 and 6 open, number goes from 3
  // to 5 and the loop stops at 6, so 5 is given out.
  for (const auto& [used, open] : handles_) {
    if (used != number) break;
    ++number;
  }
  handles_.emplace(number, std::move(handle));
  return FsError::None;
}

// Makes a node without a name: Names is 0 and Parent null until AddEntry. It belongs to the acting
// user and lies on dir's volume, so whatever is created below a mount point counts against that
// mount.
MemoryFileSystem::NodePtr MemoryFileSystem::NewNode(const NodePtr& dir, uint32_t mode) {
  auto node = std::make_shared<Node>();
  node->Inode = nextInode_++;
  node->Mode = mode;
  node->Owner = user_;
  node->Group = group_;
  node->On = dir->On;
  node->AccessedNs = node->ModifiedNs = node->ChangedNs = Tick();
  return node;
}

// Checks neither rights nor whether the name is taken; callers must have done both. New entries go
// to the end, so List shows them in the order they were added. Of the times it changes the
// directory's alone; a caller that links an existing node stamps that node itself.
void MemoryFileSystem::AddEntry(const NodePtr& dir, const std::string& name, const NodePtr& node) {
  dir->Entries.emplace_back(name, node);
  ++node->Names;
  if (node->IsDirectory()) node->Parent = dir.get();
  dir->ModifiedNs = dir->ChangedNs = Tick();
}

// Removes one name and does nothing if it is absent. The node ends with it unless another name, a
// handle or a caller's Place still refers to it.
void MemoryFileSystem::DropEntry(const NodePtr& dir, const std::string& name) {
  auto& entries = dir->Entries;
  const auto found = std::find_if(entries.begin(), entries.end(),
                                  [&](const auto& entry) { return entry.first == name; });
  if (found == entries.end()) return;
  Node& node = *found->second;
  --node.Names;
  // Marks the directory as removed: ".." from it then gives NotFound, and Below stops there.
  if (node.IsDirectory() && node.Parent == dir.get()) node.Parent = nullptr;
  node.ChangedNs = Tick();
  entries.erase(found);  // may end the node: nothing of it is used after
  dir->ModifiedNs = dir->ChangedNs = Tick();
}

FileInfo MemoryFileSystem::InfoOfNode(const Node& node) const {
  FileInfo info;
  info.Device = node.On->Device;
  info.Inode = node.Inode;
  info.Size = node.IsRegular() ? node.Size : node.IsLink() ? node.Target.size() : 0;
  info.ModifiedNs = node.ModifiedNs;
  info.ChangedNs = node.ChangedNs;
  info.Mode = node.Mode;
  info.Owner = node.Owner;
  info.Group = node.Group;
  info.Links = node.Names;
  if (node.IsDirectory()) {
    // The customary count: the directory's name, its own "." and the ".." of each subdirectory, so
    // three subdirectories give 5. Names would be 1.
    info.Links = 2 + static_cast<uint64_t>(std::count_if(
                         node.Entries.begin(), node.Entries.end(),
                         [](const auto& entry) { return entry.second->IsDirectory(); }));
    info.Size = 4096;
  }
  info.Regular = node.IsRegular();
  info.Directory = node.IsDirectory();
  info.SymbolicLink = node.IsLink();
  return info;
}

// Makes room for the file's data up to end, as far as its volume holds.
FsError MemoryFileSystem::Grow(Node& node, uint64_t end) {
  // All or nothing. The distance from the stored bytes to end is charged in full: a file with 10
  // stored bytes that grows to 100 takes 90 more, even if a sparse tail already covered them. A
  // write far past the stored bytes thus pays for the zeros before it.
  if (end <= node.Data.size()) return FsError::None;
  Volume& volume = *node.On;
  const uint64_t more = end - node.Data.size();
  if (volume.Capacity - volume.Used < more) return FsError::NoSpace;
  volume.Used += more;
  node.Data.resize(end, '\0');
  return FsError::None;
}

// As much of count bytes at offset as the volume holds; ENOSPC after
// what fit, as a write(2) loop ends.
FsError MemoryFileSystem::WriteBytes(Node& node, const void* buffer, std::size_t count,
                                     uint64_t offset, std::size_t& written) {
  written = 0;
  // Comes before anything else, so an empty write neither changes the times nor touches buffer.
  if (count == 0) return FsError::None;
  if (offset > UINT64_MAX - count) return FsError::TooLarge;
  const Volume& volume = *node.On;
  uint64_t fits = count;
  const uint64_t end = offset + count;
  // Overwriting bytes already stored needs no room and so works on a full volume.
  if (end > node.Data.size()) {
    // The volume's room, and the most a string holds (2^32 bytes or less
    // in a 32-bit build): no file grows past either.
    const uint64_t room =
        std::min<uint64_t>(volume.Capacity - volume.Used + node.Data.size(), node.Data.max_size());
    // With a capacity of 100, 90 used and 30 of those in this file, room is 40: 20 bytes at offset
    // 25 would end at 45, so 15 fit and the call ends with NoSpace. An offset at or past room lets
    // nothing fit, and the test keeps the unsigned difference from wrapping.
    if (end > room) fits = room > offset ? room - offset : 0;
  }
  // Grow cannot run out of space here, since fits was cut to the room there is.
  if (fits > 0) {
    (void)Grow(node, offset + fits);
    std::memcpy(node.Data.data() + offset, buffer, fits);
    // A write inside the file, or inside its sparse tail, must not shorten it.
    node.Size = std::max(node.Size, offset + fits);
    node.ModifiedNs = node.ChangedNs = Tick();
  }
  written = static_cast<std::size_t>(fits);
  return fits == count ? FsError::None : FsError::NoSpace;
}

// Copies what is stored and fills the rest up to Size with zeros. With 10 bytes stored and a Size
// of 100, reading 50 at offset 5 gives 5 stored bytes and 45 zeros. At or past the end it returns
// 0, and the access time is not changed.
std::size_t MemoryFileSystem::ReadBytes(const Node& node, void* buffer, std::size_t count,
                                        uint64_t offset) const {
  if (offset >= node.Size) return 0;
  const auto got = static_cast<std::size_t>(std::min<uint64_t>(count, node.Size - offset));
  auto* bytes = static_cast<char*>(buffer);
  // Inside the sparse tail the unsigned difference would wrap, so it becomes 0 there.
  const uint64_t stored = node.Data.size() > offset ? node.Data.size() - offset : 0;
  const auto copied = static_cast<std::size_t>(std::min<uint64_t>(got, stored));
  if (copied > 0) std::memcpy(bytes, node.Data.data() + offset, copied);
  std::memset(bytes + copied, 0, got - copied);  // the sparse tail
  return got;
}

FsError MemoryFileSystem::OpenDirectory(DirHandle at, std::string_view path, DirHandle& dir) {
  const std::lock_guard lock(mutex_);
  // Set before the first check, so that no failure leaves an old number with the caller.
  dir = NoHandle;
  Place place;
  if (const FsError error = Walk(at, path, Last::Followed, place); error != FsError::None)
    return error;
  if (place.Entry == nullptr) return FsError::NotFound;
  if (!place.Entry->IsDirectory()) return FsError::NotDirectory;
  // Reading is checked once, here; List on the handle does not ask again, even if the mode or the
  // acting user has changed since.
  if (!May(*place.Entry, MayRead)) return FsError::Access;
  return NewHandle({place.Entry, true, false, false, 0}, dir);
}

// As O_PATH: no read permission on the directory is asked for. The handle serves as a starting
// point for names, while List and Sync refuse it.
FsError MemoryFileSystem::OpenDirectoryPath(DirHandle at, std::string_view path, DirHandle& dir) {
  const std::lock_guard lock(mutex_);
  dir = NoHandle;
  Place place;
  if (const FsError error = Walk(at, path, Last::Followed, place); error != FsError::None)
    return error;
  if (place.Entry == nullptr) return FsError::NotFound;
  if (!place.Entry->IsDirectory()) return FsError::NotDirectory;
  return NewHandle({place.Entry, false, false, true, 0}, dir);
}

FsError MemoryFileSystem::CloseDirectory(DirHandle dir) {
  // The working directory has no entry in the handle table, so there is nothing to release. For
  // the rest Close does the locking.
  if (dir == CurrentDirectory) return FsError::None;
  return Close(dir);
}

FsError MemoryFileSystem::OpenSubdirectory(DirHandle dir, std::string_view name, DirHandle& sub) {
  const std::lock_guard lock(mutex_);
  sub = NoHandle;
  Place place;
  // Last::Kept, so that a link in the last part is not followed and fails the directory test
  // below.
  if (const FsError error = Walk(dir, name, Last::Kept, place); error != FsError::None)
    return error;
  if (place.Entry == nullptr) return FsError::NotFound;
  if (!place.Entry->IsDirectory())
    return FsError::NotDirectory;  // a link too, as O_DIRECTORY says first
  if (!May(*place.Entry, MayRead)) return FsError::Access;
  return NewHandle({place.Entry, true, false, false, 0}, sub);
}

FsError MemoryFileSystem::MakeDirectory(DirHandle dir, std::string_view name, uint32_t mode) {
  const std::lock_guard lock(mutex_);
  Place place;
  if (const FsError error = Walk(dir, name, Last::Kept, place); error != FsError::None)
    return error;
  // Comes before the rights, so a name that is taken gives Exists even where the caller may not
  // write.
  if (place.Entry != nullptr) return FsError::Exists;
  if (const FsError error = MayChangeEntries(*place.Dir, nullptr); error != FsError::None)
    return error;
  // The last mask keeps type bits in mode from mixing with TypeDirectory. With a umask of 022,
  // 0777 gives 0755.
  AddEntry(place.Dir, place.Name, NewNode(place.Dir, TypeDirectory | (mode & ~umask_ & 07777)));
  return FsError::None;
}

FsError MemoryFileSystem::Open(DirHandle dir, std::string_view name, OpenMode mode, Follow follow,
                               FileHandle& handle) {
  const std::lock_guard lock(mutex_);
  handle = NoHandle;
  const bool exclusive = mode == OpenMode::CreateExclusive || mode == OpenMode::CreatePublic;
  const bool creating = exclusive || mode == OpenMode::CreateOrOpen;
  // O_CREAT | O_EXCL never follows a link in the last part.
  const Last last = follow == Follow::Yes && !exclusive ? Last::Followed : Last::Kept;
  Place place;
  if (const FsError error = Walk(dir, name, last, place); error != FsError::None) return error;
  // CreateOrOpen is for writing alone and Read for reading alone; the exclusive modes do both.
  const bool reads = mode != OpenMode::CreateOrOpen;
  const bool writes = mode != OpenMode::Read;
  NodePtr node = place.Entry;
  // Also reached through a followed link whose target is missing: place then describes the target,
  // and that is what gets created.
  if (node == nullptr) {
    if (!creating) return FsError::NotFound;
    if (const FsError error = MayChangeEntries(*place.Dir, nullptr); error != FsError::None)
      return error;
    // The umask applies to the 0600 alone; CreatePublic gives 0644 whatever the umask is. The new
    // file's own bits are not checked against the handle, as its creator gets both kinds of access
    // it asked for.
    const uint32_t permissions = mode == OpenMode::CreatePublic ? 0644 : 0600 & ~umask_;
    node = NewNode(place.Dir, TypeRegular | permissions);
    AddEntry(place.Dir, place.Name, node);
    return NewHandle({node, reads, writes, false, 0}, handle);
  }
  if (exclusive) return FsError::Exists;
  // A link gets this far only when it was not to be followed.
  if (node->IsLink()) return FsError::SymbolicLink;
  if (node->IsDirectory() && writes) return FsError::IsDirectory;
  if (node->Type() == TypeFifo && !reads) return FsError::NoDeviceAddress;  // no reader ever comes
  if ((reads && !May(*node, MayRead)) || (writes && !May(*node, MayWrite))) return FsError::Access;
  return NewHandle({node, reads, writes, false, 0}, handle);
}

// As O_TMPFILE: only where the medium makes unnamed files (a local one
// here), with the rights a new name in dir would need.
FsError MemoryFileSystem::OpenUnnamed(DirHandle dir, FileHandle& handle) {
  const std::lock_guard lock(mutex_);
  handle = NoHandle;
  NodePtr node;
  if (const FsError error = DirectoryOf(dir, node, false); error != FsError::None) return error;
  if (node->On->Kind != Medium::Local || !makesUnnamed_) return FsError::NotSupported;
  if (const FsError error = MayChangeEntries(*node, nullptr); error != FsError::None) return error;
  // The handle holds the one reference to this node. Closed before LinkUnnamed, the file and its
  // space are gone.
  return NewHandle({NewNode(node, TypeRegular | (0600 & ~umask_)), true, true, false, 0}, handle);
}

FsError MemoryFileSystem::LinkUnnamed(FileHandle handle, DirHandle dir, std::string_view name) {
  const std::lock_guard lock(mutex_);
  Handle* open;
  if (const FsError error = HandleOf(handle, open); error != FsError::None) return error;
  Place target;
  if (const FsError error = Walk(dir, name, Last::Kept, target); error != FsError::None)
    return error;
  if (target.Entry != nullptr) return FsError::Exists;
  // A file stays on the volume it was made on, so a name on another one cannot refer to it.
  if (open->Target->On != target.Dir->On) return FsError::CrossDevice;
  if (const FsError error = MayChangeEntries(*target.Dir, nullptr); error != FsError::None)
    return error;
  AddEntry(target.Dir, target.Name, open->Target);
  // The file's link count changed, and AddEntry stamps just the directory.
  open->Target->ChangedNs = Tick();
  return FsError::None;
}

FsError MemoryFileSystem::Close(FileHandle handle) {
  const std::lock_guard lock(mutex_);
  // Serves files and directories, which share one table. Erasing the handle may end a node that no
  // longer has a name.
  return handles_.erase(handle) == 1 ? FsError::None : FsError::BadHandle;
}

FsError MemoryFileSystem::Read(FileHandle handle, void* buffer, std::size_t count,
                               std::size_t& got) {
  const std::lock_guard lock(mutex_);
  got = 0;
  Handle* open;
  if (const FsError error = HandleOf(handle, open); error != FsError::None) return error;
  // Read permission was settled when the handle was opened; later changes of mode or user do not
  // matter to it.
  if (!open->Reads) return FsError::BadHandle;
  const Node& node = *open->Target;
  if (node.IsDirectory()) return FsError::IsDirectory;
  if (!node.IsRegular()) return FsError::None;  // a FIFO without a writer, the null device: the end
  got = ReadBytes(node, buffer, count, open->Position);
  // At the end of the file got is 0, so repeated reads stay there.
  open->Position += got;
  return FsError::None;
}

// As pread: the handle's position is neither used nor moved, and a FIFO, which has none, is
// refused.
FsError MemoryFileSystem::ReadAt(FileHandle handle, void* buffer, std::size_t count,
                                 uint64_t offset, std::size_t& got) {
  const std::lock_guard lock(mutex_);
  got = 0;
  Handle* open;
  if (const FsError error = HandleOf(handle, open); error != FsError::None) return error;
  if (!open->Reads) return FsError::BadHandle;
  const Node& node = *open->Target;
  if (node.IsDirectory()) return FsError::IsDirectory;
  if (node.Type() == TypeFifo) return FsError::NotSeekable;
  if (!node.IsRegular()) return FsError::None;
  got = ReadBytes(node, buffer, count, offset);
  return FsError::None;
}

FsError MemoryFileSystem::Write(FileHandle handle, const void* buffer, std::size_t count) {
  const std::lock_guard lock(mutex_);
  Handle* open;
  if (const FsError error = HandleOf(handle, open); error != FsError::None) return error;
  if (!open->Writes) return FsError::BadHandle;
  Node& node = *open->Target;
  if (node.Type() == TypeFifo) return FsError::WouldBlock;  // nobody reads: the pipe stays full
  // The null device: the bytes are dropped and the write counts as done.
  if (!node.IsRegular()) return FsError::None;
  std::size_t written;
  const FsError error = WriteBytes(node, buffer, count, open->Position, written);
  open->Position += written;  // also past what fit before the disk was full
  return error;
}

FsError MemoryFileSystem::WriteAt(FileHandle handle, const void* buffer, std::size_t count,
                                  uint64_t offset) {
  const std::lock_guard lock(mutex_);
  Handle* open;
  if (const FsError error = HandleOf(handle, open); error != FsError::None) return error;
  if (!open->Writes) return FsError::BadHandle;
  Node& node = *open->Target;
  if (node.Type() == TypeFifo) return FsError::NotSeekable;
  if (!node.IsRegular()) return FsError::None;
  std::size_t written;
  // How much was written is not passed on: after NoSpace the bytes that fitted are in the file,
  // but the caller learns just the error.
  return WriteBytes(node, buffer, count, offset, written);
}

FsError MemoryFileSystem::Seek(FileHandle handle, SeekFrom from, int64_t offset,
                               uint64_t& position) {
  const std::lock_guard lock(mutex_);
  Handle* open;
  if (const FsError error = HandleOf(handle, open); error != FsError::None) return error;
  if (open->Target->Type() == TypeFifo) return FsError::NotSeekable;
  // The end is that of the full Size, sparse tail included.
  const uint64_t base = from == SeekFrom::Start ? 0
                        : from == SeekFrom::End ? open->Target->Size
                                                : open->Position;
  // Keeps the position from going below 0; the next test keeps it within what an int64_t can hold.
  if (offset < 0 && static_cast<uint64_t>(-offset) > base) return FsError::Invalid;
  if (offset > 0 && static_cast<uint64_t>(offset) > uint64_t{INT64_MAX} - base)
    return FsError::Overflow;
  // A negative offset works through unsigned wrap-around: base 100 and offset -10 give 90. A
  // position past the end is allowed; reads there give nothing, and a write stores zeros up to it.
  open->Position = position = base + static_cast<uint64_t>(offset);
  return FsError::None;
}

FsError MemoryFileSystem::Truncate(FileHandle handle, uint64_t size) {
  const std::lock_guard lock(mutex_);
  Handle* open;
  if (const FsError error = HandleOf(handle, open); error != FsError::None) return error;
  Node& node = *open->Target;
  if (!open->Writes || !node.IsRegular()) return FsError::Invalid;
  if (size > uint64_t{INT64_MAX}) return FsError::TooLarge;
  // Cutting 100 stored bytes to 40 gives 60 back to the volume; the amount has to be worked out
  // before Data shrinks. Growing to 1000 skips this and costs nothing, so it works on a full
  // volume too.
  if (size < node.Data.size()) {
    node.On->Used -= node.Data.size() - size;
    node.Data.resize(size);
  }
  node.Size = size;  // what grows is a sparse tail
  node.ModifiedNs = node.ChangedNs = Tick();
  return FsError::None;
}

// There is no disk to write to, so just the handle is checked. A path-only handle is refused, as
// fsync refuses one opened with O_PATH.
FsError MemoryFileSystem::Sync(FileHandle handle) {
  const std::lock_guard lock(mutex_);
  Handle* open;
  if (const FsError error = HandleOf(handle, open); error != FsError::None) return error;
  return open->PathOnly ? FsError::BadHandle : FsError::None;
}

FsError MemoryFileSystem::StartWriteback(FileHandle handle, uint64_t, uint64_t) {
  return Sync(handle);
}

FsError MemoryFileSystem::SyncDirectory(DirHandle dir) {
  if (dir == CurrentDirectory) return FsError::None;
  return Sync(dir);
}

FsError MemoryFileSystem::Stat(FileHandle handle, FileInfo& info) {
  const std::lock_guard lock(mutex_);
  Handle* open;
  if (const FsError error = HandleOf(handle, open); error != FsError::None) return error;
  // Works for path-only handles and for files that have lost their last name, whose Links is then
  // 0.
  info = InfoOfNode(*open->Target);
  return FsError::None;
}

FsError MemoryFileSystem::StatFresh(FileHandle handle, FileInfo& info) {
  // Nothing is cached here, so every Stat is fresh.
  return Stat(handle, info);
}

FsError MemoryFileSystem::StatAt(DirHandle dir, std::string_view name, Follow follow,
                                 FileInfo& info) {
  const std::lock_guard lock(mutex_);
  Place place;
  const Last last = follow == Follow::Yes ? Last::Followed : Last::Kept;
  // Asks for search permission on the directories along the way, but for no right on the file
  // itself.
  if (const FsError error = Walk(dir, name, last, place); error != FsError::None) return error;
  if (place.Entry == nullptr) return FsError::NotFound;
  info = InfoOfNode(*place.Entry);
  return FsError::None;
}

FsError MemoryFileSystem::List(DirHandle dir, std::vector<ListedName>& names) {
  const std::lock_guard lock(mutex_);
  // Cleared first, so a failed call leaves no names from an earlier one.
  names.clear();
  NodePtr node;
  if (const FsError error = DirectoryOf(dir, node, true); error != FsError::None) return error;
  // The working directory was never opened, so its read permission is checked here rather than at
  // opening.
  if (dir == CurrentDirectory && !May(*node, MayRead)) return FsError::Access;
  for (const auto& [name, entry] : node->Entries) names.push_back({name, InfoOfNode(*entry)});
  return FsError::None;
}

FsError MemoryFileSystem::HiddenNames(DirHandle dir, std::vector<ListedName>& names) {
  // List locks the mutex and releases it again; the filter works on the caller's own copy.
  if (const FsError error = List(dir, names); error != FsError::None) return error;
  std::erase_if(names, [](const ListedName& listed) { return !HiddenName(listed.Name); });
  return FsError::None;
}

FsError MemoryFileSystem::Rename(DirHandle fromDir, std::string_view from, DirHandle toDir,
                                 std::string_view to, RenameHow how) {
  const std::lock_guard lock(mutex_);
  Place source, target;
  // The last parts are looked up as Last::Kept, so a link is renamed itself, not its target.
  if (const FsError error = Walk(fromDir, from, Last::Kept, source); error != FsError::None)
    return error;
  if (source.Entry == nullptr) return FsError::NotFound;
  if (const FsError error = Walk(toDir, to, Last::Kept, target); error != FsError::None)
    return error;
  return RenameLocked(source, target, how);
}

// True when dir is node or lies somewhere under it, found by climbing the Parent pointers. The
// climb ends at the root, or at a directory that was removed while open.
bool MemoryFileSystem::Below(const Node* dir, const Node* node) {
  for (const Node* at = dir; at != nullptr; at = at->Parent) {
    if (at == node) return true;
    if (at->Parent == at) break;  // the root
  }
  return false;
}

FsError MemoryFileSystem::RenameLocked(const Place& from, const Place& to, RenameHow how) {
  // Walk also gives "/" the name ".", so this refuses to rename the root as well.
  for (const std::string* name : {&from.Name, &to.Name})
    if (*name == "." || *name == "..") return FsError::Busy;
  // A mount point lies on the mounted volume and its parent on another, so it cannot be renamed
  // within its parent.
  if (from.Entry->On != to.Dir->On) return FsError::CrossDevice;
  const Medium kind = from.Entry->On->Kind;
  // FUSE's FAT has neither flag, and the POSIX file system's stand-in for
  // a rename that never replaces is a link, which it lacks as well; NFS
  // has no exchange.
  if (how == RenameHow::Exchange && (kind == Medium::FuseFat || kind == Medium::Network))
    return FsError::Invalid;
  if (how == RenameHow::NoReplace && kind == Medium::FuseFat)
    return to.Entry != nullptr ? FsError::Exists : FsError::NotSupported;
  if (const FsError error = MayChangeEntries(*from.Dir, from.Entry.get()); error != FsError::None)
    return error;
  if (const FsError error = MayChangeEntries(*to.Dir, to.Entry.get()); error != FsError::None)
    return error;
  if (how == RenameHow::Exchange) {
    if (to.Entry == nullptr) return FsError::NotFound;
    if (to.Entry == from.Entry) return FsError::None;
    // Exchanging a directory with something inside it, such as a with a/b/c, would leave a ring
    // that the root no longer reaches.
    if ((from.Entry->IsDirectory() && Below(to.Dir.get(), from.Entry.get())) ||
        (to.Entry->IsDirectory() && Below(from.Dir.get(), to.Entry.get())))
      return FsError::Invalid;
    // The nodes change places while the names keep their positions, so no count of names changes.
    // This also works within one directory, because from and to hold their own references to the
    // two nodes.
    for (auto& [name, entry] : from.Dir->Entries)
      if (name == from.Name) entry = to.Entry;
    for (auto& [name, entry] : to.Dir->Entries)
      if (name == to.Name) entry = from.Entry;
    // A directory now under another parent must point to it, or ".." and Below would go astray.
    if (from.Entry->IsDirectory()) from.Entry->Parent = to.Dir.get();
    if (to.Entry->IsDirectory()) to.Entry->Parent = from.Dir.get();
    from.Entry->ChangedNs = to.Entry->ChangedNs = Tick();
    from.Dir->ModifiedNs = from.Dir->ChangedNs = to.Dir->ModifiedNs = to.Dir->ChangedNs = Tick();
    return FsError::None;
  }
  if (to.Entry != nullptr) {
    // Comes before the test for the same file, so a rename that must not replace fails even on
    // another name of the source.
    if (how != RenameHow::Replace) return FsError::Exists;
    if (to.Entry == from.Entry) return FsError::None;  // two names of one file: nothing moves
    if (from.Entry->IsDirectory() && !to.Entry->IsDirectory()) return FsError::NotDirectory;
    if (!from.Entry->IsDirectory() && to.Entry->IsDirectory()) return FsError::IsDirectory;
    // Only an empty directory may be replaced, or everything below it would be cut off.
    if (to.Entry->IsDirectory() && !to.Entry->Entries.empty()) return FsError::NotEmpty;
  }
  // Moving a to a/b/c would make a its own descendant.
  if (from.Entry->IsDirectory() && Below(to.Dir.get(), from.Entry.get())) return FsError::Invalid;
  // This reference carries the node over the moment between DropEntry and AddEntry when no entry
  // names it.
  const NodePtr moved = from.Entry;
  // The old target goes first, as AddEntry would otherwise put a second entry of the same name in
  // the directory. A replaced file that is still open lives on through its handles.
  if (to.Entry != nullptr) DropEntry(to.Dir, to.Name);
  DropEntry(from.Dir, from.Name);
  AddEntry(to.Dir, to.Name, moved);
  moved->ChangedNs = Tick();
  return FsError::None;
}

FsError MemoryFileSystem::Link(DirHandle fromDir, std::string_view from, DirHandle toDir,
                               std::string_view to) {
  const std::lock_guard lock(mutex_);
  Place source, target;
  if (const FsError error = Walk(fromDir, from, Last::Kept, source); error != FsError::None)
    return error;
  if (source.Entry == nullptr) return FsError::NotFound;
  // A directory has a single Parent, so a second name for it could not be represented.
  if (source.Entry->IsDirectory()) return FsError::NotPermitted;
  if (const FsError error = Walk(toDir, to, Last::Kept, target); error != FsError::None)
    return error;
  if (target.Entry != nullptr) return FsError::Exists;
  if (source.Entry->On != target.Dir->On) return FsError::CrossDevice;
  const Medium kind = source.Entry->On->Kind;
  if (kind == Medium::Fat || kind == Medium::FuseFat)
    return FsError::NotPermitted;  // FAT has no links
  if (const FsError error = MayChangeEntries(*target.Dir, nullptr); error != FsError::None)
    return error;
  // Both names now share one node, so data, mode and times are common to them and Names goes up by
  // one.
  AddEntry(target.Dir, target.Name, source.Entry);
  source.Entry->ChangedNs = Tick();
  return FsError::None;
}

FsError MemoryFileSystem::Unlink(DirHandle dir, std::string_view name) {
  const std::lock_guard lock(mutex_);
  Place place;
  if (const FsError error = Walk(dir, name, Last::Kept, place); error != FsError::None)
    return error;
  if (place.Entry == nullptr) return FsError::NotFound;
  if (place.Entry->IsDirectory()) return FsError::IsDirectory;
  if (const FsError error = MayChangeEntries(*place.Dir, place.Entry.get()); error != FsError::None)
    return error;
  // Takes away the name alone; the data stays as long as another name or an open handle refers to
  // the node.
  DropEntry(place.Dir, place.Name);
  return FsError::None;
}

FsError MemoryFileSystem::CopyTimes(FileHandle source, FileHandle target) {
  const std::lock_guard lock(mutex_);
  Handle *from, *to;
  if (const FsError error = HandleOf(source, from); error != FsError::None) return error;
  if (const FsError error = HandleOf(target, to); error != FsError::None) return error;
  Node& node = *to->Target;
  if (user_ != 0 && user_ != node.Owner) return FsError::NotPermitted;
  node.AccessedNs = from->Target->AccessedNs;
  node.ModifiedNs = from->Target->ModifiedNs;
  // The change time is not copied, as on POSIX; it records that the times were set.
  node.ChangedNs = Tick();
  return FsError::None;
}

FsError MemoryFileSystem::CopyPermissions(const FileInfo& source, FileHandle target,
                                          FileInfo& targetInfo) {
  const std::lock_guard lock(mutex_);
  Handle* to;
  if (const FsError error = HandleOf(target, to); error != FsError::None) return error;
  return CopyPermissionsLocked(source, *to->Target, targetInfo);
}

// As the POSIX file system: the owner first where permitted (a change of
// owner clears the set-id bits), then the bits, set-user-id only for the
// same owner, set-group-id and the group's only for the same group.
FsError MemoryFileSystem::CopyPermissionsLocked(const FileInfo& source, Node& node,
                                                FileInfo& targetInfo) {
  // Example: user 1000 copies the rights of a 0:0 file with mode 04755 to an own file of group
  // 1000. Neither owner nor group may be changed, so set-user-id and the group's bits are dropped
  // and the file gets 0705.
  if (node.Owner != source.Owner || node.Group != source.Group) {
    const bool mayChown = user_ == 0;
    // Without root, the owner may change the group only to the one the caller acts with.
    const bool mayChangeGroup = mayChown || (user_ == node.Owner && source.Group == group_);
    if (mayChown) node.Owner = source.Owner;
    if (mayChangeGroup) node.Group = source.Group;
    if (mayChangeGroup) {
      node.Mode &= ~SetUser;
      // As on Linux, set-group-id is cleared only where the group may execute.
      if ((node.Mode & 010) != 0) node.Mode &= ~SetGroup;
      node.ChangedNs = Tick();
    }
  }
  // Filled in before the bits are changed, so the caller has the owner and group even when the
  // bits are then refused.
  targetInfo = InfoOfNode(node);  // as the change of owner left it
  uint32_t mode = source.Mode & 07777;
  // Compared with the owner and group the node has by now, which may be the source's after the
  // step above.
  if (node.Owner != source.Owner) mode &= ~SetUser;
  if (node.Group != source.Group) mode &= ~(SetGroup | GroupBits);
  // Bits that already match need no ownership, and the change time stays as it is.
  if ((node.Mode & 07777) == mode) return FsError::None;
  if (user_ != 0 && user_ != node.Owner) return FsError::NotPermitted;
  node.Mode = node.Type() | mode;
  node.ChangedNs = Tick();
  return FsError::None;
}

FsError MemoryFileSystem::CopyAttributes(FileHandle source, FileHandle target) {
  const std::lock_guard lock(mutex_);
  Handle *from, *to;
  if (const FsError error = HandleOf(source, from); error != FsError::None) return error;
  if (const FsError error = HandleOf(target, to); error != FsError::None) return error;
  const Node& original = *from->Target;
  Node& copy = *to->Target;
  const Medium kind = copy.On->Kind;
  const bool keepsAttributes = kind != Medium::Fat && kind != Medium::FuseFat;
  // An attribute that cannot be copied does not stop the rest; the first such error is returned at
  // the end. Attributes that only the target has are left alone.
  FsError first = FsError::None;
  for (const auto& [name, value] : original.Attributes) {
    const bool acl = name == AccessAcl;
    // The ACL's group entry would grant its rights to the target's group.
    FsError error = !keepsAttributes                      ? FsError::NotSupported
                    : acl && original.Group != copy.Group ? FsError::NotPermitted
                    : user_ != 0 && user_ != copy.Owner   ? FsError::NotPermitted
                                                          : FsError::None;
    if (error == FsError::None) {
      copy.Attributes[name] = value;
      if (acl) copy.Mode = ModeOfAcl(value, copy.Mode);
      copy.ChangedNs = Tick();
      continue;
    }
    // The others' bits go with the group's: 0664 becomes 0600.
    if (acl) copy.Mode &= ~077u;  // without the ACL the group bits would be real rights
    if (LosesData(error)) return error;
    if (first == FsError::None) first = error;
  }
  return first;
}

// Looks for rights beyond what the three classes of the mode express: named users, named groups
// and a mask that lets something through. The entries of the owner, the owning group and the
// others do not count. Without an ACL the answer is false.
FsError MemoryFileSystem::AccessListGrantsOthers(FileHandle handle, bool& grants) {
  const std::lock_guard lock(mutex_);
  grants = false;
  Handle* open;
  if (const FsError error = HandleOf(handle, open); error != FsError::None) return error;
  const auto found = open->Target->Attributes.find(AccessAcl);
  if (found == open->Target->Attributes.end()) return FsError::None;
  for (const AclEntry& entry : EntriesOf(found->second)) {
    const bool other = entry.Tag == AclNamedUser || entry.Tag == AclNamedGroup;
    if ((other || entry.Tag == AclMask) && entry.Rights != 0) grants = true;
  }
  return FsError::None;
}

FsError MemoryFileSystem::TakeLease(FileHandle handle, LeaseKind) {
  const std::lock_guard lock(mutex_);
  Handle* open;
  if (const FsError error = HandleOf(handle, open); error != FsError::None) return error;
  // An unknown handle is reported as such first; a good one gets EINVAL, as where leases are not
  // available.
  return FsError::Invalid;  // no leases here
}

LeaseState MemoryFileSystem::LeaseNow(FileHandle, LeaseKind) {
  return LeaseState::Broken;  // none was ever taken
}

FsError MemoryFileSystem::ReleaseLease(FileHandle handle) {
  const std::lock_guard lock(mutex_);
  Handle* open;
  // With no leases there is nothing to release, so any open handle succeeds.
  return HandleOf(handle, open);
}

FsError MemoryFileSystem::FatAttributes(DirHandle dir, std::string_view name,
                                        uint32_t& attributes) {
  const std::lock_guard lock(mutex_);
  NodePtr node;
  if (const FsError error = DirectoryOf(dir, node, false); error != FsError::None) return error;
  // The volume of dir decides this, before the name is looked up, so a missing name on another
  // medium gives NotApplicable.
  if (node->On->Kind != Medium::Fat) return FsError::NotApplicable;
  Place place;
  if (const FsError error = Walk(dir, name, Last::Kept, place); error != FsError::None)
    return error;
  if (place.Entry == nullptr) return FsError::NotFound;
  if (place.Entry->IsLink()) return FsError::SymbolicLink;
  if (!May(*place.Entry, MayRead)) return FsError::Access;  // opened to read
  attributes = place.Entry->Fat;
  return FsError::None;
}

FsError MemoryFileSystem::SetFatAttributes(FileHandle handle, uint32_t attributes) {
  const std::lock_guard lock(mutex_);
  Handle* open;
  if (const FsError error = HandleOf(handle, open); error != FsError::None) return error;
  if (open->Target->On->Kind != Medium::Fat) return FsError::NotApplicable;
  // Stored as given, without checking which bits are set; FatAttributes returns the same value.
  open->Target->Fat = attributes;
  return FsError::None;
}

bool MemoryFileSystem::OrdersMetadata(DirHandle dir) {
  // There is no way to report an error here, so an unknown handle answers false, the careful
  // answer.
  const std::lock_guard lock(mutex_);
  NodePtr node;
  // A local medium here is as tmpfs: in order.
  return DirectoryOf(dir, node, false) == FsError::None && node->On->Kind == Medium::Local;
}

Medium MemoryFileSystem::MediumOf(DirHandle dir) {
  const std::lock_guard lock(mutex_);
  NodePtr node;
  // An unknown handle reads as Local, for want of a way to report the error.
  if (DirectoryOf(dir, node, false) != FsError::None) return Medium::Local;
  return node->On->Kind;
}

// A local medium here is as tmpfs: its files live in memory alone.
bool MemoryFileSystem::KeptInMemory(DirHandle dir) {
  const std::lock_guard lock(mutex_);
  NodePtr node;
  return DirectoryOf(dir, node, false) == FsError::None && node->On->Kind == Medium::Local;
}

void MemoryFileSystem::SetNameRules(NameRules rules) {
  const std::lock_guard lock(mutex_);
  // Changes just what Names answers; Lookup goes on comparing names byte for byte.
  names_ = rules;
}

void MemoryFileSystem::SetMakesUnnamedFiles(bool makes) {
  const std::lock_guard lock(mutex_);
  // Decides both what MakesUnnamedFiles answers and whether OpenUnnamed works on a local volume.
  // Other media refuse it either way.
  makesUnnamed_ = makes;
}

// As on POSIX: the directory is the caller's own.
FsError MemoryFileSystem::CallerMayWriteIn(DirHandle dir, bool& may) {
  // Stat does the locking. If it fails, may is false and its error is returned.
  FileInfo info;
  const FsError error = Stat(dir, info);
  may = error == FsError::None && OwnedByCaller(info);
  return error;
}

NameRules MemoryFileSystem::Names() {
  const std::lock_guard lock(mutex_);
  return names_;
}

bool MemoryFileSystem::MakesUnnamedFiles() {
  const std::lock_guard lock(mutex_);
  return makesUnnamed_;
}

// The set-up calls act as root, whatever ActAs says: they lay out what a
// test needs, as its author would with the tools of a shell.
namespace {

// Sets the acting user to 0 for one scope and puts it back on every way out. Declared after the
// lock, it is destroyed before the lock is released, so no other thread sees the borrowed root.
// The group is not switched.
struct AsRoot {
  explicit AsRoot(uint32_t& user) : ids(user), saved(user) { ids = 0; }
  ~AsRoot() { ids = saved; }
  uint32_t& ids;
  uint32_t saved;
};

}  // namespace

// Looks up an existing path for the set-up calls, following links, and turns a missing last part
// into NotFound.
FsError MemoryFileSystem::Found(std::string_view path, NodePtr& node) {
  Place place;
  if (const FsError error = Walk(CurrentDirectory, path, Last::Followed, place);
      error != FsError::None)
    return error;
  node = place.Entry;
  return node == nullptr ? FsError::NotFound : FsError::None;
}

// Creates a node of any type, which mode must include. Last::Kept means that a link already at
// path counts as taken, even if its target is missing.
FsError MemoryFileSystem::MakeNode(std::string_view path, uint32_t mode, NodePtr& made) {
  Place place;
  if (const FsError error = Walk(CurrentDirectory, path, Last::Kept, place); error != FsError::None)
    return error;
  if (place.Entry != nullptr) return FsError::Exists;
  made = NewNode(place.Dir, mode);
  // The group would otherwise be the one ActAs set, since AsRoot switches the user alone.
  made->Owner = made->Group = 0;
  AddEntry(place.Dir, place.Name, made);
  return FsError::None;
}

FsError MemoryFileSystem::SetWorkingDirectory(std::string_view path) {
  const std::lock_guard lock(mutex_);
  const AsRoot root(user_);
  NodePtr node;
  if (const FsError error = Found(path, node); error != FsError::None) return error;
  if (!node->IsDirectory()) return FsError::NotDirectory;
  // The reference keeps the directory usable as a starting point even after it is removed.
  cwd_ = node;
  return FsError::None;
}

// As mkdir -p: "/a/b" is handled as "/a/" and then "/a/b/". The trailing slash has Walk follow a
// link to a directory and refuse a file with NotDirectory. Directories that already exist keep
// their mode.
FsError MemoryFileSystem::MakeDirectories(std::string_view path, uint32_t mode) {
  const std::lock_guard lock(mutex_);
  const AsRoot root(user_);
  std::string prefix = path.starts_with('/') ? "/" : "";
  for (const std::string& part : PartsOf(path)) {
    prefix += part + "/";
    Place place;
    if (const FsError error = Walk(CurrentDirectory, prefix, Last::Followed, place);
        error != FsError::None)
      return error;
    if (place.Entry != nullptr) continue;
    NodePtr made;
    if (const FsError error = MakeNode(prefix, TypeDirectory | (mode & ~umask_ & 07777), made);
        error != FsError::None)
      return error;
  }
  return FsError::None;
}

FsError MemoryFileSystem::WriteFile(std::string_view path, std::string_view bytes, uint32_t mode) {
  const std::lock_guard lock(mutex_);
  const AsRoot root(user_);
  Place place;
  if (const FsError error = Walk(CurrentDirectory, path, Last::Followed, place);
      error != FsError::None)
    return error;
  NodePtr node = place.Entry;
  // A link with a missing target ends here as well: the walk above finds no entry, MakeNode finds
  // the link itself in the way, and the caller gets NotFound. mode applies to a new file only and,
  // unlike in MakeDirectories, the umask does not reduce it.
  if (node == nullptr && MakeNode(path, TypeRegular | (mode & 07777), node) != FsError::None)
    return FsError::NotFound;
  if (!node->IsRegular()) return node->IsDirectory() ? FsError::IsDirectory : FsError::Invalid;
  // The old content is given back first, so a file can be rewritten on a full volume. If the new
  // bytes do not fit, the file keeps the part that did.
  node->On->Used -= node->Data.size();
  node->Data.clear();
  node->Size = 0;
  std::size_t written;
  return WriteBytes(*node, bytes.data(), bytes.size(), 0, written);
}

std::string MemoryFileSystem::ReadFile(std::string_view path) {
  const std::lock_guard lock(mutex_);
  const AsRoot root(user_);
  NodePtr node;
  // A missing path and an empty file both give an empty string; Exists tells them apart.
  if (Found(path, node) != FsError::None || !node->IsRegular()) return {};
  // Takes memory for the full Size, sparse tail included, so a file made huge by Resize is costly
  // to read this way.
  std::string bytes(node->Size, '\0');
  (void)ReadBytes(*node, bytes.data(), bytes.size(), 0);
  return bytes;
}

bool MemoryFileSystem::Exists(std::string_view path) {
  const std::lock_guard lock(mutex_);
  const AsRoot root(user_);
  Place place;
  // Last::Kept, so a link counts as existing even when its target does not.
  return Walk(CurrentDirectory, path, Last::Kept, place) == FsError::None && place.Entry != nullptr;
}

FsError MemoryFileSystem::MakeLink(std::string_view target, std::string_view path) {
  const std::lock_guard lock(mutex_);
  const AsRoot root(user_);
  NodePtr made;
  if (const FsError error = MakeNode(path, TypeLink | 0777, made); error != FsError::None)
    return error;
  // The target is stored as text and not looked up, so it may be missing, relative or part of a
  // loop; Walk deals with it on use.
  made->Target = target;
  return FsError::None;
}

std::string MemoryFileSystem::LinkTarget(std::string_view path) {
  const std::lock_guard lock(mutex_);
  const AsRoot root(user_);
  Place place;
  if (Walk(CurrentDirectory, path, Last::Kept, place) != FsError::None || place.Entry == nullptr)
    return {};
  // Empty for anything that is not a link, as only MakeLink fills in Target.
  return place.Entry->Target;
}

FsError MemoryFileSystem::MakeFifo(std::string_view path) {
  const std::lock_guard lock(mutex_);
  const AsRoot root(user_);
  NodePtr made;
  // Nobody is ever at the other end: reading gives the end of the file at once, and writing gives
  // WouldBlock.
  return MakeNode(path, TypeFifo | 0644, made);
}

FsError MemoryFileSystem::MakeNullDevice(std::string_view path) {
  const std::lock_guard lock(mutex_);
  const AsRoot root(user_);
  NodePtr made;
  // Reads give the end at once and writes are dropped, because Read and Write treat it as neither
  // a regular file nor a FIFO.
  return MakeNode(path, TypeCharDevice | 0666, made);
}

// Does the work of both unlink and rmdir: files, links and empty directories go. A link is removed
// itself, not what it points to.
FsError MemoryFileSystem::Remove(std::string_view path) {
  const std::lock_guard lock(mutex_);
  const AsRoot root(user_);
  Place place;
  if (const FsError error = Walk(CurrentDirectory, path, Last::Kept, place); error != FsError::None)
    return error;
  if (place.Entry == nullptr) return FsError::NotFound;
  if (place.Entry == root_ || place.Name == "." || place.Name == "..") return FsError::Busy;
  if (place.Entry->IsDirectory() && !place.Entry->Entries.empty()) return FsError::NotEmpty;
  DropEntry(place.Dir, place.Name);
  return FsError::None;
}

FsError MemoryFileSystem::SetMode(std::string_view path, uint32_t permissions) {
  const std::lock_guard lock(mutex_);
  const AsRoot root(user_);
  NodePtr node;
  if (const FsError error = Found(path, node); error != FsError::None) return error;
  // The type is kept, so bits beyond 07777 in permissions cannot turn a file into something else.
  node->Mode = node->Type() | (permissions & 07777);
  node->ChangedNs = Tick();
  return FsError::None;
}

FsError MemoryFileSystem::SetOwner(std::string_view path, uint32_t owner, uint32_t group) {
  const std::lock_guard lock(mutex_);
  const AsRoot root(user_);
  NodePtr node;
  if (const FsError error = Found(path, node); error != FsError::None) return error;
  // Sets the ids and nothing more; unlike in CopyPermissionsLocked the set-id bits stay, so a test
  // can lay out a set-user-id file of any owner.
  node->Owner = owner;
  node->Group = group;
  node->ChangedNs = Tick();
  return FsError::None;
}

FsError MemoryFileSystem::SetTimes(std::string_view path, int64_t accessedNs, int64_t modifiedNs) {
  const std::lock_guard lock(mutex_);
  const AsRoot root(user_);
  NodePtr node;
  if (const FsError error = Found(path, node); error != FsError::None) return error;
  node->AccessedNs = accessedNs;
  node->ModifiedNs = modifiedNs;
  // The change time cannot be chosen; it moves on with the clock.
  node->ChangedNs = Tick();
  return FsError::None;
}

FsError MemoryFileSystem::Resize(std::string_view path, uint64_t size) {
  const std::lock_guard lock(mutex_);
  const AsRoot root(user_);
  NodePtr node;
  if (const FsError error = Found(path, node); error != FsError::None) return error;
  if (!node->IsRegular()) return FsError::Invalid;
  // As Truncate, but by path: growing adds a sparse tail, so a test can have a file far larger
  // than memory or its volume.
  if (size < node->Data.size()) {
    node->On->Used -= node->Data.size() - size;
    node->Data.resize(size);
  }
  node->Size = size;
  node->ModifiedNs = node->ChangedNs = Tick();
  return FsError::None;
}

FsError MemoryFileSystem::SetAttribute(std::string_view path, std::string_view name,
                                       std::string_view value) {
  const std::lock_guard lock(mutex_);
  const AsRoot root(user_);
  NodePtr node;
  if (const FsError error = Found(path, node); error != FsError::None) return error;
  node->Attributes[std::string(name)] = value;
  // Keeps the mode in step with the new ACL, as setting one does on Linux.
  if (name == AccessAcl) node->Mode = ModeOfAcl(value, node->Mode);
  node->ChangedNs = Tick();
  return FsError::None;
}

std::optional<std::string> MemoryFileSystem::Attribute(std::string_view path,
                                                       std::string_view name) {
  const std::lock_guard lock(mutex_);
  const AsRoot root(user_);
  NodePtr node;
  // No value stands for a missing path as well as for a missing attribute; an attribute that is
  // present but empty gives an empty string.
  if (Found(path, node) != FsError::None) return std::nullopt;
  const auto found = node->Attributes.find(name);
  if (found == node->Attributes.end()) return std::nullopt;
  return found->second;
}

FileInfo MemoryFileSystem::InfoOf(std::string_view path) {
  const std::lock_guard lock(mutex_);
  const AsRoot root(user_);
  Place place;
  // Describes a link itself rather than its target. A path that is not there gives a default
  // FileInfo.
  if (Walk(CurrentDirectory, path, Last::Kept, place) != FsError::None || place.Entry == nullptr)
    return {};
  return InfoOfNode(*place.Entry);
}

uint64_t MemoryFileSystem::Allocated(std::string_view path) {
  const std::lock_guard lock(mutex_);
  const AsRoot root(user_);
  NodePtr node;
  // Counts the stored bytes without the sparse tail: a file of 10 bytes resized to 1000 has an
  // InfoOf size of 1000 and still 10 allocated.
  return Found(path, node) == FsError::None ? node->Data.size() : 0;
}

FsError MemoryFileSystem::Mount(std::string_view path, Medium medium, uint64_t capacity) {
  const std::lock_guard lock(mutex_);
  const AsRoot root(user_);
  NodePtr node;
  if (const FsError error = Found(path, node); error != FsError::None) return error;
  if (!node->IsDirectory()) return FsError::NotDirectory;
  // Each node carries its own volume, so entries already there would stay on the old one.
  if (!node->Entries.empty()) return FsError::NotEmpty;
  // The root's volume is 1, so the first mount is device 2. volumes_ does not shrink, so numbers
  // are not used twice.
  const uint64_t device = volumes_.size() + 1;
  volumes_.push_back(std::make_shared<Volume>(Volume{device, medium, capacity}));
  // Things created below take their volume from their directory, so changing this one node is
  // enough. The directory keeps its mode, owner and inode number.
  node->On = volumes_.back();
  return FsError::None;
}

void MemoryFileSystem::ActAs(uint32_t user, uint32_t group) {
  const std::lock_guard lock(mutex_);
  // Handles already open keep the access they were opened with; the new ids count for rights
  // checked from now on and for the owner of new nodes.
  user_ = user;
  group_ = group;
}

int MemoryFileSystem::OpenHandles() const {
  const std::lock_guard lock(mutex_);
  // Files and directories together, so a test can check that everything it opened was closed
  // again.
  return static_cast<int>(handles_.size());
}
