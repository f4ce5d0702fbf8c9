// FAT as the kernel mounts it (vfat), where this host's kernel may have
// none: a user-mode Linux boots with the host's files as its root, mounts
// a FAT image, and runs vk there. The image's attributes are set and read
// from the host with mtools, before the boot and after it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "proofs/proof_files.h"
#include "support/run_vk.h"
#include "support/uml_machine.h"

namespace {

const std::vector<std::string> FatModules = {"kernel/fs/fat/vfat.ko", "kernel/fs/nls/nls_cp437.ko",
                                             "kernel/fs/nls/nls_iso8859-1.ko"};

// The attribute letters mattrib shows for a file of the image ("A", "AH", ...).
std::string Attributes(const std::string& image, const std::string& file) {
  const VkRun shown = RunCommand("MTOOLS_SKIP_CHECK=1 mattrib -i " + image + " ::/" + file);
  const std::size_t end = shown.output.find("::/");
  std::string letters;
  for (std::size_t i = 0; i < end && i < shown.output.size(); ++i)
    if (shown.output[i] != ' ') letters += shown.output[i];
  return letters;
}

std::string FileOf(const std::string& image, const std::string& file, const TempDir& dir) {
  const std::string copy = dir / "aus.bin";
  (void)RunCommand("rm -f " + copy + " && MTOOLS_SKIP_CHECK=1 mcopy -i " + image + " ::/" + file +
                   " " + copy);
  return ReadFileBytes(copy);
}

// What vk does on the mounted image, each run's screen after a header line.
const char Runs[] =
    "cd $D/mnt\n"
    "echo '== alle'; $VK e /n $PW '*.txt'\n"
    "echo '== versteckt'; $VK e /n $PW h.txt\n"
    "cd d2 && echo '== vk.tmp'; $VK e /n $PW b.txt; cd ..\n"
    "mount -o remount,ro $D/mnt\n"
    "cd ro && echo '== nur lesen'; $VK e /n $PW r.txt\n"
    "echo '== fertig'\n";

TEST(VfatProof, HiddenAndSystemFilesStayAndResultsGetTheArchiveBit) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root";
  if (const std::string why = UmlUnavailable(); !why.empty()) GTEST_SKIP() << why;
  const std::string modules = UmlModules(FatModules);
  if (RunCommand("command -v mkfs.fat && command -v mattrib").exitCode != 0 || modules.empty())
    GTEST_SKIP() << "needs user-mode Linux's vfat, dosfstools and mtools (scripts/deps.sh installs "
                    "them)";
  TempDir dir;
  const std::string image = dir / "fat.img", d = dir.path();
  const std::string plain = "Lieber Hans, dies ist ein Brief.\n";
  for (const char* name : {"a.txt", "h.txt", "s.txt", "b.txt", "r.txt", "vk.tmp"})
    WriteFileBytes(dir / name, std::string(name) == "a.txt" ? plain : name);
  const std::string mtools = "MTOOLS_SKIP_CHECK=1 ";
  const VkRun made = RunCommand(
      "cd " + d + " && truncate -s 32M fat.img && mkfs.fat fat.img && " + mtools +
      "mcopy -i fat.img a.txt h.txt s.txt ::/ && " + mtools + "mmd -i fat.img ::/d2 ::/ro && " +
      mtools + "mcopy -i fat.img vk.tmp b.txt ::/d2/ && " + mtools +
      "mcopy -i fat.img r.txt ::/ro/ && " + mtools + "mattrib -i fat.img +h ::/h.txt && " + mtools +
      "mattrib -i fat.img +s ::/s.txt && " + mtools + "mattrib -i fat.img -a ::/a.txt");
  ASSERT_EQ(made.exitCode, 0) << made.output;
  WriteFileBytes(dir / "init",
                 "#!/bin/sh\n"
                 "PATH=/usr/sbin:/usr/bin:/sbin:/bin\n"
                 "D=" +
                     d + "\nVK=" + ProgramCopy() + "\nPW=" + PasswordOption + "\n" +
                     "export HOME=$D XDG_CONFIG_HOME=$D\n"
                     "mount -t proc proc /proc\n"
                     "for m in " +
                     modules +
                     "; do insmod $m; done\n"
                     "mkdir $D/mnt && mount -t vfat /dev/ubda $D/mnt && {\n" +
                     Runs + "} > $D/log 2>&1\n" +
                     "umount $D/mnt\n"
                     "halt -f -p\n");
  ASSERT_EQ(chmod((dir / "init").c_str(), 0755), 0);
  const VkRun boot = RunUml(UmlArguments(256, true, d + "/init", image), 120);
  const std::string log = ReadFileBytes(dir / "log");
  if (log.find("== fertig") == std::string::npos)
    GTEST_SKIP() << "user-mode Linux did not run here: " << boot.output.substr(0, 2000);

  // Found: a.txt alone; the hidden and the system file named, untouched.
  const std::string all = log.substr(0, log.find("== versteckt"));
  EXPECT_NE(all.find("■ 1 Dateien gefunden.\n"), std::string::npos) << all;
  EXPECT_NE(all.find("■ versteckt oder System, übergangen: h.txt\n"
                     "■ versteckt oder System, übergangen: s.txt\n"),
            std::string::npos)
      << all;
  EXPECT_EQ(FileOf(image, "h.txt", dir), "h.txt");
  EXPECT_EQ(Attributes(image, "h.txt"), "AH");
  EXPECT_EQ(FileOf(image, "s.txt", dir), "s.txt");
  // The result: normal, the archive bit set although the source had none.
  EXPECT_TRUE(DecryptsTo(FileOf(image, "a.txt", dir), plain));
  EXPECT_EQ(Attributes(image, "a.txt"), "A");

  const std::string named = log.substr(log.find("== versteckt"));
  EXPECT_NE(named.find("■ keine Dateien gefunden.\n■ versteckt oder System, übergangen: h.txt\n"),
            std::string::npos)
      << named;
  EXPECT_NE(log.find("Die Datei vk.tmp belegt den Namen VK.TMP: bitte umbenennen."),
            std::string::npos)
      << log;
  EXPECT_EQ(FileOf(image, "d2/vk.tmp", dir), "vk.tmp");
  // The log's line would pass 80 characters: the reason goes below.
  EXPECT_NE(log.find("kann Temporärdatei nicht öffnen.\n    Datenträger schreibgeschützt."),
            std::string::npos)
      << log;
}

}  // namespace
