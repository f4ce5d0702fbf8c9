// On a FUSE file system that lacks RENAME_NOREPLACE (bindfs), vk moves the
// source aside with /t /d by one rename(2), never by a link and an unlink
// of its name: a file that an editor saves under the name in that moment
// stays. strace holds vk before each rename and unlink, so that the save
// lands in that moment every time.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "proofs/proof_files.h"
#include "support/run_vk.h"

namespace {

namespace fs = std::filesystem;

// A bindfs mount of a fresh directory, unmounted when the object goes.
class BindMount {
 public:
  BindMount() {
    if (geteuid() != 0) {
      why_ = "needs root (FUSE mounts)";
    } else if (RunCommand("command -v bindfs && command -v strace").exitCode != 0) {
      why_ = "needs bindfs and strace (scripts/deps.sh installs them)";
    } else if (!PathExists("/dev/fuse")) {
      why_ = "needs /dev/fuse";
    } else {
      fs::create_directory(dir_ / "back");
      fs::create_directory(dir_ / "mnt");
      const VkRun mount = RunCommand("bindfs " + dir_ / "back" + " " + dir_ / "mnt");
      mounted_ = mount.exitCode == 0;
      if (!mounted_) why_ = "bindfs failed: " + mount.output;
    }
  }
  ~BindMount() {
    if (mounted_) (void)RunCommand("umount " + dir_ / "mnt");
  }
  BindMount(const BindMount&) = delete;
  BindMount& operator=(const BindMount&) = delete;

  bool Ready() const { return mounted_; }
  const std::string& Why() const { return why_; }
  std::string Root() const { return dir_ / "mnt"; }

 private:
  TempDir dir_;
  bool mounted_ = false;
  std::string why_;
};

TEST(FuseProof, FileSavedDuringTheMoveAsideStays) {
  BindMount mount;
  if (!mount.Ready()) GTEST_SKIP() << mount.Why();
  const std::string src = mount.Root() + "/quelle", out = mount.Root() + "/ziel";
  fs::create_directory(src);
  fs::create_directory(out);
  const std::string plain = TestData(1000);
  WriteFileBytes(src + "/daten.dat", plain);
  TempDir logs;
  const std::string command =
      "strace -f -o /dev/null -e trace=renameat,unlinkat "
      "-e inject=renameat,unlinkat:delay_enter=300000 " +
      ProgramCopy() + " e /n " + PasswordOption + " /t /d" + out + "/ daten.dat > " + logs / "vk" +
      " 2>&1";
  const pid_t run = fork();
  if (run == 0) {
    if (chdir(src.c_str()) != 0) _exit(127);
    execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  ASSERT_GT(run, 0);
  // The source is being moved aside once VK.TMP shows beside it, or the
  // move is about to be: the editor saves its file under the name now.
  bool seen = false;
  for (int i = 0; i < 5000 && !seen; ++i) {
    seen = PathExists(src + "/VK.TMP") || !PathExists(src + "/daten.dat");
    if (!seen) usleep(1000);
  }
  EXPECT_TRUE(seen) << ReadFileBytes(logs / "vk");
  WriteFileBytes(src + "/neu.tmp", "gespeichert");
  ASSERT_EQ(rename((src + "/neu.tmp").c_str(), (src + "/daten.dat").c_str()), 0);
  EXPECT_GE(WaitForExit(run), 0) << ReadFileBytes(logs / "vk");
  EXPECT_EQ(ReadFileBytes(src + "/daten.dat"), "gespeichert") << ReadFileBytes(logs / "vk");
  EXPECT_TRUE(DecryptsTo(ReadFileBytes(out + "/daten.dat"), plain)) << ReadFileBytes(logs / "vk");
}

}  // namespace
