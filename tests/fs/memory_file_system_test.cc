// The memory file system against the POSIX one: every case runs on both,
// in a fresh directory, and must end in the same errors and results.
#include "support/memory_file_system.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include "fs/directory.h"
#include "fs/file.h"
#include "support/run_vk.h"

namespace {

// What the seam cannot make: links, FIFOs and extended attributes, made
// by each side's own means.
struct Maker {
  // The target comes first, as with symlink(), and is stored as given, without having to exist;
  // name is relative to the directory of the case on both sides.
  std::function<void(const std::string& target, const std::string& name)> Link;
  std::function<void(const std::string& name)> Fifo;
  // The value goes by its length, since an access list is binary and holds zero bytes.
  std::function<void(const std::string& name, const char* attribute, const std::string& value)>
      Attribute;
};

// An access ACL in Linux's form (version 2; tag, rights, id per entry)
// that gives user 1000 the right to read.
std::string AclNamingAUser() {
  // One entry is eight bytes, low byte first whatever the host's order: the tag in the low half of
  // the first word, the rights in its high half, then the id. entry(0x02, 4, 1000) gives 02 00 04
  // 00 E8 03 00 00.
  const auto entry = [](uint16_t tag, uint16_t rights, uint32_t id) {
    std::string bytes;
    for (const uint32_t value : {uint32_t{tag} | uint32_t{rights} << 16, id})
      for (int shift = 0; shift < 32; shift += 8) bytes += static_cast<char>(value >> shift);
    return bytes;
  };
  // Entries for the owner, the group, the mask and the others name nobody, and Linux marks that
  // with an id of all ones.
  constexpr uint32_t Unnamed = 0xFFFFFFFF;
  // The length 4 is needed because the literal holds zero bytes; without it the string would end
  // after the first byte. The entries stand in ascending order of tags, as the kernel demands:
  // owner 6, user 1000 4, group 4, mask 4, others 0, which makes 4 + 5 * 8 = 44 bytes.
  return std::string("\x02\0\0\0", 4) + entry(0x01, 6, Unnamed) + entry(0x02, 4, 1000) +
         entry(0x04, 4, Unnamed) + entry(0x10, 4, Unnamed) + entry(0x20, 0, Unnamed);
}

// A new file name in dir holding bytes, made through the seam.
FsError Put(FileSystem& fs, DirHandle dir, const std::string& name, const std::string& bytes) {
  File file;
  // Exclusive creation makes a name that is already there an error, so a case can Put each name
  // only once unless it has removed it before.
  if (const FsError error = file.Open(fs, dir, name, OpenMode::CreateExclusive, Follow::No);
      error != FsError::None)
    return error;
  if (const FsError error = fs.Write(file.Handle(), bytes.data(), bytes.size());
      error != FsError::None)
    return error;
  // The result of the close is passed on, because some file systems report a failed write only
  // then.
  return file.Close();
}

// Failures come back as text in place of the bytes, so that a case can push the result without
// looking at it. One Read into 64 bytes is enough for the short contents used here; longer ones
// would be cut off.
std::string Get(FileSystem& fs, DirHandle dir, const std::string& name) {
  File file;
  if (file.Open(fs, dir, name, OpenMode::Read, Follow::No) != FsError::None) return "(none)";
  std::string bytes(64, '\0');
  std::size_t got = 0;
  if (fs.Read(file.Handle(), bytes.data(), bytes.size(), got) != FsError::None) return "(unread)";
  return bytes.substr(0, got);
}

// The outcome of each step of a case, in order: errors and what was read.
using Outcome = std::vector<std::string>;
using Case = std::function<void(FileSystem&, DirHandle, const Maker&, Outcome&)>;

std::string ErrorOf(FsError error) {
  return ErrorName(error);
}

// Opens and lets go at once, for cases that want only the error or the file that a creating mode
// leaves behind. There is no explicit close: the File gives its handle back at the end of the
// scope, and the handle count in InMemory fails if it does not.
FsError OpenOnly(FileSystem& fs, DirHandle dir, const std::string& name, OpenMode mode,
                 Follow follow) {
  File file;
  return file.Open(fs, dir, name, mode, follow);
}

// The cases state no expected values: they push what happened, and the two runs are compared. So a
// case must push nothing that differs between runs by nature, such as a time or an owner's number.
// Set-up steps cast to void show a failure only through later results.
const struct {
  const char* name;
  Case run;
} Cases[] = {
    {"opens by links and past their ends",
     [](FileSystem& fs, DirHandle d, const Maker& make, Outcome& out) {
       (void)Put(fs, d, "f", "abc");
       make.Link("f", "l");
       make.Link("nirgends", "dangling");
       // A name that is missing, a link to a file, a link to nothing, a path that goes through a
       // regular file, and a regular file with a trailing slash: each with and without following,
       // ten results in all.
       for (const char* name : {"missing", "l", "dangling", "f/x", "f/"}) {
         out.push_back(ErrorOf(OpenOnly(fs, d, name, OpenMode::Read, Follow::Yes)));
         out.push_back(ErrorOf(OpenOnly(fs, d, name, OpenMode::Read, Follow::No)));
       }
       out.push_back(ErrorOf(OpenOnly(fs, d, "f", OpenMode::CreateExclusive, Follow::No)));
       // POSIX lets an exclusive creation fail on any existing last name, even a link that leads
       // nowhere, so asking to follow makes no difference to open() here.
       out.push_back(ErrorOf(OpenOnly(fs, d, "dangling", OpenMode::CreateExclusive, Follow::Yes)));
       out.push_back(ErrorOf(OpenOnly(fs, d, "dangling", OpenMode::CreateOrOpen, Follow::No)));
       // Reading f last shows whether one of the opens before has changed its contents.
       out.push_back(Get(fs, d, "f"));
     }},
    {"directories opened as files and files as directories",
     [](FileSystem& fs, DirHandle d, const Maker& make, Outcome& out) {
       (void)fs.MakeDirectory(d, "sub", 0755);
       (void)Put(fs, d, "f", "");
       make.Link("sub", "lsub");
       out.push_back(ErrorOf(OpenOnly(fs, d, "sub", OpenMode::ReadWrite, Follow::No)));
       File dirAsFile;
       // POSIX allows a directory to be opened for reading as a file; it is the read that fails.
       // The handle is therefore kept for the next step, and got is not pushed, as a failed read
       // need not set it.
       out.push_back(ErrorOf(dirAsFile.Open(fs, d, "sub", OpenMode::Read, Follow::No)));
       char byte;
       std::size_t got;
       out.push_back(ErrorOf(fs.Read(dirAsFile.Handle(), &byte, 1, got)));
       DirHandle sub = NoHandle;
       // Each name goes through both calls, so that a different treatment of lsub, a link to a
       // directory, shows in the results.
       for (const char* name : {"f", "lsub", "missing", "sub"}) {
         out.push_back(ErrorOf(fs.OpenSubdirectory(d, name, sub)));
         if (sub != NoHandle) (void)fs.CloseDirectory(sub);
         out.push_back(ErrorOf(fs.OpenDirectory(d, name, sub)));
         if (sub != NoHandle) (void)fs.CloseDirectory(sub);
       }
       out.push_back(ErrorOf(fs.MakeDirectory(d, "sub", 0755)));
       out.push_back(ErrorOf(fs.MakeDirectory(d, "f", 0755)));
       FileInfo info;
       // An empty path names nothing under POSIX; in particular it does not stand for d itself.
       out.push_back(ErrorOf(fs.StatAt(d, "", Follow::No, info)));
       out.push_back(ErrorOf(fs.StatAt(d, "sub", Follow::No, info)));
       // On file systems such as ext4 an empty directory has two links, its name and its own "."
       // entry.
       out.push_back(std::to_string(info.Links));
       out.push_back(ErrorOf(fs.StatAt(d, "lsub", Follow::No, info)));
       // The size of a symbolic link is the length of its target, so lsub gives "13": a link, with
       // the three bytes of "sub".
       out.push_back(std::to_string(info.SymbolicLink) + std::to_string(info.Size));
     }},
    {"renames of every kind",
     [](FileSystem& fs, DirHandle d, const Maker&, Outcome& out) {
       (void)Put(fs, d, "a", "A");
       (void)Put(fs, d, "b", "B");
       (void)fs.MakeDirectory(d, "dir", 0755);
       (void)fs.MakeDirectory(d, "full", 0755);
       (void)Put(fs, d, "full/x", "X");
       // These renames build on each other, each starting from what the last one left, so moving
       // or dropping one changes the meaning of those after it.
       out.push_back(ErrorOf(fs.Rename(d, "a", d, "b", RenameHow::NoReplace)));
       out.push_back(ErrorOf(fs.Rename(d, "a", d, "b", RenameHow::Aside)));
       out.push_back(ErrorOf(fs.Rename(d, "a", d, "nix", RenameHow::Exchange)));
       out.push_back(ErrorOf(fs.Rename(d, "nix", d, "a", RenameHow::Replace)));
       out.push_back(ErrorOf(fs.Rename(d, "a", d, "b", RenameHow::Exchange)));
       // Both contents in one string tell a swap from a refusal: if the earlier steps left the
       // names alone, a swap reads "BA" and no swap "AB".
       out.push_back(Get(fs, d, "a") + Get(fs, d, "b"));
       // Under POSIX a file cannot replace a directory, nor a directory a file, nor anything a
       // directory with entries, nor can a directory move into itself. The four steps fail for
       // four different reasons, so the errors must match one by one.
       out.push_back(ErrorOf(fs.Rename(d, "a", d, "dir", RenameHow::Replace)));
       out.push_back(ErrorOf(fs.Rename(d, "dir", d, "a", RenameHow::Replace)));
       out.push_back(ErrorOf(fs.Rename(d, "dir", d, "full", RenameHow::Replace)));
       out.push_back(ErrorOf(fs.Rename(d, "dir", d, "dir/in", RenameHow::Replace)));
       // An empty directory may be replaced by another directory, so this one succeeds, full is
       // gone and its x is now found as dir/x.
       out.push_back(ErrorOf(fs.Rename(d, "full", d, "dir", RenameHow::Replace)));
       out.push_back(Get(fs, d, "dir/x"));
       out.push_back(ErrorOf(fs.Link(d, "a", d, "a2")));
       // When both names are hard links to the same file, POSIX has rename do nothing and report
       // success. Both names stay, and the next line reads the same contents twice.
       out.push_back(ErrorOf(fs.Rename(d, "a", d, "a2", RenameHow::Replace)));
       out.push_back(Get(fs, d, "a") + Get(fs, d, "a2"));
       // Unlike the step before, a and b are different files here, so a goes away and reads
       // "(none)" while b has its contents.
       out.push_back(ErrorOf(fs.Rename(d, "a", d, "b", RenameHow::Replace)));
       out.push_back(Get(fs, d, "a") + Get(fs, d, "b"));
     }},
    {"links and unlinks",
     [](FileSystem& fs, DirHandle d, const Maker& make, Outcome& out) {
       (void)Put(fs, d, "a", "A");
       (void)fs.MakeDirectory(d, "dir", 0755);
       make.Link("a", "l");
       out.push_back(ErrorOf(fs.Link(d, "dir", d, "dir2")));
       // The new name is taken, if only by a symbolic link; a link is not followed to find a free
       // name.
       out.push_back(ErrorOf(fs.Link(d, "a", d, "l")));
       // The link itself gets a second name, not the file it points to, if l2 then reports itself
       // as symbolic.
       out.push_back(ErrorOf(fs.Link(d, "l", d, "l2")));
       FileInfo info;
       out.push_back(ErrorOf(fs.StatAt(d, "l2", Follow::No, info)));
       out.push_back(std::to_string(info.SymbolicLink));
       out.push_back(ErrorOf(fs.Unlink(d, "dir")));
       out.push_back(ErrorOf(fs.Unlink(d, "missing")));
       // Removing a link must leave its target alone, which reading a afterwards shows.
       out.push_back(ErrorOf(fs.Unlink(d, "l")));
       out.push_back(Get(fs, d, "a"));
     }},
    {"handles: their directions, positions and a file unlinked while open",
     [](FileSystem& fs, DirHandle d, const Maker&, Outcome& out) {
       (void)Put(fs, d, "a", "0123456789");
       File reader, writer;
       out.push_back(ErrorOf(reader.Open(fs, d, "a", OpenMode::Read, Follow::No)));
       out.push_back(ErrorOf(writer.Open(fs, d, "a", OpenMode::CreateOrOpen, Follow::No)));
       char bytes[4];
       std::size_t got;
       // Steps against the direction a handle was opened for. A write or a truncation that got
       // through would also spoil the reads below.
       out.push_back(ErrorOf(fs.Write(reader.Handle(), "x", 1)));
       out.push_back(ErrorOf(fs.Read(writer.Handle(), bytes, 4, got)));
       out.push_back(ErrorOf(fs.Truncate(reader.Handle(), 0)));
       uint64_t at = 0;
       // The position is 0, so one step back would be negative and is refused. From the end, 10 -
       // 3 gives 7, and the read of four bytes gets only the three that are left, "789".
       out.push_back(ErrorOf(fs.Seek(reader.Handle(), SeekFrom::Current, -1, at)));
       out.push_back(ErrorOf(fs.Seek(reader.Handle(), SeekFrom::End, -3, at)));
       out.push_back(ErrorOf(fs.Read(reader.Handle(), bytes, 4, got)));
       out.push_back(std::string(bytes, got));
       // Writing two bytes at 12 into a file of ten leaves a gap at 10 and 11 that reads as zeros,
       // and makes the size 14.
       out.push_back(ErrorOf(fs.WriteAt(writer.Handle(), "AB", 2, 12)));
       out.push_back(ErrorOf(fs.Unlink(d, "a")));
       FileInfo info;
       // The file lives on while handles are open, but no name is left: 0 links and size 14.
       out.push_back(ErrorOf(fs.Stat(reader.Handle(), info)));
       out.push_back(std::to_string(info.Links) + " " + std::to_string(info.Size));
       // Four bytes from offset 9 span the old end, the gap and the new bytes: '9', two zeros,
       // 'A'. The string is built with a length so that the zeros survive.
       out.push_back(ErrorOf(fs.ReadAt(reader.Handle(), bytes, 4, 9, got)));
       out.push_back(std::string(bytes, got));
       // Growing a file to 1 GiB writes no data; the new part is a hole that reads as zeros.
       out.push_back(ErrorOf(fs.Truncate(writer.Handle(), uint64_t{1} << 30)));
       // Two bytes before the end, a request for four yields two zeros.
       out.push_back(ErrorOf(fs.ReadAt(reader.Handle(), bytes, 4, (uint64_t{1} << 30) - 2, got)));
       out.push_back(std::string(bytes, got));
     }},
    {"a directory opened for look-ups only, and FIFOs",
     [](FileSystem& fs, DirHandle d, const Maker& make, Outcome& out) {
       (void)Put(fs, d, "a", "A");
       make.Fifo("fifo");
       DirHandle lookups = NoHandle;
       // The handle serves as a starting point for paths: listing and syncing through it are
       // compared first, then a file is opened relative to it.
       out.push_back(ErrorOf(fs.OpenDirectoryPath(d, ".", lookups)));
       std::vector<ListedName> names;
       out.push_back(ErrorOf(fs.List(lookups, names)));
       out.push_back(ErrorOf(fs.SyncDirectory(lookups)));
       out.push_back(Get(fs, lookups, "a"));
       (void)fs.CloseDirectory(lookups);
       // Nobody holds the other end of the FIFO, so an open that blocks would hang the test; both
       // sides have to return at once with a result.
       out.push_back(ErrorOf(OpenOnly(fs, d, "fifo", OpenMode::CreateOrOpen, Follow::No)));
       File fifo;
       out.push_back(ErrorOf(fifo.Open(fs, d, "fifo", OpenMode::Read, Follow::No)));
       char byte;
       // Starts at 1 so that a 0 in the result can only come from Read: a FIFO without a writer
       // reads as ended, not as an error.
       std::size_t got = 1;
       out.push_back(ErrorOf(fs.Read(fifo.Handle(), &byte, 1, got)) + " " + std::to_string(got));
       FileInfo info;
       out.push_back(ErrorOf(fs.Stat(fifo.Handle(), info)));
       // The mask keeps the file type bits, printed in decimal: a FIFO is 0010000, so the string
       // is "04096", not regular and 4096.
       out.push_back(std::to_string(info.Regular) + std::to_string(info.Mode & 0170000));
     }},
    {"names too long, made through a link, and the directory itself",
     [](FileSystem& fs, DirHandle d, const Maker& make, Outcome& out) {
       // Linux allows 255 bytes in a name. 256 is one too many, and substr(1) below gives the
       // longest that fits.
       const std::string longName(256, 'n');
       out.push_back(ErrorOf(OpenOnly(fs, d, longName, OpenMode::CreateExclusive, Follow::No)));
       out.push_back(
           ErrorOf(OpenOnly(fs, d, longName.substr(1), OpenMode::CreatePublic, Follow::No)));
       make.Link("neu", "zu-neu");
       // Opening through the link creates its missing target, so neu comes into being, not a file
       // called zu-neu. Get then returns an empty string, where "(none)" would mean that nothing
       // was made.
       out.push_back(ErrorOf(OpenOnly(fs, d, "zu-neu", OpenMode::CreateOrOpen, Follow::Yes)));
       out.push_back(Get(fs, d, "neu"));
       FileInfo info;
       out.push_back(ErrorOf(fs.StatAt(d, "neu", Follow::No, info)));
       out.push_back(std::to_string(info.Mode & 07777) + " " + std::to_string(info.Regular));
       (void)OpenOnly(fs, d, "privat", OpenMode::CreateExclusive, Follow::No);
       (void)OpenOnly(fs, d, "oeffentlich", OpenMode::CreatePublic, Follow::No);
       (void)fs.MakeDirectory(d, "verzeichnis", 0777);
       // The kernel takes the process's umask off the mode asked for: 0777 under a umask of 022
       // becomes 0755, printed in decimal as 493. The memory side has to end at the same bits.
       for (const char* name : {"privat", "oeffentlich", "verzeichnis"}) {
         (void)fs.StatAt(d, name, Follow::No, info);
         out.push_back(std::to_string(info.Mode & 07777));
       }
       out.push_back(ErrorOf(fs.Rename(d, ".", d, "x", RenameHow::Replace)));
       out.push_back(ErrorOf(fs.Unlink(d, ".")));
       out.push_back(ErrorOf(fs.MakeDirectory(d, ".", 0755)));
       out.push_back(ErrorOf(fs.StatAt(d, "neu/", Follow::No, info)));
       // A trailing slash makes POSIX resolve the link even though following is off, and neu is
       // then no directory.
       out.push_back(ErrorOf(fs.StatAt(d, "zu-neu/", Follow::No, info)));
     }},
    {"attributes and access lists copied, and the list refused to another group",
     [](FileSystem& fs, DirHandle d, const Maker& make, Outcome& out) {
       for (const char* name : {"a", "b", "c"}) (void)Put(fs, d, name, name);
       make.Attribute("a", "user.notiz", "vertraulich");
       make.Attribute("a", "system.posix_acl_access", AclNamingAUser());
       File a, b, c;
       (void)a.Open(fs, d, "a", OpenMode::Read, Follow::No);
       (void)b.Open(fs, d, "b", OpenMode::ReadWrite, Follow::No);
       (void)c.Open(fs, d, "c", OpenMode::ReadWrite, Follow::No);
       FileInfo source, target;
       // Pushes the error along with the answer, so that a failed query is not mistaken for a
       // plain no.
       const auto grantsOthers = [&](const File& file) {
         bool grants = false;
         const FsError error = fs.AccessListGrantsOthers(file.Handle(), grants);
         return ErrorOf(error) + " " + std::to_string(grants);
       };
       out.push_back(grantsOthers(a));
       (void)fs.Stat(a.Handle(), source);
       // Setting a list also sets the mode: owner 6, mask 4 in the place of the group bits and
       // others 0 give 0640, printed as 416.
       out.push_back(std::to_string(source.Mode & 0777));
       out.push_back(ErrorOf(fs.CopyAttributes(a.Handle(), b.Handle())));
       out.push_back(grantsOthers(b));
       source.Group += 1;  // c to another group: its group bits would be the list's
       (void)fs.CopyPermissions(source, c.Handle(), target);
       (void)fs.Stat(c.Handle(), target);
       // Only the group bits count here, taken before the attributes are copied, so the two later
       // results show what the copy adds to c.
       out.push_back(std::to_string(target.Mode & 070));
       out.push_back(ErrorOf(fs.CopyAttributes(a.Handle(), c.Handle())));
       (void)fs.Stat(c.Handle(), target);
       out.push_back(std::to_string(target.Mode & 077));
       out.push_back(grantsOthers(c));
     }},
    {"times and permissions copied",
     [](FileSystem& fs, DirHandle d, const Maker&, Outcome& out) {
       (void)Put(fs, d, "a", "A");
       (void)Put(fs, d, "b", "B");
       File a, b;
       (void)a.Open(fs, d, "a", OpenMode::Read, Follow::No);
       (void)b.Open(fs, d, "b", OpenMode::ReadWrite, Follow::No);
       FileInfo source, target;
       (void)fs.Stat(a.Handle(), source);
       // Keeps the file type and replaces the rest with both set-id bits and 0751. On Linux a
       // change of owner clears those bits on an executable file, so the result shows whether they
       // outlast the copy.
       source.Mode = (source.Mode & 0170000) | 06751;
       out.push_back(ErrorOf(fs.CopyPermissions(source, b.Handle(), target)));
       out.push_back(std::to_string(target.Mode & 07777));
       source.Group += 1;
       out.push_back(ErrorOf(fs.CopyPermissions(source, b.Handle(), target)));
       // The difference is pushed instead of the group itself, whose number may differ between the
       // two sides; 0 means that b took the new group.
       out.push_back(std::to_string(target.Mode & 07777) + " " +
                     std::to_string(target.Group - source.Group));
       out.push_back(ErrorOf(fs.CopyTimes(a.Handle(), b.Handle())));
       FileInfo after;
       (void)fs.Stat(b.Handle(), after);
       (void)fs.Stat(a.Handle(), source);
       // The times themselves differ from run to run, so each side pushes only whether its own two
       // files agree.
       out.push_back(std::to_string(after.ModifiedNs == source.ModifiedNs));
     }},
};

// The two runners share no state: each makes its own file system or directory and its own Maker,
// so the cases can run in any order.
class MemoryFileSystemTest : public ::testing::Test {
 protected:
  // The directory handle is declared after TempDir and is therefore destroyed before it. The
  // checks are EXPECT because an ASSERT returns without a value, which a function returning an
  // Outcome cannot do.
  static Outcome OnPosix(const Case& run) {
    TempDir dir;
    Directory opened;
    EXPECT_EQ(opened.Open(SystemFileSystem(), CurrentDirectory, dir.path()), FsError::None);
    const Maker make{
        [&](const std::string& target, const std::string& name) {
          EXPECT_EQ(symlink(target.c_str(), (dir / name).c_str()), 0);
        },
        [&](const std::string& name) { EXPECT_EQ(mkfifo((dir / name).c_str(), 0644), 0); },
        [&](const std::string& name, const char* attribute, const std::string& value) {
          // The attribute is named on failure, since the file system under the temporary directory
          // may lack user attributes or access lists.
          EXPECT_EQ(setxattr((dir / name).c_str(), attribute, value.data(), value.size(), 0), 0)
              << attribute;
        }};
    Outcome out;
    run(SystemFileSystem(), opened.Handle(), make, out);
    return out;
  }

  static Outcome InMemory(const Case& run) {
    MemoryFileSystem memory;
    EXPECT_EQ(memory.MakeDirectories("/tmp/case"), FsError::None);
    Directory opened;
    EXPECT_EQ(opened.Open(memory, CurrentDirectory, "/tmp/case"), FsError::None);
    const Maker make{[&](const std::string& target, const std::string& name) {
                       EXPECT_EQ(memory.MakeLink(target, "/tmp/case/" + name), FsError::None);
                     },
                     [&](const std::string& name) {
                       EXPECT_EQ(memory.MakeFifo("/tmp/case/" + name), FsError::None);
                     },
                     [&](const std::string& name, const char* attribute, const std::string& value) {
                       EXPECT_EQ(memory.SetAttribute("/tmp/case/" + name, attribute, value),
                                 FsError::None);
                     }};
    Outcome out;
    run(memory, opened.Handle(), make, out);
    (void)opened.Close();
    // The case's own directory has been closed just before, so anything still counted was opened
    // by the case and not given back.
    EXPECT_EQ(memory.OpenHandles(), 0) << "a handle of the case was left open";
    return out;
  }
};

TEST_F(MemoryFileSystemTest, EndsAsThePosixOneDoes) {
  if (geteuid() != 0) GTEST_SKIP() << "the copy of an owner needs root, as the suite runs";
  for (const auto& c : Cases) {
    SCOPED_TRACE(c.name);
    // The results are in step order, so the first position that differs points to the step where
    // the two sides part.
    EXPECT_EQ(InMemory(c.run), OnPosix(c.run));
  }
}

}  // namespace

namespace {

// What the comparison above cannot reach on the test host: media of other
// kinds, a full one, another user.
TEST(MemoryFileSystem, MediaAndUsers) {
  MemoryFileSystem memory;
  ASSERT_EQ(memory.MakeDirectories("/mnt/usb"), FsError::None);
  ASSERT_EQ(memory.MakeDirectories("/mnt/fuse"), FsError::None);
  // The medium has room for ten bytes, so the write of thirteen below runs out after the first
  // ten.
  ASSERT_EQ(memory.Mount("/mnt/usb", Medium::Fat, 10), FsError::None);
  ASSERT_EQ(memory.Mount("/mnt/fuse", Medium::FuseFat), FsError::None);
  ASSERT_EQ(memory.WriteFile("/mnt/a", "A"), FsError::None);
  FileHandle handle;
  ASSERT_EQ(
      memory.Open(CurrentDirectory, "/mnt/usb/x", OpenMode::CreateExclusive, Follow::No, handle),
      FsError::None);
  EXPECT_EQ(memory.Write(handle, "0123456789ABC", 13), FsError::NoSpace);
  EXPECT_EQ(memory.ReadFile("/mnt/usb/x"), "0123456789") << "what fit stays written";
  uint32_t fat = 0;
  // The path leads to FAT, but it is the directory handle passed in that decides; with usb as the
  // handle the same file gives an answer.
  EXPECT_EQ(memory.FatAttributes(CurrentDirectory, "/mnt/usb/x", fat), FsError::NotApplicable)
      << "the working directory is not on FAT";
  DirHandle usb;
  ASSERT_EQ(memory.OpenDirectory(CurrentDirectory, "/mnt/usb", usb), FsError::None);
  EXPECT_EQ(memory.FatAttributes(usb, "x", fat), FsError::None);
  EXPECT_EQ(fat, FatArchive);
  EXPECT_EQ(memory.MediumOf(usb), Medium::Fat);
  EXPECT_FALSE(memory.OrdersMetadata(usb));
  EXPECT_TRUE(memory.OrdersMetadata(CurrentDirectory));
  // FAT has no hard links, and Linux reports that as an operation not permitted.
  EXPECT_EQ(memory.Link(usb, "x", usb, "y"), FsError::NotPermitted);
  // A rename cannot cross from one mount to another. The failure leaves /mnt/a in place, and the
  // steps below still need it.
  EXPECT_EQ(memory.Rename(CurrentDirectory, "/mnt/a", usb, "a", RenameHow::Replace),
            FsError::CrossDevice);
  ASSERT_EQ(memory.SetAttribute("/mnt/a", "user.notiz", "vertraulich"), FsError::None);
  FileHandle original;
  ASSERT_EQ(memory.Open(CurrentDirectory, "/mnt/a", OpenMode::Read, Follow::No, original),
            FsError::None);
  EXPECT_EQ(memory.CopyAttributes(original, handle), FsError::NotSupported)
      << "FAT keeps no attributes";
  EXPECT_FALSE(memory.Attribute("/mnt/usb/x", "user.notiz"));
  EXPECT_EQ(memory.Close(original), FsError::None);
  EXPECT_EQ(memory.CloseDirectory(usb), FsError::None);
  EXPECT_EQ(memory.Close(handle), FsError::None);
  // Nothing is opened between the two closes, so the number cannot have been given to another file
  // in the meantime.
  EXPECT_EQ(memory.Close(handle), FsError::BadHandle);

  ASSERT_EQ(memory.WriteFile("/mnt/fuse/b", "B"), FsError::None);
  // The order matters: the first two are refused and leave b where it is, so that the last one
  // still finds it and moves it to c.
  for (const auto& [how, error] : {std::pair{RenameHow::Exchange, FsError::Invalid},
                                   {RenameHow::NoReplace, FsError::NotSupported},
                                   {RenameHow::Aside, FsError::None}})
    EXPECT_EQ(memory.Rename(CurrentDirectory, "/mnt/fuse/b", CurrentDirectory, "/mnt/fuse/c", how),
              error);

  // Another user: no way into root's 0700 directory, none into a sticky
  // one's entry of root's, the own file's permissions but not its owner.
  ASSERT_EQ(memory.MakeDirectories("/root/geheim"), FsError::None);
  ASSERT_EQ(memory.SetMode("/root", 0700), FsError::None);
  ASSERT_EQ(memory.MakeDirectories("/tmp"), FsError::None);
  // With the sticky bit anyone may add entries, but only the owner of an entry or of the directory
  // may remove it.
  ASSERT_EQ(memory.SetMode("/tmp", 01777), FsError::None);
  ASSERT_EQ(memory.WriteFile("/tmp/roots", "R"), FsError::None);
  ASSERT_EQ(memory.WriteFile("/tmp/theirs", "T"), FsError::None);
  ASSERT_EQ(memory.SetOwner("/tmp/theirs", 1000, 1000), FsError::None);
  // From here on calls are made as user 1000, so everything that needs root's rights has to be set
  // up above this line.
  memory.ActAs(1000, 1000);
  EXPECT_EQ(memory.Unlink(CurrentDirectory, "/tmp/theirs"), FsError::None)
      << "an owner's own entry";
  FileInfo info;
  EXPECT_EQ(memory.StatAt(CurrentDirectory, "/root/geheim", Follow::No, info), FsError::Access);
  // The sticky bit refuses this with a different error than the file's own permissions do in the
  // open that follows.
  EXPECT_EQ(memory.Unlink(CurrentDirectory, "/tmp/roots"), FsError::NotPermitted);
  EXPECT_EQ(memory.Open(CurrentDirectory, "/tmp/roots", OpenMode::ReadWrite, Follow::No, handle),
            FsError::Access);
  ASSERT_EQ(memory.Open(CurrentDirectory, "/tmp/mine", OpenMode::CreatePublic, Follow::No, handle),
            FsError::None);
  FileInfo source = memory.InfoOf("/tmp/roots"), target;
  // The copy succeeds although the owner cannot be taken over; the checks below show what it left
  // out.
  EXPECT_EQ(memory.CopyPermissions(source, handle, target), FsError::None);
  EXPECT_EQ(target.Owner, 1000u) << "an ordinary user gives no file away";
  // The file stays in group 1000, so the source's group bits, meant for root's group, would reach
  // other people; they are dropped, and the rights of owner and others are kept.
  EXPECT_EQ(memory.InfoOf("/tmp/mine").Mode & 07777, 0604u) << "root's group keeps its rights";
  EXPECT_EQ(memory.Close(handle), FsError::None);
}

}  // namespace
