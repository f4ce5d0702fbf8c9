// A disk that fills up while a file is being written: that file fails on
// its own line, which says the disk is full, and stays as it was, and the
// run goes on with the next.
#include <errno.h>
#include <gtest/gtest.h>
#include <string.h>
#include <sys/mount.h>

#include <string>

#include "proofs/proof_files.h"
#include "support/run_vk.h"

namespace {

// A file system of 1 MiB at path for the life of the object, where the
// system lets this process mount one.
class SmallDisk {
 public:
  explicit SmallDisk(const std::string& path) : path_(path) {
    if (mount("tmpfs", path.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=1m") != 0) {
      error_ = strerror(errno);
    }
  }
  ~SmallDisk() {
    if (error_.empty()) umount2(path_.c_str(), MNT_DETACH);
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;
  const std::string& error() const { return error_; }  // empty once mounted

 private:
  std::string path_;
  std::string error_;
};

TEST(FullDiskProof, FileLargerThanTheFreeSpaceFailsAndTheNextIsDone) {
  const std::string big = TestData(700 * 1024, 1), small = TestData(1000, 2);
  for (const bool encrypting : {true, false}) {
    SCOPED_TRACE(encrypting ? "encrypting" : "decrypting");
    TempDir files, mountPoint;
    WriteFileBytes(files / "gross.dat", big);
    WriteFileBytes(files / "klein.dat", small);
    if (!encrypting) {
      RunVk({"e", "/n", PasswordOption, "gross.dat", "klein.dat"}, files.path());
    }
    const SmallDisk disk(mountPoint.path());
    if (!disk.error().empty()) GTEST_SKIP() << "no tmpfs may be mounted here: " << disk.error();
    const std::string gross = ReadFileBytes(files / "gross.dat");
    WriteFileBytes(mountPoint / "gross.dat", gross);
    WriteFileBytes(mountPoint / "klein.dat", ReadFileBytes(files / "klein.dat"));

    const VkRun run =
        RunVk({encrypting ? "e" : "d", "/n", PasswordOption, "gross.dat", "klein.dat"},
              mountPoint.path());
    EXPECT_EQ(run.exitCode, 1) << run.output;
    EXPECT_NE(LineOf(run.output, "gross.dat").find("Datenträger voll"), std::string::npos)
        << run.output;
    EXPECT_TRUE(ReadFileBytes(mountPoint / "gross.dat") == gross) << "the source changed";
    EXPECT_FALSE(PathExists(mountPoint / "VK.TMP"));
    const std::string klein = ReadFileBytes(mountPoint / "klein.dat");
    EXPECT_TRUE(encrypting ? DecryptsTo(klein, small) : klein == small) << run.output;
  }
}

}  // namespace
