/*
 * Runs the FileSystem interface against real files on Linux, then runs the fault-injecting wrapper
 * and the crash-point wrapper around that same system implementation. Calls under test go through
 * a directory handle, while plain paths and libc calls set up the files and check the outcome
 * independently. FaultFileSystemTest builds on the first fixture and opens a second handle to the
 * same directory through the wrapper, which can fail, delay behind an action, or record calls.
 * Tests that change a file's owner or drop to another user in a forked child need root, and
 * children report through their exit codes.
 */
#include "fs/file_system.h"

#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "fs/directory.h"
#include "support/fault_file_system.h"
#include "support/run_vk.h"
#if VK_CRASH_POINTS
#include "fs/crash_file_system.h"
#endif

namespace {

// A temporary directory, open as a handle for the calls under test.
class FileSystemTest : public ::testing::Test {
 protected:
  // A failed ASSERT here keeps the test body from running, so no test starts with an unopened
  // handle.
  void SetUp() override {
    ASSERT_EQ(fs.OpenDirectory(CurrentDirectory, tmp.path(), dir), FsError::None);
  }
  // Runs before the fixture's members are destroyed, so the handle is closed while tmp still
  // exists. A test that closed dir itself would fail this check.
  void TearDown() override { EXPECT_EQ(fs.CloseDirectory(dir), FsError::None); }

  // Absolute path of a name in the temporary directory, for libc calls that must not depend on the
  // handle under test.
  std::string Path(const std::string& name) const { return tmp / name; }
  std::string Content(const std::string& name) const { return ReadFileBytes(Path(name)); }
  // Uses lstat, so a symbolic link gives its own inode and not its target's. A missing name gives
  // 0, which lets callers ask about a name that may not exist.
  ino_t InodeOf(const std::string& name) const {
    struct stat status;
    return lstat(Path(name).c_str(), &status) == 0 ? status.st_ino : 0;
  }

  // The same process-wide object that the fault fixture wraps, so both fixtures reach the same
  // real calls.
  FileSystem& fs = SystemFileSystem();
  TempDir tmp;
  DirHandle dir = NoHandle;
};

// One open attempt and its result. Rows where expected is None also have their handle checked and
// closed.
struct OpenCase {
  const char* name;
  OpenMode mode;
  Follow follow;
  FsError expected;
};

// Tries each mode on a plain file, a missing name, a link to that file and a directory. The rows
// depend on Follow only where a link is named: the same Read of "link" succeeds with Yes and gives
// SymbolicLink with No.
TEST_F(FileSystemTest, OpenModesAndTheirFailures) {
  WriteFileBytes(Path("file"), "abc");
  ASSERT_EQ(symlink("file", Path("link").c_str()), 0);
  ASSERT_EQ(mkdir(Path("dir").c_str(), 0700), 0);
  const OpenCase cases[] = {
      {"file", OpenMode::Read, Follow::No, FsError::None},
      {"file", OpenMode::ReadWrite, Follow::No, FsError::None},
      {"file", OpenMode::CreateOrOpen, Follow::No, FsError::None},
      {"file", OpenMode::CreateExclusive, Follow::Yes, FsError::Exists},
      {"missing", OpenMode::Read, Follow::Yes, FsError::NotFound},
      {"missing", OpenMode::ReadWrite, Follow::Yes, FsError::NotFound},
      {"link", OpenMode::Read, Follow::Yes, FsError::None},
      {"link", OpenMode::Read, Follow::No, FsError::SymbolicLink},
      {"link", OpenMode::ReadWrite, Follow::No, FsError::SymbolicLink},
      {"link", OpenMode::CreateOrOpen, Follow::No, FsError::SymbolicLink},
      {"link", OpenMode::CreateExclusive, Follow::Yes, FsError::Exists},  // O_EXCL never follows
      {"dir", OpenMode::ReadWrite, Follow::No, FsError::IsDirectory},
  };
  for (const OpenCase& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " mode " + std::to_string(static_cast<int>(c.mode)));
    // A value that is neither NoHandle nor one an open set, so a failed open that leaves its
    // output untouched is caught below.
    FileHandle h = 123;
    ASSERT_EQ(fs.Open(dir, c.name, c.mode, c.follow, h), c.expected);
    // A failed open must hand back NoHandle, and there is then nothing to close.
    if (c.expected != FsError::None) {
      EXPECT_EQ(h, NoHandle);
      continue;
    }
    // The handle is used directly as a descriptor. Close-on-exec keeps it from leaking into
    // programs started while it is open.
    EXPECT_NE(fcntl(h, F_GETFD) & FD_CLOEXEC, 0);
    EXPECT_EQ(fs.Close(h), FsError::None);
  }
  EXPECT_EQ(Content("file"), "abc");  // CreateOrOpen truncates nothing
}

// A directory opened for look-ups only: names in it are looked up and
// opened, and a file made and removed there; listing or syncing it fails.
TEST_F(FileSystemTest, DirectoryOpenedForLookUpsOnly) {
  WriteFileBytes(Path("file"), "abc");
  DirHandle path = NoHandle;
  ASSERT_EQ(fs.OpenDirectoryPath(CurrentDirectory, tmp.path(), path), FsError::None);
  FileInfo info;
  // A look-up needs only search rights through the handle, so both the status and the opens below
  // succeed although the directory cannot be read through it.
  EXPECT_EQ(fs.StatAt(path, "file", Follow::No, info), FsError::None);
  EXPECT_EQ(info.Size, 3u);
  FileHandle handle = NoHandle;
  ASSERT_EQ(fs.Open(path, "file", OpenMode::Read, Follow::No, handle), FsError::None);
  EXPECT_EQ(fs.Close(handle), FsError::None);
  ASSERT_EQ(fs.Open(path, "neu", OpenMode::CreateExclusive, Follow::No, handle), FsError::None);
  EXPECT_EQ(fs.Close(handle), FsError::None);
  EXPECT_EQ(fs.Unlink(path, "neu"), FsError::None);
  std::vector<ListedName> names;
  // BadHandle here speaks of what this kind of handle permits, not of a closed one: the close that
  // follows still succeeds.
  EXPECT_EQ(fs.List(path, names), FsError::BadHandle);
  EXPECT_EQ(fs.SyncDirectory(path), FsError::BadHandle);
  EXPECT_EQ(fs.CloseDirectory(path), FsError::None);
  // The variable is free for reuse because its handle was just closed. A regular file is refused
  // at the open, not at the first look-up.
  EXPECT_EQ(fs.OpenDirectoryPath(CurrentDirectory, Path("file"), path), FsError::NotDirectory);
}

// Writes ten digits through a new file, reads some back through the same handle, then reopens the
// file in the other creating mode to show that existing bytes stay where they are not overwritten.
TEST_F(FileSystemTest, CreatedFilesArePrivateAndCreateOrOpenWritesInPlace) {
  FileHandle h;
  ASSERT_EQ(fs.Open(dir, "new", OpenMode::CreateExclusive, Follow::No, h), FsError::None);
  ASSERT_EQ(fs.Write(h, "0123456789", 10), FsError::None);
  // Starts at 99 so that the 2 checked below can only come from the seek.
  uint64_t position = 99;
  ASSERT_EQ(fs.Seek(h, SeekFrom::Start, 2, position), FsError::None);
  EXPECT_EQ(position, 2u);
  char two[2];
  std::size_t got = 0;
  ASSERT_EQ(fs.Read(h, two, 2, got), FsError::None);  // CreateExclusive also reads
  EXPECT_EQ(std::string(two, 2), "23");
  EXPECT_EQ(fs.Close(h), FsError::None);
  struct stat status;
  ASSERT_EQ(stat(Path("new").c_str(), &status), 0);
  // The mask 07777 takes in the set-id and sticky bits too, so a file with any of them besides
  // 0600 would fail.
  EXPECT_EQ(status.st_mode & 07777, 0600u);

  // The file exists now, so this takes the opening half of the mode. The position starts at 0:
  // writing "ab" over "0123456789" gives "ab23456789", while a truncating open would leave just
  // "ab".
  ASSERT_EQ(fs.Open(dir, "new", OpenMode::CreateOrOpen, Follow::No, h), FsError::None);
  EXPECT_EQ(fs.Read(h, two, 1, got), FsError::BadHandle);  // write only
  EXPECT_EQ(fs.Write(h, "ab", 2), FsError::None);
  EXPECT_EQ(fs.Close(h), FsError::None);
  EXPECT_EQ(Content("new"), "ab23456789");
}

// A FIFO normally blocks an open until the other end appears and a read until data comes. Each
// step here would hang the test if the handle were opened in blocking mode.
TEST_F(FileSystemTest, FifoNeverHoldsUpOpenReadOrWrite) {
  ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0600), 0);
  FileHandle h;
  char c;
  // Any value but 0 will do: the check for 0 below must see a count that the read stored.
  std::size_t got = 9;
  // No writer: the read sees the end at once.
  ASSERT_EQ(fs.Open(dir, "fifo", OpenMode::Read, Follow::No, h), FsError::None);
  EXPECT_EQ(fs.Read(h, &c, 1, got), FsError::None);
  EXPECT_EQ(got, 0u);
  // A writer that writes nothing: no data yet must fail, not wait.
  const int writer = open(Path("fifo").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  // A non-blocking open for writing succeeds only while a reader exists, and h is that reader.
  ASSERT_GE(writer, 0);
  EXPECT_EQ(fs.Read(h, &c, 1, got), FsError::WouldBlock);
  close(writer);
  EXPECT_EQ(fs.Close(h), FsError::None);
  // On Linux a FIFO opened for both directions counts as its own writer. The read therefore finds
  // an empty pipe with a writer, which is WouldBlock, and not the end of the file as in the first
  // case.
  ASSERT_EQ(fs.Open(dir, "fifo", OpenMode::ReadWrite, Follow::No, h), FsError::None);
  EXPECT_EQ(fs.Read(h, &c, 1, got), FsError::WouldBlock);
  EXPECT_EQ(fs.Close(h), FsError::None);
  // Write only with no reader: the open itself fails.
  EXPECT_EQ(fs.Open(dir, "fifo", OpenMode::CreateOrOpen, Follow::No, h), FsError::NoDeviceAddress);
}

// A terminal reached through a name (a link planted where a file was
// expected) never becomes the controlling terminal of a process that has
// none, as a service's run of vk would otherwise take one.
TEST_F(FileSystemTest, OpenedTerminalNeverBecomesTheControllingOne) {
  // O_NOCTTY keeps the test process itself from taking the terminal, which would blur what the
  // child finds out.
  const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  // Copied into a string because ptsname returns a static buffer that a later call may overwrite.
  const std::string slave = ptsname(master);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  // A freshly forked child is no process group leader, which setsid requires. It then leads a
  // session without a controlling terminal, the one state in which opening a terminal could
  // acquire one.
  if (child == 0) {
    FileHandle h;
    if (setsid() < 0 ||
        fs.Open(CurrentDirectory, slave, OpenMode::Read, Follow::Yes, h) != FsError::None)
      _exit(2);
    // Opening /dev/tty fails with ENXIO exactly when the process has no controlling terminal. Exit
    // code 1 means it got one, while 2 means the setup above failed. The handle stays open
    // meanwhile, so the check sees its full effect.
    _exit(open("/dev/tty", O_RDONLY | O_CLOEXEC) < 0 && errno == ENXIO ? 0 : 1);
  }
  EXPECT_EQ(WaitForExit(child), 0);
  close(master);
}

// An unnamed file shows in no listing until it is linked, never over a
// name that is taken; an ordinary user links it too (through /proc, as
// AT_EMPTY_PATH needs a capability).
TEST_F(FileSystemTest, UnnamedFileTakesANameOnlyWhenLinked) {
  // Search permission without read: after dropping root, the child must still pass through this
  // directory to reach "own", even though it goes through an inherited handle.
  ASSERT_EQ(chmod(tmp.path().c_str(), 0711), 0);
  ASSERT_EQ(mkdir(Path("own").c_str(), 0700), 0);
  ASSERT_EQ(chown(Path("own").c_str(), 65534, 65534), 0);
  // Occupies a name beforehand, for the link that must fail.
  WriteFileBytes(Path("own/taken"), "mine");
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The groups go before the user: once the user id is given up, the process no longer has the
    // right to change its groups. Each later step has an exit code of its own, so the parent's
    // failure message tells which one broke.
    if (setgroups(0, nullptr) != 0 || setresgid(65534, 65534, 65534) != 0 ||
        setresuid(65534, 65534, 65534) != 0)
      _exit(9);
    DirHandle own;
    FileHandle file;
    std::vector<ListedName> names;
    FileInfo info;
    if (fs.OpenDirectory(dir, "own", own) != FsError::None) _exit(2);
    if (fs.OpenUnnamed(own, file) != FsError::None) _exit(3);
    if (fs.Write(file, "abc", 3) != FsError::None || fs.Stat(file, info) != FsError::None) _exit(4);
    if ((info.Mode & 07777) != 0600) _exit(5);
    if (fs.List(own, names) != FsError::None || names.size() != 1) _exit(6);  // "taken" alone
    // The refused link must not use up the unnamed file, since the next step links the same handle
    // under a free name.
    if (fs.LinkUnnamed(file, own, "taken") != FsError::Exists) _exit(7);
    if (fs.LinkUnnamed(file, own, "VK.TMP") != FsError::None || fs.Close(file) != FsError::None)
      _exit(8);
    _exit(0);
  }
  EXPECT_EQ(WaitForExit(child), 0);
  // Read back after the child has ended, so the bytes written before the link must have come along
  // with the name.
  EXPECT_EQ(Content("own/VK.TMP"), "abc");
  EXPECT_EQ(Content("own/taken"), "mine");
}

// /dev/shm is the tmpfs case. /proc serves as the other case because Linux systems have it mounted
// and it is not tmpfs, though it is no disk either.
TEST_F(FileSystemTest, KeptInMemoryTellsTmpfsFromADisk) {
  DirHandle shm, proc;
  // Leaves before any further handle is opened, so the skip leaks nothing; TearDown still closes
  // dir.
  if (fs.OpenDirectory(CurrentDirectory, "/dev/shm", shm) != FsError::None)
    GTEST_SKIP() << "no /dev/shm";
  ASSERT_EQ(fs.OpenDirectory(CurrentDirectory, "/proc", proc), FsError::None);
  EXPECT_TRUE(fs.KeptInMemory(shm));
  EXPECT_FALSE(fs.KeptInMemory(proc));
  EXPECT_EQ(fs.CloseDirectory(shm), FsError::None);
  EXPECT_EQ(fs.CloseDirectory(proc), FsError::None);
}

// The end of the file is a count, not an error.
TEST_F(FileSystemTest, ShortReadAtTheEndIsNoErrorAndCountsTheBytesThatWereThere) {
  WriteFileBytes(Path("a"), "0123456789");
  FileHandle h;
  ASSERT_EQ(fs.Open(dir, "a", OpenMode::ReadWrite, Follow::No, h), FsError::None);
  uint64_t position = 0;
  // Four bytes before the end of ten is position 6. The read below asks for 16 bytes and gets the
  // 4 that remain.
  ASSERT_EQ(fs.Seek(h, SeekFrom::End, -4, position), FsError::None);
  EXPECT_EQ(position, 6u);
  char buffer[16] = {};
  std::size_t got = 0;
  EXPECT_EQ(fs.Read(h, buffer, sizeof buffer, got), FsError::None);
  EXPECT_EQ(got, 4u);
  EXPECT_EQ(std::string(buffer, got), "6789");
  // Reading again at the end still succeeds, with a count of 0. Callers must look at the count to
  // notice the end.
  EXPECT_EQ(fs.Read(h, buffer, sizeof buffer, got), FsError::None);
  EXPECT_EQ(got, 0u);
  // From position 10, going back 20 would land at -10, which no file position can be.
  EXPECT_EQ(fs.Seek(h, SeekFrom::Current, -20, position), FsError::Invalid);
  ASSERT_EQ(fs.Seek(h, SeekFrom::Current, 0, position), FsError::None);
  EXPECT_EQ(position, 10u);  // the failed seek moved nothing
  // Cuts the file to "012" while the position stays at 10, past the new end. Truncating does not
  // move it.
  EXPECT_EQ(fs.Truncate(h, 3), FsError::None);
  EXPECT_EQ(fs.Sync(h), FsError::None);
  EXPECT_EQ(fs.Close(h), FsError::None);
  EXPECT_EQ(Content("a"), "012");
}

// Reads and writes at an offset leave the position where it was, stop at
// the end as Read does, and reach past 4 GiB (a sparse file).
TEST_F(FileSystemTest, PositionedReadsAndWritesLeaveThePosition) {
  WriteFileBytes(Path("a"), "0123456789");
  FileHandle h;
  ASSERT_EQ(fs.Open(dir, "a", OpenMode::ReadWrite, Follow::No, h), FsError::None);
  uint64_t position = 0;
  // Position 2 is the mark that the offset calls below must not disturb.
  ASSERT_EQ(fs.Seek(h, SeekFrom::Start, 2, position), FsError::None);
  // Replaces the digits 6 and 7, so the file reads "012345AB89". The following read of 4 bytes at
  // offset 7 finds only three, "B89".
  EXPECT_EQ(fs.WriteAt(h, "AB", 2, 6), FsError::None);
  char buffer[8] = {};
  std::size_t got = 0;
  EXPECT_EQ(fs.ReadAt(h, buffer, 4, 7, got), FsError::None);
  EXPECT_EQ(std::string(buffer, got), "B89");
  // Continues from position 2, not from offset 11 or 8, and moves it to 4. That is the value the
  // last seek expects.
  ASSERT_EQ(fs.Read(h, buffer, 2, got), FsError::None);
  EXPECT_EQ(std::string(buffer, 2), "23");
  // 4 GiB plus 3. An offset cut to 32 bits would become 3 and hit the digits at the start of the
  // file, and the size check below would fail.
  constexpr uint64_t Far = 0x100000003ULL;
  EXPECT_EQ(fs.WriteAt(h, "fern", 4, Far), FsError::None);
  ASSERT_EQ(fs.ReadAt(h, buffer, 4, Far, got), FsError::None);
  EXPECT_EQ(std::string(buffer, 4), "fern");
  FileInfo info;
  ASSERT_EQ(fs.Stat(h, info), FsError::None);
  EXPECT_EQ(info.Size, Far + 4);
  ASSERT_EQ(fs.Seek(h, SeekFrom::Current, 0, position), FsError::None);
  EXPECT_EQ(position, 4u);
  EXPECT_EQ(fs.Close(h), FsError::None);
}

// The size is 4 GiB plus 5, so a value squeezed through 32 bits would come back as 5 rather than
// merely look large.
TEST_F(FileSystemTest, SeekAndStatReportSizesPast32Bits) {
  FileHandle h;
  ASSERT_EQ(fs.Open(dir, "big", OpenMode::CreateExclusive, Follow::No, h), FsError::None);
  ASSERT_EQ(fs.Truncate(h, 0x100000005ULL), FsError::None);  // sparse: no disk space taken
  uint64_t position = 0;
  ASSERT_EQ(fs.Seek(h, SeekFrom::End, 0, position), FsError::None);
  EXPECT_EQ(position, 0x100000005ULL);
  FileInfo info;
  ASSERT_EQ(fs.Stat(h, info), FsError::None);
  EXPECT_EQ(info.Size, 0x100000005ULL);
  EXPECT_EQ(fs.Close(h), FsError::None);
}

// One rename of "a" to the name in "to", with the contents both names must have afterwards.
struct RenameCase {
  RenameHow how;
  const char* to;
  FsError expected;
  const char* afterA;  // content of "a" afterwards, "" when gone
  const char* afterTo;
};

// Names "b" as a target that exists and "c" as one that does not, for each way of renaming. The
// failing rows also check contents, since a refused rename must leave both names as they were.
TEST_F(FileSystemTest, RenameNoReplaceExchangeAndReplace) {
  const RenameCase cases[] = {
      {RenameHow::NoReplace, "b", FsError::Exists, "A", "B"},
      {RenameHow::NoReplace, "c", FsError::None, "", "A"},
      {RenameHow::Replace, "b", FsError::None, "", "A"},
      {RenameHow::Replace, "c", FsError::None, "", "A"},
      {RenameHow::Exchange, "b", FsError::None, "B", "A"},
      {RenameHow::Exchange, "c", FsError::NotFound, "A", ""},
  };
  for (const RenameCase& c : cases) {
    SCOPED_TRACE(std::string("how ") + std::to_string(static_cast<int>(c.how)) + " to " + c.to);
    // Each row starts from the same state: "a" and "b" rewritten, "c" removed, because earlier
    // rows move or swap these files. Every file holds a letter, so a missing one cannot be
    // mistaken for an existing one.
    WriteFileBytes(Path("a"), "A");
    WriteFileBytes(Path("b"), "B");
    unlink(Path("c").c_str());
    // Taken before the rename, as afterwards the names no longer tell which file was which. For
    // the missing "c" the inode is 0, and the comparison below is then left out.
    const ino_t inodeA = InodeOf("a"), inodeTo = InodeOf(c.to);
    EXPECT_EQ(fs.Rename(dir, "a", dir, c.to, c.how), c.expected);
    EXPECT_EQ(Content("a"), c.afterA);
    EXPECT_EQ(Content(c.to), c.afterTo);
    if (c.how == RenameHow::Exchange && c.expected == FsError::None) {
      EXPECT_EQ(InodeOf("a"), inodeTo);  // the files themselves swapped, not copies
      EXPECT_EQ(InodeOf(c.to), inodeA);
    }
  }
}

// Moves a file into a subdirectory and links it back, so source and target names are each resolved
// against their own handle. Swapping the two handles inside a call would look for "a" or "a2" in
// the wrong directory.
TEST_F(FileSystemTest, RenameAndLinkAcrossDirectoryHandles) {
  ASSERT_EQ(mkdir(Path("sub").c_str(), 0700), 0);
  DirHandle sub;
  ASSERT_EQ(fs.OpenDirectory(dir, "sub", sub), FsError::None);
  WriteFileBytes(Path("a"), "A");
  ASSERT_EQ(fs.Rename(dir, "a", sub, "a2", RenameHow::NoReplace), FsError::None);
  EXPECT_EQ(Content("sub/a2"), "A");
  ASSERT_EQ(fs.Link(sub, "a2", dir, "a"), FsError::None);
  // Equal inodes show a second name for the one file and not a copy of it.
  EXPECT_EQ(InodeOf("a"), InodeOf("sub/a2"));
  FileInfo info;
  ASSERT_EQ(fs.StatAt(dir, "a", Follow::No, info), FsError::None);
  EXPECT_EQ(info.Links, 2u);
  // A link never replaces a name, not even one that already belongs to the same file.
  EXPECT_EQ(fs.Link(sub, "a2", dir, "a"), FsError::Exists);
  EXPECT_EQ(fs.Unlink(sub, "a2"), FsError::None);
  EXPECT_EQ(fs.Unlink(sub, "a2"), FsError::NotFound);
  EXPECT_EQ(fs.SyncDirectory(sub), FsError::None);
  EXPECT_EQ(fs.CloseDirectory(sub), FsError::None);
  // Removing the other name left the file alive through this one.
  EXPECT_EQ(Content("a"), "A");
}

// Asks about the same link in both ways: followed it must be the file itself, unfollowed a
// different object that is a link and not a regular file.
TEST_F(FileSystemTest, StatAtFollowsLinksOnlyWhenAsked) {
  WriteFileBytes(Path("file"), "abc");
  ASSERT_EQ(symlink("file", Path("link").c_str()), 0);
  FileInfo file, linked, link;
  ASSERT_EQ(fs.StatAt(dir, "file", Follow::No, file), FsError::None);
  ASSERT_EQ(fs.StatAt(dir, "link", Follow::Yes, linked), FsError::None);
  ASSERT_EQ(fs.StatAt(dir, "link", Follow::No, link), FsError::None);
  EXPECT_TRUE(file.Regular);
  EXPECT_EQ(file.Size, 3u);
  // "file" and the followed "link" reach one file by two names, so identity must hold although the
  // names differ.
  EXPECT_TRUE(SameFile(file, linked));
  EXPECT_TRUE(link.SymbolicLink);
  EXPECT_FALSE(link.Regular);
  EXPECT_FALSE(SameFile(file, link));
  EXPECT_EQ(fs.StatAt(dir, "missing", Follow::No, link), FsError::NotFound);
}

// Puts a file, a hidden file, a link and a directory side by side, so each kind must show up once
// with its own status, and "." and ".." not at all.
TEST_F(FileSystemTest, ListGivesEveryEntryButDotsWithoutFollowingLinks) {
  WriteFileBytes(Path("file"), "abc");
  WriteFileBytes(Path(".hidden"), "");
  ASSERT_EQ(symlink("file", Path("link").c_str()), 0);
  ASSERT_EQ(mkdir(Path("sub").c_str(), 0700), 0);
  std::vector<ListedName> names;
  // Both passes use the same handle and the same vector. A listing that went on from where the
  // last one stopped would find nothing the second time, and one that appended would give 8 names.
  for (int pass = 0; pass < 2; ++pass) {  // the second sees them all again
    ASSERT_EQ(fs.List(dir, names), FsError::None);
    // The order of directory entries is unspecified. Sorted by bytes, the dot comes before the
    // letters, which fixes the indexes used below.
    std::sort(names.begin(), names.end(),
              [](const ListedName& a, const ListedName& b) { return a.Name < b.Name; });
    ASSERT_EQ(names.size(), 4u);
    EXPECT_EQ(names[0].Name, ".hidden");
    EXPECT_EQ(names[1].Name, "file");
    EXPECT_TRUE(names[1].Info.Regular);
    EXPECT_EQ(names[1].Info.Size, 3u);
    EXPECT_EQ(names[2].Name, "link");
    EXPECT_TRUE(names[2].Info.SymbolicLink);
    EXPECT_EQ(names[3].Name, "sub");
    EXPECT_TRUE(names[3].Info.Directory);
  }
  // A name removed after the earlier listings must be gone from the next one, so nothing may be
  // kept from them.
  ASSERT_EQ(fs.Unlink(dir, "file"), FsError::None);
  ASSERT_EQ(fs.List(dir, names), FsError::None);
  EXPECT_EQ(names.size(), 3u);
}

// Passes CurrentDirectory itself as the handle, where the other tests list through one opened by
// name.
TEST_F(FileSystemTest, ListAndSyncOfTheWorkingDirectory) {
  WriteFileBytes(Path("only"), "");
  // With a null buffer glibc allocates the result, so it has to be freed after the way back.
  char* const previous = getcwd(nullptr, 0);
  ASSERT_EQ(chdir(tmp.path().c_str()), 0);
  std::vector<ListedName> names;
  // The results are kept and judged only after returning to the previous directory. An assertion
  // failing in between would leave the whole test process in the temporary directory, with later
  // tests running there.
  const FsError listed = fs.List(CurrentDirectory, names);
  const FsError synced = fs.SyncDirectory(CurrentDirectory);
  ASSERT_EQ(chdir(previous), 0);
  free(previous);
  EXPECT_EQ(listed, FsError::None);
  ASSERT_EQ(names.size(), 1u);
  EXPECT_EQ(names[0].Name, "only");
  EXPECT_EQ(synced, FsError::None);
}

TEST_F(FileSystemTest, CopyTimesToTheNanosecond) {
  WriteFileBytes(Path("source"), "s");
  WriteFileBytes(Path("target"), "t");
  // The access time comes first, the modification time second. All four numbers differ, so swapped
  // or rounded times cannot pass.
  const timespec times[2] = {{1000000000, 111111111}, {1234567890, 123456789}};
  ASSERT_EQ(utimensat(AT_FDCWD, Path("source").c_str(), times, 0), 0);
  FileHandle source, target;
  ASSERT_EQ(fs.Open(dir, "source", OpenMode::Read, Follow::No, source), FsError::None);
  ASSERT_EQ(fs.Open(dir, "target", OpenMode::ReadWrite, Follow::No, target), FsError::None);
  EXPECT_EQ(fs.CopyTimes(source, target), FsError::None);
  FileInfo info;
  ASSERT_EQ(fs.Stat(target, info), FsError::None);
  // Seconds and nanoseconds in one number: 1234567890 * 1000000000 + 123456789.
  EXPECT_EQ(info.ModifiedNs, 1234567890123456789LL);
  struct stat status;
  // The access time is checked through fstat on the handle itself. Nothing reads the source before
  // the copy, as a read could move its access time.
  ASSERT_EQ(fstat(target, &status), 0);
  EXPECT_EQ(status.st_atim.tv_sec, 1000000000);
  EXPECT_EQ(status.st_atim.tv_nsec, 111111111);
  EXPECT_EQ(fs.Close(source), FsError::None);
  EXPECT_EQ(fs.Close(target), FsError::None);
}

TEST_F(FileSystemTest, CopyPermissionsCopiesOwnerAndEveryPermissionBit) {
  // A mode that denies writing even to the owner, an ordinary one, one with both set-id bits and
  // one with the sticky bit. The changes of owner need root, and root also gets past the 0400 left
  // on the files by the first round.
  for (const mode_t mode : {0400, 0751, 06755, 01777}) {
    SCOPED_TRACE(mode);
    WriteFileBytes(Path("source"), "s");
    WriteFileBytes(Path("target"), "t");
    ASSERT_EQ(chown(Path("source").c_str(), 65534, 65534), 0);
    ASSERT_EQ(chmod(Path("source").c_str(), mode), 0);  // after chown, which clears set-id
    FileHandle source, target;
    ASSERT_EQ(fs.Open(dir, "source", OpenMode::Read, Follow::No, source), FsError::None);
    ASSERT_EQ(fs.Open(dir, "target", OpenMode::ReadWrite, Follow::No, target), FsError::None);
    // The permissions travel as the source's status, not as its handle. The call fills got with a
    // status of the target.
    FileInfo from, got;
    ASSERT_EQ(fs.Stat(source, from), FsError::None);
    EXPECT_EQ(fs.CopyPermissions(from, target, got), FsError::None);
    FileInfo info;
    ASSERT_EQ(fs.Stat(target, info), FsError::None);
    EXPECT_TRUE(SameFile(got, info));  // the target as the change of owner left it
    EXPECT_EQ(got.Owner, 65534u);
    EXPECT_EQ(info.Mode & 07777, mode);
    EXPECT_EQ(info.Owner, 65534u);
    EXPECT_EQ(info.Group, 65534u);
    EXPECT_EQ(fs.Close(source), FsError::None);
    EXPECT_EQ(fs.Close(target), FsError::None);
  }
}

// More attribute names than one list call's room holds are all copied.
TEST_F(FileSystemTest, CopyAttributesCopiesALongListOfNames) {
  // Thirty names of 57 or 58 bytes, terminator included, come to 1730 bytes of list.
  WriteFileBytes(Path("source"), "s");
  WriteFileBytes(Path("target"), "t");
  std::vector<std::string> names;
  for (int i = 0; i < 30; ++i) {
    // The letters repeat after 26 names, so the number keeps them apart: 0 and 26 both use the
    // letter a but end in "0" and "26".
    names.push_back("user." + std::string(50, 'a' + i % 26) + std::to_string(i));
    // File systems limit the room for attributes of one file. Running out during the setup says
    // nothing about the copying, so the test is skipped.
    if (setxattr(Path("source").c_str(), names.back().c_str(), "w", 1, 0) != 0)
      GTEST_SKIP() << "the file system keeps too few user attributes";
  }
  FileHandle source, target;
  ASSERT_EQ(fs.Open(dir, "source", OpenMode::Read, Follow::No, source), FsError::None);
  ASSERT_EQ(fs.Open(dir, "target", OpenMode::ReadWrite, Follow::No, target), FsError::None);
  EXPECT_EQ(fs.CopyAttributes(source, target), FsError::None);
  // A size of 0 asks only for the length of the value, which is 1 for "w". A name that was not
  // copied gives -1.
  for (const std::string& name : names)
    EXPECT_EQ(fgetxattr(target, name.c_str(), nullptr, 0), 1) << name;
  EXPECT_EQ(fs.Close(source), FsError::None);
  EXPECT_EQ(fs.Close(target), FsError::None);
}

// Extended attributes, the access list among them (setfacl from the acl
// package, when present), reach the target; the list's mask is its group bits.
TEST_F(FileSystemTest, CopyAttributesCopiesUserAttributesAndTheAccessList) {
  WriteFileBytes(Path("source"), "s");
  WriteFileBytes(Path("target"), "t");
  ASSERT_EQ(chmod(Path("source").c_str(), 0600), 0);
  ASSERT_EQ(setxattr(Path("source").c_str(), "user.notiz", "behalten", 8, 0), 0);
  // True only if setfacl ran and succeeded. Without the tool, or on a file system without access
  // lists, the test still checks the user attribute.
  const bool acl = system(("setfacl -m u:65534:r " + Path("source") + " 2>/dev/null").c_str()) == 0;
  FileHandle source, target;
  ASSERT_EQ(fs.Open(dir, "source", OpenMode::Read, Follow::No, source), FsError::None);
  ASSERT_EQ(fs.Open(dir, "target", OpenMode::ReadWrite, Follow::No, target), FsError::None);
  FileInfo from, got;
  // Taken after setfacl, so with a list present the mode already reads 0640 and not the 0600 set
  // above.
  ASSERT_EQ(fs.Stat(source, from), FsError::None);
  EXPECT_EQ(fs.CopyPermissions(from, target, got), FsError::None);
  EXPECT_EQ(fs.CopyAttributes(source, target), FsError::None);
  // Zeroed and longer than the 8 bytes expected, because attribute values carry no terminator and
  // the string comparison needs one.
  char value[16] = {};
  EXPECT_EQ(fgetxattr(target, "user.notiz", value, sizeof value), 8);
  EXPECT_STREQ(value, "behalten");
  if (acl) {
    EXPECT_GT(fgetxattr(target, "system.posix_acl_access", nullptr, 0), 0);
    FileInfo info;
    ASSERT_EQ(fs.Stat(target, info), FsError::None);
    // The owner's rw- from 0600, plus the mask r-- that setfacl derived from the new user's entry,
    // shown in the place of the group bits.
    EXPECT_EQ(info.Mode & 0777, 0640u);
  }
  EXPECT_EQ(fs.Close(source), FsError::None);
  EXPECT_EQ(fs.Close(target), FsError::None);
}

// A directory's default ACL would give a new file an access ACL naming
// another user, who reads it once the file's group bits are set: a file
// vk makes starts with its mode alone, whichever way it is made.
TEST_F(FileSystemTest, NewFileTakesNoAccessListFromItsDirectory) {
  ASSERT_EQ(mkdir(Path("geteilt").c_str(), 0700), 0);
  // The entry gives user 65534 full rights and the mask allows them, so an inherited list would
  // not be harmlessly masked out by the directory's own settings.
  if (system(("setfacl -d -m u:65534:rwx,m::rwx " + Path("geteilt") + " 2>/dev/null").c_str()) != 0)
    GTEST_SKIP() << "no default ACLs here (setfacl from the acl package, a file system with ACLs)";
  DirHandle shared;
  ASSERT_EQ(fs.OpenDirectory(dir, "geteilt", shared), FsError::None);
  for (const auto& [mode, bits] :
       {std::pair{OpenMode::CreateExclusive, 0600u}, std::pair{OpenMode::CreatePublic, 0644u}}) {
    SCOPED_TRACE(bits);
    FileHandle file;
    ASSERT_EQ(fs.Open(shared, "neu", mode, Follow::No, file), FsError::None);
    // A negative result alone could be any failure. ENODATA, checked before another call can
    // change errno, says that the attribute is absent.
    EXPECT_LT(fgetxattr(file, "system.posix_acl_access", nullptr, 0), 0);
    EXPECT_EQ(errno, ENODATA);
    FileInfo info;
    ASSERT_EQ(fs.Stat(file, info), FsError::None);
    EXPECT_EQ(info.Mode & 07777, bits);
    EXPECT_EQ(fs.Close(file), FsError::None);
    // Frees the name, since the exclusive create in the next round would otherwise fail with
    // Exists.
    ASSERT_EQ(fs.Unlink(shared, "neu"), FsError::None);
  }
  // The unnamed file is made inside the same directory and could inherit its default list just as
  // a named one could.
  FileHandle unnamed;
  ASSERT_EQ(fs.OpenUnnamed(shared, unnamed), FsError::None);
  EXPECT_LT(fgetxattr(unnamed, "system.posix_acl_access", nullptr, 0), 0);
  EXPECT_EQ(errno, ENODATA);
  EXPECT_EQ(fs.Close(unnamed), FsError::None);
  EXPECT_EQ(fs.CloseDirectory(shared), FsError::None);
}

// /etc/xattr.conf marks XFS's raw ACL to skip: copied, it would bring back
// an access list removed elsewhere. Setting a trusted attribute needs root.
TEST_F(FileSystemTest, CopyAttributesSkipsWhatXattrConfSkips) {
  WriteFileBytes(Path("source"), "s");
  WriteFileBytes(Path("target"), "t");
  if (setxattr(Path("source").c_str(), "trusted.SGI_ACL_FILE", "roh", 3, 0) != 0)
    GTEST_SKIP() << "trusted attributes need root and a file system that keeps them";
  // The counterpart to the skipped attribute: its arrival shows that the copy ran and left out one
  // name, rather than copying nothing at all.
  ASSERT_EQ(setxattr(Path("source").c_str(), "user.notiz", "behalten", 8, 0), 0);
  FileHandle source, target;
  ASSERT_EQ(fs.Open(dir, "source", OpenMode::Read, Follow::No, source), FsError::None);
  ASSERT_EQ(fs.Open(dir, "target", OpenMode::ReadWrite, Follow::No, target), FsError::None);
  // Skipping is no error, so the caller sees plain success.
  EXPECT_EQ(fs.CopyAttributes(source, target), FsError::None);
  EXPECT_EQ(fgetxattr(target, "user.notiz", nullptr, 0), 8);
  EXPECT_LT(fgetxattr(target, "trusted.SGI_ACL_FILE", nullptr, 0), 0);
  EXPECT_EQ(fs.Close(source), FsError::None);
  EXPECT_EQ(fs.Close(target), FsError::None);
}

// A lease is refused while the file is open for writing, and breaks
// (visibly) when someone opens it for writing; a write lease, on a
// read-write handle, also at an open for reading, which waits only until
// the lease is released.
TEST_F(FileSystemTest, LeaseIsRefusedByAWriterAndBrokenByANewOpen) {
  WriteFileBytes(Path("datei"), "Inhalt");
  // held decides both how the file is opened and which lease is taken on it; breakerFlags is how
  // the second open disturbs that lease.
  struct Case {
    const char* what;
    OpenMode held;
    int breakerFlags;
    LeaseState seen;
  };
  // A read lease has no row with a reader, since opening for reading does not conflict with it.
  for (const Case c :
       {Case{"read lease, writer", OpenMode::Read, O_WRONLY, LeaseState::Broken},
        Case{"write lease, writer", OpenMode::ReadWrite, O_WRONLY, LeaseState::Broken},
        Case{"write lease, reader", OpenMode::ReadWrite, O_RDONLY, LeaseState::ReaderWaits}}) {
    SCOPED_TRACE(c.what);
    FileHandle held;
    ASSERT_EQ(fs.Open(dir, "datei", c.held, Follow::No, held), FsError::None);
    // A second open for writing conflicts with either kind of lease, so both must be refused until
    // it is closed.
    const int writer = open(Path("datei").c_str(), O_WRONLY);
    const LeaseKind kind = c.held == OpenMode::Read ? LeaseKind::Read : LeaseKind::Write;
    EXPECT_EQ(fs.TakeLease(held, kind), FsError::WouldBlock);
    close(writer);
    ASSERT_EQ(fs.TakeLease(held, kind), FsError::None);
    EXPECT_EQ(fs.LeaseNow(held, kind), LeaseState::Held);
    // A non-blocking open starts the break and returns at once.
    const int breaker = open(Path("datei").c_str(), c.breakerFlags | O_NONBLOCK);
    // The open is refused for now with EWOULDBLOCK, but the kernel has already marked the lease as
    // breaking, which is what LeaseNow must report next.
    EXPECT_LT(breaker, 0);
    EXPECT_EQ(errno, EWOULDBLOCK);
    EXPECT_EQ(fs.LeaseNow(held, kind), c.seen);
    // Released, the lease holds up no open.
    EXPECT_EQ(fs.ReleaseLease(held), FsError::None);
    // The same flags as the refused open, so only the release can account for the different
    // result.
    const int after = open(Path("datei").c_str(), c.breakerFlags | O_NONBLOCK);
    EXPECT_GE(after, 0);
    close(after);
    EXPECT_EQ(fs.Close(held), FsError::None);
  }
}

TEST_F(FileSystemTest, CopyPermissionsWithoutTheRightToChangeTheOwner) {
  // Root's file, its group either root's or one the target's owner has.
  // Set-user-id never passes to another owner, set-group-id only with the group.
  struct Case {
    // The source file's group. It is either 0, which the child cannot give away, or 65534, which
    // the target has already.
    gid_t Group;
    unsigned SourceMode, Mode;
  };
  // With group 0 the target keeps its own group, so the source's group bits are dropped: 0640
  // becomes 0600, and 06750 becomes 0700 with both set-id bits gone. With group 65534 the groups
  // agree: 0640 stays whole, and 06750 loses only set-user-id, giving 02750.
  for (const Case c : {Case{0, 0640, 0600}, Case{65534, 0640, 0640}, Case{0, 06750, 0700},
                       Case{65534, 06750, 02750}}) {
    SCOPED_TRACE(testing::Message() << c.Group << " " << std::oct << c.SourceMode);
    WriteFileBytes(Path("source"), "s");
    ASSERT_EQ(chown(Path("source").c_str(), 0, c.Group), 0);
    // Set after the owner, because a change of owner clears the set-id bits that two of the rows
    // need.
    ASSERT_EQ(chmod(Path("source").c_str(), c.SourceMode), 0);
    WriteFileBytes(Path("target"), "t");
    ASSERT_EQ(chown(Path("target").c_str(), 65534, 65534), 0);
    FileHandle source, target;
    // Both files are opened as root before the fork. The child inherits the open handles and so
    // needs no permission to open a source it may not read.
    ASSERT_EQ(fs.Open(dir, "source", OpenMode::Read, Follow::No, source), FsError::None);
    ASSERT_EQ(fs.Open(dir, "target", OpenMode::ReadWrite, Follow::No, target), FsError::None);
    FileInfo from, got;
    ASSERT_EQ(fs.Stat(source, from), FsError::None);
    const pid_t child = fork();
    if (child == 0) {
      // As the target's owner, who may not give it to root: the bits still
      // go, the group's only to the source's group.
      if (setgroups(0, nullptr) != 0 || setresgid(65534, 65534, 65534) != 0 ||
          setresuid(65534, 65534, 65534) != 0)
        _exit(99);
      // Runs in the child's copy of the memory, so the parent's got stays unfilled. The parent
      // judges by a new status of the target instead.
      _exit(SystemFileSystem().CopyPermissions(from, target, got) == FsError::None ? 0 : 1);
    }
    int status = 0;
    // Tells a child that was killed by a signal from one that ended with a code, where 99 means
    // the privileges could not be dropped.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    FileInfo info;
    ASSERT_EQ(fs.Stat(target, info), FsError::None);
    EXPECT_EQ(info.Mode & 07777, c.Mode);
    EXPECT_EQ(info.Owner, 65534u);
    EXPECT_EQ(info.Group, 65534u);
    EXPECT_EQ(fs.Close(source), FsError::None);
    EXPECT_EQ(fs.Close(target), FsError::None);
  }
}

// Close leaves the caller's variable alone, so h still holds the old number. The second close
// gives BadHandle only because nothing was opened in between; otherwise the number could already
// belong to another file.
TEST_F(FileSystemTest, CloseReleasesTheHandle) {
  FileHandle h;
  ASSERT_EQ(fs.Open(dir, "x", OpenMode::CreateExclusive, Follow::No, h), FsError::None);
  EXPECT_EQ(fs.Close(h), FsError::None);
  EXPECT_EQ(fcntl(h, F_GETFD), -1);
  EXPECT_EQ(fs.Close(h), FsError::BadHandle);
}

// The fault decorator, around the real file system.
class FaultFileSystemTest : public FileSystemTest {
 protected:
  // The base fixture goes first, as it opens the plain handle that its own TearDown closes. fdir
  // has to be opened through the wrapper, which reports later calls under it by full path. This
  // open is recorded too, hence the Clear in tests that compare records.
  void SetUp() override {
    FileSystemTest::SetUp();
    ASSERT_EQ(faults.OpenDirectory(CurrentDirectory, tmp.path(), fdir), FsError::None);
  }
  // Undoes SetUp in reverse order. The close still passes through the wrapper, so a rule left
  // active that matches it would fail the test here.
  void TearDown() override {
    EXPECT_EQ(faults.CloseDirectory(fdir), FsError::None);
    FileSystemTest::TearDown();
  }
  // Opens a name through the wrapper. It returns a value, so it cannot use ASSERT, which needs a
  // void function; on failure the test goes on with NoHandle.
  FileHandle Open(const char* name, OpenMode mode = OpenMode::ReadWrite) {
    FileHandle h = NoHandle;
    EXPECT_EQ(faults.Open(fdir, name, mode, Follow::No, h), FsError::None);
    return h;
  }

  FaultFileSystem faults{SystemFileSystem()};
  DirHandle fdir = NoHandle;
};

// Only the second of four writes is to fail. The file then holds "134": the failing write left no
// byte and did not move the position, and the rule was used up afterwards.
TEST_F(FaultFileSystemTest, NthCallFailsOnceAndDoesNoWork) {
  FileHandle h = Open("a", OpenMode::CreateExclusive);
  faults.FailNthCall(FsCall::Write, 2, {}, FsError::NoSpace);
  EXPECT_EQ(faults.Write(h, "1", 1), FsError::None);
  EXPECT_EQ(faults.Write(h, "2", 1), FsError::NoSpace);
  EXPECT_EQ(faults.Write(h, "3", 1), FsError::None);
  EXPECT_EQ(faults.Write(h, "4", 1), FsError::None);
  EXPECT_EQ(faults.Close(h), FsError::None);
  EXPECT_EQ(Content("a"), "134");
}

// Reads of "a" are mixed in between the two reads of "source". If they counted, the rule's second
// call would be the first read of "a"; as it is, the fourth read overall fails, being the second
// on "source".
TEST_F(FaultFileSystemTest, RulesCountOnlyCallsOnTheirPath) {
  WriteFileBytes(Path("a"), "aaaa");
  WriteFileBytes(Path("source"), "ssss");
  FileHandle a = Open("a"), s = Open("source");
  faults.FailNthCall(FsCall::Read, 2, "source");
  char c;
  std::size_t got;
  EXPECT_EQ(faults.Read(s, &c, 1, got), FsError::None);
  EXPECT_EQ(faults.Read(a, &c, 1, got), FsError::None);
  EXPECT_EQ(faults.Read(a, &c, 1, got), FsError::None);
  // No error was named in the rule, so the default Io comes back, and the count is reset to 0
  // along with it.
  EXPECT_EQ(faults.Read(s, &c, 1, got), FsError::Io);
  EXPECT_EQ(got, 0u);
  EXPECT_EQ(faults.Read(s, &c, 1, got), FsError::None);
  EXPECT_EQ(faults.Close(a), FsError::None);
  EXPECT_EQ(faults.Close(s), FsError::None);
}

// Unlike a counted rule, this one stays in force: the open, the rename and the removal fail one
// after another, while a rename that does not touch the name passes.
TEST_F(FaultFileSystemTest, PathRuleFailsEveryCallUntilCleared) {
  WriteFileBytes(Path("a"), "A");
  faults.FailCallsOnPath(FsCall::Any, "VK.TMP", FsError::Access);
  FileHandle h = NoHandle;
  EXPECT_EQ(faults.Open(fdir, "VK.TMP", OpenMode::CreateExclusive, Follow::No, h), FsError::Access);
  EXPECT_EQ(h, NoHandle);
  EXPECT_FALSE(PathExists(Path("VK.TMP")));  // not created
  // Either name of a rename matches.
  EXPECT_EQ(faults.Rename(fdir, "a", fdir, "VK.TMP", RenameHow::NoReplace), FsError::Access);
  EXPECT_EQ(faults.Unlink(fdir, "VK.TMP"), FsError::Access);
  // That "a" is still there to be renamed also shows the refused rename did nothing.
  EXPECT_EQ(faults.Rename(fdir, "a", fdir, "b", RenameHow::NoReplace), FsError::None);
  // Clear lifts the rule, so the name that was refused three times can now be used.
  faults.Clear();
  EXPECT_EQ(faults.Rename(fdir, "b", fdir, "VK.TMP", RenameHow::NoReplace), FsError::None);
  EXPECT_EQ(Content("VK.TMP"), "A");
}

TEST_F(FaultFileSystemTest, ActionRunsJustBeforeTheNthCall) {
  WriteFileBytes(Path("source"), "abcdef");
  FileHandle h = Open("source");
  // The action opens the file directly and not through the wrapper, so it adds no calls of its own
  // to the count. It turns "abcdef" into "abXYef" after the first read has taken "ab".
  faults.RunBeforeNthCall(FsCall::Read, 2, "source", [&] {
    const int fd = open(Path("source").c_str(), O_WRONLY);
    ASSERT_EQ(pwrite(fd, "XY", 2, 2), 2);
    close(fd);
  });
  char buffer[2];
  std::size_t got;
  ASSERT_EQ(faults.Read(h, buffer, 2, got), FsError::None);
  EXPECT_EQ(std::string(buffer, 2), "ab");
  ASSERT_EQ(faults.Read(h, buffer, 2, got), FsError::None);
  EXPECT_EQ(std::string(buffer, 2), "XY");  // the action's bytes
  EXPECT_EQ(faults.Close(h), FsError::None);

  // An action may go through the decorator itself: here it takes the name
  // a rename is about to use.
  WriteFileBytes(Path("new"), "N");
  // The action enters the wrapper again while a Rename is under way, so a plain lock held across
  // the action would hang here. The rule matches by the rename's target name, and the Link inside
  // is another kind of call, so it does not trigger the rule again.
  faults.RunBeforeNthCall(FsCall::Rename, 1, "final", [&] {
    EXPECT_EQ(faults.Link(fdir, "source", fdir, "final"), FsError::None);
  });
  // The wrapper lets the rename through after the action; Exists is the real file system's answer
  // to the name just taken.
  EXPECT_EQ(faults.Rename(fdir, "new", fdir, "final", RenameHow::NoReplace), FsError::Exists);
  // The linked file won the name: this is the content of "source" with the earlier action's
  // change, not "N".
  EXPECT_EQ(Content("final"), "abXYef");
}

TEST_F(FaultFileSystemTest, RecordsEveryCallInOrderWithItsPaths) {
  ASSERT_EQ(mkdir(Path("sub").c_str(), 0700), 0);
  // Drops the record of the fixture's own directory open, so the list starts with this test's
  // first call.
  faults.Clear();
  DirHandle sub;
  ASSERT_EQ(faults.OpenDirectory(fdir, "sub", sub), FsError::None);
  FileHandle h;
  ASSERT_EQ(faults.Open(sub, "VK.TMP", OpenMode::CreateExclusive, Follow::No, h), FsError::None);
  ASSERT_EQ(faults.Write(h, "x", 1), FsError::None);
  ASSERT_EQ(faults.Sync(h), FsError::None);
  ASSERT_EQ(faults.Close(h), FsError::None);
  // Swapping with a missing name fails, and the call still belongs in the record: calls are listed
  // whether or not they succeed.
  ASSERT_EQ(faults.Rename(sub, "VK.TMP", fdir, "out", RenameHow::Exchange), FsError::NotFound);
  ASSERT_EQ(faults.Rename(sub, "VK.TMP", fdir, "out", RenameHow::NoReplace), FsError::None);
  ASSERT_EQ(faults.SyncDirectory(sub), FsError::None);
  // Goes by absolute path from the working directory, yet must be recorded with the same path as a
  // name given relative to fdir.
  ASSERT_EQ(faults.Unlink(CurrentDirectory, Path("out")), FsError::None);
  ASSERT_EQ(faults.CloseDirectory(sub), FsError::None);
  const std::string root = tmp.path(), tmpFile = root + "/sub/VK.TMP";
  // Calls on a handle carry the path it was opened by, and a rename carries both paths and its
  // manner. The whole list is compared, so an extra or reordered call fails as well as a missing
  // one.
  const std::vector<RecordedCall> expected = {
      {FsCall::OpenDirectory, root + "/sub"},
      {FsCall::Open, tmpFile},
      {FsCall::Write, tmpFile},
      {FsCall::Sync, tmpFile},
      {FsCall::Close, tmpFile},
      {FsCall::Rename, tmpFile, root + "/out", RenameHow::Exchange},
      {FsCall::Rename, tmpFile, root + "/out", RenameHow::NoReplace},
      {FsCall::SyncDirectory, root + "/sub"},
      {FsCall::Unlink, root + "/out"},
      {FsCall::CloseDirectory, root + "/sub"},
  };
  EXPECT_EQ(faults.Calls(), expected);
  faults.Clear();
  EXPECT_TRUE(faults.Calls().empty());
}

// Closing is the exception to a failing call doing no work. As with close on Linux, the descriptor
// is gone even when an error is reported; a caller trying again could hit a number already given
// to another file.
TEST_F(FaultFileSystemTest, InjectedCloseFailureStillReleasesTheHandle) {
  FileHandle h = Open("a", OpenMode::CreateExclusive);
  DirHandle sub;
  // Opens the directory once more under a handle of its own, so that fdir is left for TearDown to
  // close.
  ASSERT_EQ(faults.OpenDirectory(fdir, ".", sub), FsError::None);
  faults.FailNthCall(FsCall::Close, 1);
  faults.FailNthCall(FsCall::CloseDirectory, 1);
  EXPECT_EQ(faults.Close(h), FsError::Io);
  EXPECT_EQ(fcntl(h, F_GETFD), -1);
  EXPECT_EQ(faults.CloseDirectory(sub), FsError::Io);
  EXPECT_EQ(fcntl(sub, F_GETFD), -1);
}

// One close per opened directory: by its owner, who hears the error, or
// by the destructor; a moved-from one closes nothing, a failed open holds nothing.
TEST_F(FaultFileSystemTest, DirectoryClosesItselfOnceWhoeverHoldsIt) {
  ASSERT_EQ(mkdir(Path("sub").c_str(), 0700), 0);
  ASSERT_EQ(symlink("sub", Path("link").c_str()), 0);
  // The closes are counted from the record at the end, so it must start empty.
  faults.Clear();
  {
    // The first handle passes to second by the move. below fails to open through the link, then
    // holds a handle of its own until its Close. The inner scope ends before the count, so the
    // destructors have run by then.
    Directory first;
    ASSERT_EQ(first.Open(faults, fdir, "sub"), FsError::None);
    Directory second = std::move(first);
    EXPECT_FALSE(first.IsOpen());
    EXPECT_EQ(first.Handle(), NoHandle);
    // Closing an empty Directory succeeds and makes no call, which the total of closes below
    // confirms.
    EXPECT_EQ(first.Close(), FsError::None);
    Directory below;
    EXPECT_NE(below.OpenBelow(faults, fdir, "link"), FsError::None);  // never through a link
    EXPECT_FALSE(below.IsOpen());
    ASSERT_EQ(below.OpenForLookups(faults, fdir, "sub"), FsError::None);
    // The one failing close falls on below. It must forget its handle despite the error, or its
    // destructor would close the same number again.
    faults.FailNthCall(FsCall::CloseDirectory, 1);
    EXPECT_EQ(below.Close(), FsError::Io);
    EXPECT_FALSE(below.IsOpen());
    second = std::move(below);  // closes what second held; below held nothing by now
    // Gives second a new handle, which nobody closes by hand, so the last close must come from its
    // destructor.
    ASSERT_EQ(second.OpenBelow(faults, fdir, "sub"), FsError::None);
  }
  const std::string sub = tmp.path() + "/sub";
  std::size_t closes = 0;
  for (const RecordedCall& call : faults.Calls())
    if (call.Kind == FsCall::CloseDirectory) ++closes;
  // the lookups handle (failed but released), the moved one, the last one
  EXPECT_EQ(closes, 3);
  // Locals are destroyed in reverse order: below and first hold nothing and make no call, so the
  // last recorded call is second closing "sub".
  EXPECT_EQ(faults.Calls().back(), (RecordedCall{FsCall::CloseDirectory, sub}));
}

// Two threads work on files of their own but share the wrapper, its rules and its record. Lost
// counts or records would show in the two totals at the end.
TEST_F(FaultFileSystemTest, TwoThreadsAtOnceWhileRulesAreActive) {
  constexpr int Rounds = 2000;
  const std::size_t before = faults.Calls().size();
  // Matches neither file, yet keeps a rule in force for the wrapper to compare while both threads
  // call it.
  faults.FailCallsOnPath(FsCall::Any, "elsewhere");
  // The 1000th write to "two" fails. It must not be the first: at position 0 the seek back by 32
  // would fail too and count a second failure.
  faults.FailNthCall(FsCall::Write, Rounds / 2, "two");
  std::atomic<int> failures{0};
  auto work = [&](const char* name) {
    FileHandle h = Open(name, OpenMode::CreateExclusive);
    char block[64] = {};
    for (int i = 0; i < Rounds; ++i) {
      // A round writes 64 bytes, steps back 32 and reads them again, ending where the write ended.
      // In the failing round the step back and the read use bytes of the round before, so only the
      // write is counted.
      if (faults.Write(h, block, sizeof block) != FsError::None) ++failures;
      uint64_t position;
      std::size_t got;
      if (faults.Seek(h, SeekFrom::Current, -32, position) != FsError::None ||
          faults.Read(h, block, 32, got) != FsError::None)
        ++failures;
    }
    EXPECT_EQ(faults.Close(h), FsError::None);
  };
  std::thread reader(work, "one"), writer(work, "two");
  reader.join();
  writer.join();
  EXPECT_EQ(failures.load(), 1);
  // Each thread makes one open, one close and three calls a round: 2 + 3 * 2000 = 6002, together
  // 12004. The injected failure is among them.
  EXPECT_EQ(faults.Calls().size() - before, 2u * (2 + 3 * Rounds));
}

#if VK_CRASH_POINTS
TEST_F(FileSystemTest, CrashPointEndsTheProcessBeforeTheKthCall) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process reads VK_CRASH_AT anew
  // The child runs this test again from the start: the directory reaches it
  // through the environment, so both look at the same files.
  setenv("VK_TEST_CRASH_DIR", tmp.path().c_str(), 0);
  // The variable was set without overwriting, so the child keeps the value it inherited and shared
  // names the parent's directory in both processes, while tmp differs.
  const std::string shared = getenv("VK_TEST_CRASH_DIR");
  // The block runs in the child alone. If the crash point did not strike, the loop would end in
  // exit code 0 and the expectation would fail.
  EXPECT_EXIT(
      {
        rmdir(tmp.path().c_str());  // the child never returns to remove its own
        setenv("VK_CRASH_AT", "3", 1);
        FileSystem& crashing = CrashPointFileSystem(SystemFileSystem());
        for (const char* name : {"/c1", "/c2", "/c3"}) {
          FileHandle h;
          (void)crashing.Open(CurrentDirectory, shared + name, OpenMode::CreateExclusive,
                              Follow::No, h);
        }
        _exit(0);
      },
      ::testing::ExitedWithCode(CrashPointExitCode), "");
  // Must go before the test can run again in this process, as the non-overwriting setenv would
  // otherwise keep the path of a directory from an earlier run.
  unsetenv("VK_TEST_CRASH_DIR");
  // The parent looks at what the dead child left behind: the two calls before the crash point took
  // full effect.
  EXPECT_TRUE(PathExists(shared + "/c1"));
  EXPECT_TRUE(PathExists(shared + "/c2"));
  EXPECT_FALSE(PathExists(shared + "/c3"));  // the 3rd call never did its work
}
#endif

}  // namespace
