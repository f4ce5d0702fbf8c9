// A sync that the disk refuses is no success: vk, built with crash points,
// stops itself just before a directory sync (VK_PAUSE_AT), the ext4 it
// writes to is shut down there (every later sync gives EIO, as a failing
// disk does), and vk goes on. With /t the source stays; in place the
// directory that could not be synced is named, and the run ends as one
// with a failed file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "proofs/proof_files.h"
#include "support/loop_image.h"
#include "support/run_vk.h"

#ifndef FS_IOC_SHUTDOWN
#define FS_IOC_SHUTDOWN _IOR('X', 125, uint32_t)
#endif

namespace {

namespace fs = std::filesystem;

const std::string Name = "daten.dat";
const std::string Plain = TestData(WorkBufferBytes + 5, 9);

// Shuts the file system at dir down without writing out its log.
bool ShutDown(const std::string& dir) {
  const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  uint32_t flag = 2;  // no log flush
  const bool done = fd >= 0 && ioctl(fd, FS_IOC_SHUTDOWN, &flag) == 0;
  if (fd >= 0) close(fd);
  return done;
}

// Runs vk in workDir until it stops before the first directory sync, shuts
// the image down, lets vk go on; its output, and its exit code in exit.
std::string RunWithShutdown(const std::vector<std::string>& options, const std::string& workDir,
                            const std::string& root, int& exit) {
  std::vector<std::string> vk = {ProgramCopy(), "e", "/n", "--unix-exit", PasswordOption};
  vk.insert(vk.end(), options.begin(), options.end());
  vk.push_back(Name);
  TempDir logs;
  const pid_t run = StartProgram(vk, workDir, {"VK_PAUSE_AT=SyncDirectory:1"}, logs / "vk");
  int status;
  EXPECT_EQ(waitpid(run, &status, WUNTRACED), run);
  EXPECT_TRUE(WIFSTOPPED(status)) << ReadFileBytes(logs / "vk");
  EXPECT_TRUE(ShutDown(root));
  kill(run, SIGCONT);
  exit = WaitForExit(run);
  return ReadFileBytes(logs / "vk");
}

TEST(FailedSyncProof, TargetDirectoryOnAFailingDiskKeepsTheSource) {
#if !VK_CRASH_POINTS
  GTEST_SKIP() << "vk was built without crash points (-DVK_CRASH_POINTS=ON)";
#endif
  LoopImage image("ext4");
  if (!image.Ready()) GTEST_SKIP() << image.Why();
  TempDir source;
  WriteFileBytes(source / Name, Plain);
  int exit = -1;
  const std::string output =
      RunWithShutdown({"/t", "/d" + image.Root() + "/"}, source.path(), image.Root(), exit);
  EXPECT_EQ(exit, 1) << output;  // --unix-exit: a file failed
  EXPECT_TRUE(ReadFileBytes(source / Name) == Plain) << output;
  EXPECT_NE(output.find("Verzeichnis auf die Platte sichern: Datenträgerfehler."),
            std::string::npos)
      << output;
  EXPECT_NE(output.find("Originaldatei bleibt unverändert."), std::string::npos) << output;
}

TEST(FailedSyncProof, LastDirectorySyncThatFailsIsNamed) {
#if !VK_CRASH_POINTS
  GTEST_SKIP() << "vk was built without crash points (-DVK_CRASH_POINTS=ON)";
#endif
  LoopImage image("ext4");
  if (!image.Ready()) GTEST_SKIP() << image.Why();
  WriteFileBytes(image.Root() + "/" + Name, Plain);
  ASSERT_EQ(RunCommand("sync -f " + image.Root()).exitCode, 0);  // only vk's steps can be lost
  int exit = -1;
  const std::string output = RunWithShutdown({}, image.Root(), image.Root(), exit);
  EXPECT_EQ(exit, 1) << output;
  EXPECT_NE(output.find("■ Verzeichnis './' nicht auf die Platte gesichert: Datenträgerfehler."),
            std::string::npos)
      << output;
  // What the log held before the cut: the source or the complete result.
  ASSERT_TRUE(image.Remount());
  const std::string now = ReadFileBytes(image.Root() + "/" + Name);
  EXPECT_TRUE(now == Plain || DecryptsTo(now, Plain));
}

}  // namespace
