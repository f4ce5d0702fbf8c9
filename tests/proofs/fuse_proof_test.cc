// On FUSE file systems that lack RENAME_NOREPLACE. bindfs: vk moves the
// source aside with /t /d by one rename(2), never by a link and an unlink
// of its name, so a file that an editor saves under the name in that
// moment stays (strace holds vk before each rename and unlink, so that the
// save lands in that moment every time). exFAT and FAT through FUSE, which
// have no links either: a target there takes its results, and a file saved
// under a result's name meanwhile stays.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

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

// A fresh image of a FAT-like file system mounted through FUSE, unmounted
// (and its loop device let go) when the object goes.
class FuseImage {
 public:
  explicit FuseImage(const std::string& kind) {
    const bool exfat = kind == "exfat";
    const std::string tools =
        exfat ? "mkfs.exfat && command -v mount.exfat-fuse" : "mkfs.fat && command -v fusefat";
    if (geteuid() != 0) {
      why_ = "needs root (loop devices and FUSE mounts)";
    } else if (!PathExists("/dev/fuse")) {
      why_ = "needs /dev/fuse";
    } else if (RunCommand("command -v " + tools).exitCode != 0) {
      why_ = "needs " +
             std::string(exfat ? "exfatprogs and exfat-fuse" : "dosfstools and fusefat") +
             " (scripts/deps.sh installs them)";
    } else {
      Mount(exfat);
    }
  }
  ~FuseImage() {
    if (mounted_) (void)RunCommand("umount " + Root());
    if (!device_.empty()) (void)RunCommand("losetup -d " + device_);
  }
  FuseImage(const FuseImage&) = delete;
  FuseImage& operator=(const FuseImage&) = delete;

  bool Ready() const { return mounted_; }
  const std::string& Why() const { return why_; }
  std::string Root() const { return dir_ / "mnt"; }

 private:
  void Mount(bool exfat) {
    const std::string image = dir_ / "image";
    fs::create_directory(Root());
    VkRun made =
        RunCommand("truncate -s 64M " + image + " && mkfs." + (exfat ? "exfat " : "fat ") + image);
    if (made.exitCode != 0) {
      why_ = "mkfs failed: " + made.output;
      return;
    }
    std::string source = image;
    if (exfat) {  // exfat-fuse takes a block device only
      const VkRun loop = RunCommand("losetup -f --show " + image);
      if (loop.exitCode != 0) {
        why_ = "no loop device: " + loop.output;
        return;
      }
      device_ = loop.output.substr(0, loop.output.find('\n'));
      source = device_;
    }
    const VkRun mount = RunCommand(exfat ? "mount.exfat-fuse " + source + " " + Root()
                                         : "fusefat -o rw+ " + source + " " + Root());
    mounted_ = mount.exitCode == 0;
    if (!mounted_) why_ = "the mount failed: " + mount.output;
  }

  TempDir dir_;
  std::string device_;
  bool mounted_ = false;
  std::string why_;
};

struct TargetCase {
  const char* kind;  // "exfat" or "fusefat"
  bool deleteSource;
};

void PrintTo(const TargetCase& c, std::ostream* out) {
  *out << c.kind << (c.deleteSource ? " with /t" : "");
}

class FuseTarget : public ::testing::TestWithParam<TargetCase> {};

TEST_P(FuseTarget, ResultTakesItsName) {
  FuseImage image(GetParam().kind);
  if (!image.Ready()) GTEST_SKIP() << image.Why();
  TempDir src;
  const std::string plain = TestData(70000, 5);
  WriteFileBytes(src / "daten.dat", plain);
  std::vector<std::string> args = {"e", "/n", PasswordOption, "/d" + image.Root() + "/"};
  if (GetParam().deleteSource) args.insert(args.begin() + 3, "/t");
  args.push_back("daten.dat");
  const VkRun run = RunVk(args, src.path());
  EXPECT_EQ(run.exitCode, 1) << run.output;
  EXPECT_TRUE(DecryptsTo(ReadFileBytes(image.Root() + "/daten.dat"), plain)) << run.output;
  EXPECT_EQ(PathExists(src / "daten.dat"), !GetParam().deleteSource) << run.output;
  EXPECT_FALSE(PathExists(image.Root() + "/VK.TMP")) << run.output;
  // And back, from the medium onto it.
  fs::create_directory(image.Root() + "/klar");
  const VkRun back = RunVk({"d", "/n", PasswordOption, "/dklar/", "daten.dat"}, image.Root());
  EXPECT_EQ(back.exitCode, 1) << back.output;
  EXPECT_TRUE(ReadFileBytes(image.Root() + "/klar/daten.dat") == plain) << back.output;
}

const TargetCase TargetCases[] = {{"exfat", false}, {"exfat", true}, {"fusefat", false}};

std::string TargetName(const testing::TestParamInfo<TargetCase>& info) {
  return std::string(info.param.kind) + (info.param.deleteSource ? "DeletingSource" : "");
}

INSTANTIATE_TEST_SUITE_P(Media, FuseTarget, testing::ValuesIn(TargetCases), TargetName);

// vk stops before each look at a file of the target (VK_PAUSE_AT) until it
// stops in the moment between the empty file that holds the name and the
// rename over it; another program then saves its file under the name.
TEST(FuseTargetRace, FileSavedOverTheHeldNameStays) {
#if !VK_CRASH_POINTS
  GTEST_SKIP() << "vk was built without crash points (-DVK_CRASH_POINTS=ON)";
#endif
  FuseImage image("exfat");
  if (!image.Ready()) GTEST_SKIP() << image.Why();
  TempDir src, logs;
  const std::string plain = TestData(5000, 6);
  const std::string target = image.Root() + "/daten.dat";
  const std::vector<std::string> vk = {
      ProgramCopy(), "e", "/n", PasswordOption, "/t", "/d" + image.Root() + "/", "daten.dat"};
  bool raced = false;
  for (int nth = 1; nth <= 20 && !raced; ++nth) {
    WriteFileBytes(src / "daten.dat", plain);
    std::error_code ignored;
    fs::remove(target, ignored);
    const pid_t run =
        StartProgram(vk, src.path(), {"VK_PAUSE_AT=StatAt:" + std::to_string(nth)}, logs / "vk");
    int status;
    ASSERT_EQ(waitpid(run, &status, WUNTRACED), run);
    if (!WIFSTOPPED(status)) continue;  // the run had fewer looks
    raced =
        PathExists(image.Root() + "/VK.TMP") && PathExists(target) && fs::file_size(target) == 0;
    if (raced) {
      WriteFileBytes(image.Root() + "/neu.tmp", "gespeichert");
      ASSERT_EQ(rename((image.Root() + "/neu.tmp").c_str(), target.c_str()), 0);
    }
    kill(run, SIGCONT);
    EXPECT_EQ(WaitForExit(run), 1) << ReadFileBytes(logs / "vk");
  }
  ASSERT_TRUE(raced) << "vk never stopped with the name held: " << ReadFileBytes(logs / "vk");
  const std::string screen = ReadFileBytes(logs / "vk");
  EXPECT_EQ(ReadFileBytes(target), "gespeichert") << screen;
  EXPECT_EQ(ReadFileBytes(src / "daten.dat"), plain) << screen;
  EXPECT_FALSE(PathExists(image.Root() + "/VK.TMP")) << screen;
  EXPECT_NE(screen.find("Kann Temporärdatei nicht umbenennen."), std::string::npos) << screen;
}

}  // namespace
