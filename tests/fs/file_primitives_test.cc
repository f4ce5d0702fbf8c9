/*
 * Runs the file primitives against real files, links and FIFOs in a temporary directory and checks
 * both the return values and what is on disk afterwards. A primitive returns 0 for success and 1
 * for failure, except FileSeek, which returns the new position. The later tests cover the layer
 * that makes chosen calls fail, records calls or ends the process at a given call. Its rules apply
 * across handles and stay until ClearFileFaults, so the order in which a test adds rules and opens
 * files matters.
 */
#include "fs/file_primitives.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "fs/file_faults.h"
#include "support/run_vk.h"

namespace {

class FilePrimitivesTest : public ::testing::Test {
 protected:
  // The rules outlive the fixture object, so one left behind would make calls fail in the next
  // test.
  void TearDown() override { ClearFileFaults(); }
  std::string Path(const std::string& name) const { return dir / name; }
  TempDir dir;
};

TEST_F(FilePrimitivesTest, ReadsWritesAndSeeks) {
  WriteFileBytes(Path("a"), "0123456789");
  FileHandle h;
  ASSERT_EQ(FileOpen(Path("a").c_str(), FileModeReadWrite, h), 0);
  EXPECT_EQ(FileSeek(h, SeekFromEnd, 0), 10u);
  EXPECT_EQ(FileSeek(h, SeekFromStart, 0), 0u);
  // Zero filling ends the string after the four bytes that are read.
  char buffer[16] = {};
  EXPECT_EQ(FileRead(h, buffer, 4), 0);
  EXPECT_EQ(std::string(buffer), "0123");
  // The read left the position at 4, so two further is 6. The write then replaces "67" and stops
  // at 8, where only "89" remains for the read of eight bytes.
  EXPECT_EQ(FileSeek(h, SeekFromCurrent, 2), 6u);
  EXPECT_EQ(FileWrite(h, "xy", 2), 0);
  // More than remains: failure, with the bytes that were there in the buffer.
  EXPECT_EQ(FileRead(h, buffer, 8), 1);
  EXPECT_EQ(std::string(buffer, 2), "89");
  EXPECT_EQ(FileClose(h), 0);
  EXPECT_EQ(ReadFileBytes(Path("a")), "012345xy89");
}

TEST_F(FilePrimitivesTest, OpenFailuresLeaveNoHandle) {
  // Starts with a value that looks like a handle, so the -1 below must have been stored by the
  // failed open.
  FileHandle h = 5;
  EXPECT_EQ(FileOpen(Path("missing").c_str(), FileModeRead, h), 1);
  EXPECT_EQ(h, -1);
  EXPECT_EQ(FileOpen(Path("missing").c_str(), FileModeReadWrite, h), 1);
}

// An ordinary open of a FIFO for reading waits for a writer. The open may either fail or succeed
// here; what counts is that no call hangs.
TEST_F(FilePrimitivesTest, FifoFailsInsteadOfWaiting) {
  ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0600), 0);
  FileHandle h;
  char c;
  if (FileOpen(Path("fifo").c_str(), FileModeRead, h) == 0) {
    EXPECT_EQ(FileRead(h, &c, 1), 1);  // no writer: nothing to read, at once
    FileClose(h);
  }
  // On Linux a FIFO opened for reading and writing counts as its own writer, so a blocking read
  // would wait for data instead of seeing the end.
  if (FileOpen(Path("fifo").c_str(), FileModeReadWrite, h) == 0) {
    EXPECT_EQ(FileRead(h, &c, 1), 1);
    FileClose(h);
  }
}

TEST_F(FilePrimitivesTest, SeekReportsLengthsPast32Bits) {
  const int fd = open(Path("big").c_str(), O_CREAT | O_WRONLY, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(ftruncate(fd, 0x100000005LL), 0);  // sparse: takes no disk space
  close(fd);
  FileHandle h;
  ASSERT_EQ(FileOpen(Path("big").c_str(), FileModeRead, h), 0);
  // The length is 2^32 + 5, so a result cut to 32 bits would come out as 5.
  EXPECT_EQ(FileSeek(h, SeekFromEnd, 0), 0x100000005ULL);
  EXPECT_EQ(FileClose(h), 0);
}

TEST_F(FilePrimitivesTest, CreateIsExclusivePrivateAndNeverFollowsLinks) {
  FileHandle h;
  ASSERT_EQ(FileOpen(Path("new").c_str(), FileModeCreate, h), 0);
  EXPECT_EQ(FileWrite(h, "abc", 3), 0);
  EXPECT_EQ(FileClose(h), 0);
  struct stat status;
  ASSERT_EQ(stat(Path("new").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600u);
  // An existing file is neither opened nor truncated.
  EXPECT_EQ(FileOpen(Path("new").c_str(), FileModeCreate, h), 1);
  EXPECT_EQ(ReadFileBytes(Path("new")), "abc");
  // Nor is a dangling symbolic link followed to create its target.
  ASSERT_EQ(symlink(Path("target").c_str(), Path("link").c_str()), 0);
  EXPECT_EQ(FileOpen(Path("link").c_str(), FileModeCreate, h), 1);
  EXPECT_FALSE(PathExists(Path("target")));
}

TEST_F(FilePrimitivesTest, ReadWriteNeverFollowsLinks) {
  WriteFileBytes(Path("data"), "keep");
  ASSERT_EQ(symlink(Path("data").c_str(), Path("link").c_str()), 0);
  FileHandle h;
  EXPECT_EQ(FileOpen(Path("link").c_str(), FileModeReadWrite, h), 1);
  // Reading through a link is allowed; only the modes that could change the target refuse it.
  ASSERT_EQ(FileOpen(Path("link").c_str(), FileModeRead, h), 0);
  EXPECT_EQ(FileClose(h), 0);
}

TEST_F(FilePrimitivesTest, ReplaceEmptiesOnlyWritableRegularFiles) {
  WriteFileBytes(Path("old"), "old contents");
  FileHandle h;
  ASSERT_EQ(FileOpen(Path("old").c_str(), FileModeReplace, h), 0);
  // Three bytes over twelve: without truncation the tail of "old contents" would still follow.
  EXPECT_EQ(FileWrite(h, "new", 3), 0);
  EXPECT_EQ(FileClose(h), 0);
  EXPECT_EQ(ReadFileBytes(Path("old")), "new");

  ASSERT_EQ(FileOpen(Path("fresh").c_str(), FileModeReplace, h), 0);
  EXPECT_EQ(FileClose(h), 0);
  EXPECT_TRUE(PathExists(Path("fresh")));

  WriteFileBytes(Path("readonly"), "stays");
  // Root may write in spite of mode 0444, so the refusal cannot rest on the system's permission
  // check alone.
  ASSERT_EQ(chmod(Path("readonly").c_str(), 0444), 0);
  EXPECT_EQ(FileOpen(Path("readonly").c_str(), FileModeReplace, h), 1);  // also as root
  EXPECT_EQ(ReadFileBytes(Path("readonly")), "stays");

  ASSERT_EQ(symlink(Path("old").c_str(), Path("link").c_str()), 0);
  EXPECT_EQ(FileOpen(Path("link").c_str(), FileModeReplace, h), 1);
  ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0600), 0);
  EXPECT_EQ(FileOpen(Path("fifo").c_str(), FileModeReplace, h), 1);  // at once, no reader needed
  // The link pointed at this file, so its contents show that the refused open did not empty it
  // first.
  EXPECT_EQ(ReadFileBytes(Path("old")), "new");
}

// The plain POSIX rename silently replaces an existing target, so FileRename has to refuse that
// case itself.
TEST_F(FilePrimitivesTest, RenameNeverReplaces) {
  WriteFileBytes(Path("a"), "A");
  WriteFileBytes(Path("b"), "B");
  EXPECT_EQ(FileRename(Path("a").c_str(), Path("b").c_str()), 1);
  EXPECT_EQ(ReadFileBytes(Path("a")), "A");
  EXPECT_EQ(ReadFileBytes(Path("b")), "B");
  EXPECT_EQ(FileRename(Path("a").c_str(), Path("c").c_str()), 0);
  EXPECT_FALSE(PathExists(Path("a")));
  EXPECT_EQ(ReadFileBytes(Path("c")), "A");
  EXPECT_EQ(FileDelete(Path("c").c_str()), 0);
  EXPECT_FALSE(PathExists(Path("c")));
  EXPECT_EQ(FileDelete(Path("c").c_str()), 1);
}

TEST_F(FilePrimitivesTest, CopiesTimesToTheNanosecondAndPermissions) {
  WriteFileBytes(Path("src"), "s");
  WriteFileBytes(Path("dst"), "d");
  // utimensat takes the access time first and the modification time second. The two differ in
  // seconds and nanoseconds, so a swapped or rounded copy shows.
  const timespec times[2] = {{1000000000, 123456789}, {1234567890, 987654321}};
  ASSERT_EQ(utimensat(AT_FDCWD, Path("src").c_str(), times, 0), 0);
  ASSERT_EQ(chmod(Path("src").c_str(), 0640), 0);
  FileHandle source, target;
  ASSERT_EQ(FileOpen(Path("src").c_str(), FileModeRead, source), 0);
  ASSERT_EQ(FileOpen(Path("dst").c_str(), FileModeReadWrite, target), 0);
  EXPECT_EQ(FileCopyDateTime(source, target), 0);
  EXPECT_EQ(FileCopyPermissions(source, target), 0);
  EXPECT_EQ(FileSync(target), 0);
  EXPECT_EQ(FileClose(source), 0);
  EXPECT_EQ(FileClose(target), 0);
  EXPECT_EQ(FileSyncDirectoryOf(Path("dst").c_str()), 0);
  struct stat status;
  ASSERT_EQ(stat(Path("dst").c_str(), &status), 0);
  EXPECT_EQ(status.st_mtim.tv_sec, 1234567890);
  EXPECT_EQ(status.st_mtim.tv_nsec, 987654321);
  EXPECT_EQ(status.st_atim.tv_sec, 1000000000);
  EXPECT_EQ(status.st_atim.tv_nsec, 123456789);
  // The mask 07777 also takes in the set-id and sticky bits, which must stay clear.
  EXPECT_EQ(status.st_mode & 07777, 0640u);
}

TEST_F(FilePrimitivesTest, SyncDirectoryOfAPlainNameUsesTheCurrentDirectory) {
  // The file need not exist, since only its directory is flushed; with no slash in the name that
  // is the current one.
  EXPECT_EQ(FileSyncDirectoryOf("no-slash-here"), 0);
  EXPECT_EQ(FileSyncDirectoryOf(Path("missing-dir/x").c_str()), 1);
}

// The seam: n-th call rules count from when they are added, path rules
// match handles by the path they were opened with.
TEST_F(FilePrimitivesTest, NthCallOfAKindFailsOnce) {
  WriteFileBytes(Path("a"), "abcdef");
  FileHandle h;
  ASSERT_EQ(FileOpen(Path("a").c_str(), FileModeRead, h), 0);
  // Only reads count, and only from here on: the first succeeds, the second fails and uses up the
  // rule, and the third succeeds again.
  FailNthCall(CallRead, 2);
  char c;
  EXPECT_EQ(FileRead(h, &c, 1), 0);
  EXPECT_EQ(FileRead(h, &c, 1), 1);
  EXPECT_EQ(FileRead(h, &c, 1), 0);
  EXPECT_EQ(c, 'b');  // the failed call read nothing
  EXPECT_EQ(FileClose(h), 0);
}

TEST_F(FilePrimitivesTest, PathRulesMatchHandlesAndRenameTargets) {
  WriteFileBytes(Path("VK.TMP"), "t");
  WriteFileBytes(Path("other"), "o");
  FailCallsOnPath(AnyPrimitive, "VK.TMP");
  FileHandle h;
  EXPECT_EQ(FileOpen(Path("VK.TMP").c_str(), FileModeRead, h), 1);
  // The rule matches part of a path, so VK.TMP also covers VK.TMP2, and a rename is checked by its
  // target as well as its source.
  EXPECT_EQ(FileRename(Path("other").c_str(), Path("VK.TMP2").c_str()), 1);
  ClearFileFaults();
  FailCallsOnPath(CallWrite, "other");
  ASSERT_EQ(FileOpen(Path("other").c_str(), FileModeReadWrite, h), 0);
  // A path rule is not used up by the first hit, so both writes fail, while the open and the close
  // are of other kinds and pass.
  EXPECT_EQ(FileWrite(h, "x", 1), 1);
  EXPECT_EQ(FileWrite(h, "x", 1), 1);
  EXPECT_EQ(FileClose(h), 0);
  EXPECT_EQ(ReadFileBytes(Path("other")), "o");
}

TEST_F(FilePrimitivesTest, InjectedCloseFailureStillReleasesTheHandle) {
  WriteFileBytes(Path("a"), "a");
  FileHandle h;
  ASSERT_EQ(FileOpen(Path("a").c_str(), FileModeRead, h), 0);
  FailNthCall(CallClose, 1);
  EXPECT_EQ(FileClose(h), 1);
  // F_GETFD fails on a descriptor that is not open. Without the release, each injected close
  // failure would leak one.
  EXPECT_EQ(fcntl(h, F_GETFD), -1);
}

TEST_F(FilePrimitivesTest, RecordsEveryCallInOrder) {
  StartRecordingFileCalls();
  FileHandle h;
  ASSERT_EQ(FileOpen(Path("t").c_str(), FileModeCreate, h), 0);
  FileWrite(h, "x", 1);
  FileSync(h);
  FileClose(h);
  FileRename(Path("t").c_str(), Path("u").c_str());
  FileDelete(Path("u").c_str());
  // Calls on a handle are recorded under the path it was opened with. The second path is filled
  // only for a rename.
  const std::vector<FileCall> expected = {
      {CallOpen, Path("t"), ""},  {CallWrite, Path("t"), ""},         {CallSync, Path("t"), ""},
      {CallClose, Path("t"), ""}, {CallRename, Path("t"), Path("u")}, {CallDelete, Path("u"), ""},
  };
  EXPECT_EQ(RecordedFileCalls(), expected);
  // Clearing the rules also drops the recording, so the list has to be compared first.
  ClearFileFaults();
  EXPECT_TRUE(RecordedFileCalls().empty());
}

#if VK_CRASH_POINTS
TEST_F(FilePrimitivesTest, CrashPointEndsTheProcessBeforeTheKthCall) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process reads VK_CRASH_AT anew
  // The child runs this test again from the start: the directory reaches it
  // through the environment, so both look at the same file.
  setenv("VK_TEST_CRASH_DIR", dir.path().c_str(), 0);
  const std::string path = std::string(getenv("VK_TEST_CRASH_DIR")) + "/a";
  // The create is call 1 and the write call 2, so with VK_CRASH_AT at 2 the process ends between
  // them. If it did not, the child would reach _exit(0) and the exit code would not match.
  EXPECT_EXIT(
      {
        // The child's own fixture directory goes now: the child never
        // returns to remove it.
        rmdir(dir.path().c_str());
        setenv("VK_CRASH_AT", "2", 1);
        FileHandle h;
        FileOpen(path.c_str(), FileModeCreate, h);
        FileWrite(h, "x", 1);  // never done
        _exit(0);
      },
      ::testing::ExitedWithCode(CrashExitCode), "");
  // Without this, a repeated run in the same process would keep the old directory, because setenv
  // above does not overwrite.
  unsetenv("VK_TEST_CRASH_DIR");
  EXPECT_TRUE(PathExists(path));
  // The file exists but is empty: the call before the crash point took effect and the one at it
  // did not.
  EXPECT_EQ(ReadFileBytes(path), "");
}
#endif

}  // namespace
