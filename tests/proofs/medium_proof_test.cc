// vk on the file systems its files live on besides ext4 and XFS, each
// mounted for the test: NTFS through ntfs-3g and FAT through fusefat (both
// FUSE, from image files), overlayfs over a lower directory, bindfs. Each
// run keeps its promise there or says why not.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "fs/directory.h"
#include "fs/file_system.h"
#include "proofs/proof_files.h"
#include "support/run_vk.h"

namespace {

namespace fs = std::filesystem;

// A file system of one kind mounted at Root(), unmounted when the object
// goes: "ntfs-3g", "fusefat" or "bindfs" (FUSE), or "overlay", whose lower
// directory is Lower().
class Mounted {
 public:
  explicit Mounted(const std::string& kind) : kind_(kind) {
    if (geteuid() != 0) {
      why_ = "needs root (mounts)";
      return;
    }
    if (kind != "overlay" && !PathExists("/dev/fuse")) {
      why_ = "needs /dev/fuse";
      return;
    }
    fs::create_directory(Root());
    const std::string image = dir_ / "image", back = Lower();
    std::string make;
    if (kind == "ntfs-3g") {
      make = "truncate -s 64M " + image + " && mkntfs -F -f -q " + image +
             " >/dev/null 2>&1 && ntfs-3g " + image + " " + Root();
    } else if (kind == "fusefat") {
      make = "truncate -s 64M " + image + " && mkfs.fat " + image + " && fusefat -o rw+ " + image +
             " " + Root();
    } else if (kind == "bindfs") {
      make = "mkdir " + back + " && bindfs " + back + " " + Root();
    } else {
      make = "mkdir " + back + " " + dir_ / "upper" + " " + dir_ / "work" +
             " && mount -t overlay overlay -o lowerdir=" + back + ",upperdir=" + dir_ / "upper" +
             ",workdir=" + dir_ / "work" + " " + Root();
    }
    const VkRun mount = RunCommand(make);
    mounted_ = mount.exitCode == 0;
    if (!mounted_) why_ = kind + " cannot be mounted here (scripts/deps.sh): " + mount.output;
  }
  ~Mounted() {
    if (mounted_) (void)RunCommand("umount " + Root() + " || umount -l " + Root());
  }
  Mounted(const Mounted&) = delete;
  Mounted& operator=(const Mounted&) = delete;

  bool Ready() const { return mounted_; }
  const std::string& Why() const { return why_; }
  std::string Root() const { return dir_ / "mnt"; }
  // bindfs: the directory beneath the mount; overlay: the lower layer.
  std::string Lower() const { return dir_ / "lower"; }
  // The image file of ntfs-3g and fusefat, as their process last wrote it.
  std::string Image() const { return ReadFileBytes(dir_ / "image"); }

 private:
  TempDir dir_;
  std::string kind_, why_;
  bool mounted_ = false;
};

// Lines that are easy to find on a disk image.
std::string Secret() {
  std::string text;
  for (int i = 0; i < 5000; ++i) text += "GEHEIMER-KLARTEXT-" + std::to_string(i) + "\n";
  return text;
}

// Written an hour ago, as a file that has lain on the stick a while.
void WriteOld(const std::string& path, const std::string& bytes) {
  WriteFileBytes(path, bytes);
  const timespec hourAgo[2] = {{time(nullptr) - 3600, 0}, {time(nullptr) - 3600, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), hourAgo, 0), 0);
}

VkRun Encrypt(const std::string& dir, const std::vector<std::string>& options) {
  std::vector<std::string> args = {"e", "/n", PasswordOption};
  args.insert(args.end(), options.begin(), options.end());
  args.push_back("daten.txt");
  return RunVk(args, dir);
}

// Each mount is told by its kind, as the batch run asks for a directory.
TEST(MediumProof, EachMountIsToldByItsKind) {
  struct Case {
    const char* kind;
    Medium medium;
  };
  for (const Case c : {Case{"ntfs-3g", Medium::Fuse}, Case{"fusefat", Medium::FuseFat},
                       Case{"bindfs", Medium::Fuse}, Case{"overlay", Medium::Overlay}}) {
    SCOPED_TRACE(c.kind);
    Mounted mount(c.kind);
    if (!mount.Ready()) {
      std::cout << "not mounted: " << mount.Why() << "\n";
      continue;
    }
    Directory dir;
    ASSERT_EQ(dir.Open(SystemFileSystem(), CurrentDirectory, mount.Root()), FsError::None);
    EXPECT_EQ(SystemFileSystem().MediumOf(dir.Handle()), c.medium);
    EXPECT_EQ(dir.Close(), FsError::None);
  }
  TempDir local;  // the tests' own directory: on this machine's disk or memory
  Directory dir;
  ASSERT_EQ(dir.Open(SystemFileSystem(), CurrentDirectory, local.path()), FsError::None);
  EXPECT_EQ(SystemFileSystem().MediumOf(dir.Handle()), Medium::Local);
  EXPECT_EQ(dir.Close(), FsError::None);
}

// ntfs-3g keeps the replaced file as .fuse_hidden… while vk holds it: in
// place the run succeeds, and with /o no line of the plaintext is left in
// the image.
TEST(MediumProof, NtfsThroughFuseReplacesAndWipes) {
  Mounted ntfs("ntfs-3g");
  if (!ntfs.Ready()) GTEST_SKIP() << ntfs.Why();
  const std::string file = ntfs.Root() + "/daten.txt", secret = Secret();
  for (const bool wipe : {false, true}) {
    SCOPED_TRACE(wipe ? "/o" : "in place");
    WriteOld(file, secret);
    const VkRun run =
        Encrypt(ntfs.Root(), wipe ? std::vector<std::string>{"/o"} : std::vector<std::string>{});
    EXPECT_EQ(run.exitCode, 1) << run.output;
    EXPECT_NE(run.output.find("davon 1 erfolgreich"), std::string::npos) << run.output;
    EXPECT_TRUE(DecryptsTo(ReadFileBytes(file), secret)) << run.output;
    if (wipe) {
      EXPECT_EQ(ntfs.Image().find("GEHEIMER-KLARTEXT-"), std::string::npos);
    }
    EXPECT_TRUE(fs::remove(file));
  }
}

// fusefat gives the replaced file's hidden name a new entry with the
// rename's time: in place the run succeeds. A write through the handle of
// the file renamed away would land in the result's entry: /o refuses.
TEST(MediumProof, FusefatReplacesButRefusesTheWipe) {
  Mounted fat("fusefat");
  if (!fat.Ready()) GTEST_SKIP() << fat.Why();
  const std::string file = fat.Root() + "/daten.txt", secret = Secret();
  WriteOld(file, secret);
  VkRun run = Encrypt(fat.Root(), {});
  EXPECT_NE(run.output.find("davon 1 erfolgreich"), std::string::npos) << run.output;
  EXPECT_TRUE(DecryptsTo(ReadFileBytes(file), secret)) << run.output;

  ASSERT_TRUE(fs::remove(file));  // fusefat's O_TRUNC leaves the old length
  WriteOld(file, secret);
  run = Encrypt(fat.Root(), {"/o"});
  EXPECT_NE(run.output.find("/o wirkt hier nicht - Datei bleibt unverändert."), std::string::npos)
      << run.output;
  EXPECT_TRUE(ReadFileBytes(file) == secret);
  EXPECT_FALSE(PathExists(fat.Root() + "/VK.TMP"));
}

// On overlayfs a write reaches only the upper layer's copy: /o refuses a
// file of the lower layer, which keeps its plaintext, instead of reporting
// a wipe; without /o the result replaces it as seen through the mount.
TEST(MediumProof, OverlayRefusesTheWipe) {
  Mounted overlay("overlay");
  if (!overlay.Ready()) GTEST_SKIP() << overlay.Why();
  const std::string secret = Secret();
  WriteFileBytes(overlay.Lower() + "/daten.txt", secret);
  VkRun run = Encrypt(overlay.Root(), {"/o"});
  EXPECT_NE(run.output.find("/o wirkt hier nicht - Datei bleibt unverändert."), std::string::npos)
      << run.output;
  EXPECT_TRUE(ReadFileBytes(overlay.Root() + "/daten.txt") == secret);
  run = Encrypt(overlay.Root(), {});
  EXPECT_NE(run.output.find("davon 1 erfolgreich"), std::string::npos) << run.output;
  EXPECT_TRUE(DecryptsTo(ReadFileBytes(overlay.Root() + "/daten.txt"), secret));
}

// FUSE keeps an open file's attributes for a while (bindfs: a second): a
// write made beneath the mount just before the last look is seen there, so
// the source stays with it, instead of the rename losing it.
TEST(MediumProof, LastLookOnFuseSeesAWriteBeneath) {
#if !VK_CRASH_POINTS
  GTEST_SKIP() << "vk was built without crash points (-DVK_CRASH_POINTS=ON)";
#endif
  Mounted bind("bindfs");
  if (!bind.Ready()) GTEST_SKIP() << bind.Why();
  const std::string plain = TestData(5000);
  WriteOld(bind.Root() + "/daten.txt", plain);
  TempDir logs;
  // Stopped at VK.TMP's flush, which comes after the look at the body's
  // end and before the last one.
  const pid_t run = StartProgram({ProgramCopy(), "e", "/n", PasswordOption, "daten.txt"},
                                 bind.Root(), {"VK_PAUSE_AT=Sync:1"}, logs / "vk");
  int status;
  ASSERT_EQ(waitpid(run, &status, WUNTRACED), run);
  ASSERT_TRUE(WIFSTOPPED(status)) << ReadFileBytes(logs / "vk");
  WriteFileBytes(bind.Lower() + "/daten.txt", plain + "mehr");
  kill(run, SIGCONT);
  EXPECT_EQ(WaitForExit(run), 1);
  const std::string line = LineOf(ReadFileBytes(logs / "vk"), "daten.txt");
  EXPECT_NE(line.find("I/O FEHLER AUFGETRETEN."), std::string::npos) << line;
  EXPECT_TRUE(ReadFileBytes(bind.Root() + "/daten.txt") == plain + "mehr") << line;
}

}  // namespace
