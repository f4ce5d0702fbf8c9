// vk on NFS, version 3 and 4.2, where this host's kernel has neither
// client nor server: one user-mode Linux boots with the host's files as
// its root, exports an ext4 image as its disk through its own NFS server,
// mounts the export over 127.0.0.1 with each version in turn and runs vk
// on the mount. What the server keeps is read after the machine is gone:
// its files, and every block of the image.
#include <gtest/gtest.h>

#include <iostream>
#include <string>

#include "proofs/proof_files.h"
#include "support/run_vk.h"
#include "support/uml_machine.h"

namespace {

const char* const Versions[] = {"3", "4.2"};

#if VK_CRASH_POINTS
constexpr bool CanPause = true;  // VK_PAUSE_AT stops the program
#else
constexpr bool CanPause = false;
#endif

// The modules the server and both clients need, for insmod in order.
std::string NfsModules() {
  return UmlModules({"kernel/fs/nfsd/nfsd.ko", "kernel/fs/nfs/nfsv3.ko", "kernel/fs/nfs/nfsv4.ko"});
}

// What this proof needs, or why it cannot run.
std::string Missing() {
  if (const std::string why = UmlUnavailable(); !why.empty()) return why;
  for (const char* tool :
       {"insmod", "mkfs.ext4", "rpcbind", "rpc.nfsd", "rpc.mountd", "exportfs", "mount.nfs", "ip"})
    if (RunCommand(std::string("command -v ") + tool).exitCode != 0)
      return std::string("needs ") + tool + " (scripts/deps.sh test installs it)";
  if (NfsModules().empty()) return "user-mode Linux has no NFS modules here";
  return {};
}

// Lines that are easy to find on a disk image, one mark per file.
std::string Secret(const std::string& mark) {
  std::string text;
  for (int i = 0; i < 3000; ++i) text += "KLARTEXT-" + mark + "-" + std::to_string(i) + "\n";
  return text;
}

// The machine's server: the image mounted as the export, rpcbind, mountd
// and nfsd (its grace period, which holds back v4 opens, at its shortest).
std::string ServerScript(const std::string& modules) {
  return "mount -t sysfs sys /sys && mount -t tmpfs tmpfs /run && mount -t tmpfs tmpfs "
         "/var/lib/nfs\n"
         "for m in " +
         modules +
         "; do insmod $m || exit 1; done\n"
         "ip link set lo up && mkdir /mnt/export /mnt/nfs\n"
         "mount -t ext4 /dev/ubda /mnt/export || exit 1\n"
         "touch /var/lib/nfs/etab && mount -t nfsd nfsd /proc/fs/nfsd || exit 1\n"
         "echo 10 > /proc/fs/nfsd/nfsv4leasetime; echo 10 > /proc/fs/nfsd/nfsv4gracetime\n"
         "rpcbind -w && exportfs -o rw,no_root_squash,insecure,fsid=0,sync,no_subtree_check "
         "127.0.0.1:/mnt/export && rpc.mountd 2>/dev/null && rpc.nfsd 2 || exit 1\n"
         "echo NFS-SERVER-READY\n";
}

// Each version's runs on the mount, each after a line "== VERSION WHAT";
// the files are written on the server and reach the image first, so
// that what a run leaves of them there can be looked for. Stopped at
// VK.TMP's flush (PAUSE=1: a build with crash points), another program
// appends to a file through the mount, or on the server beneath it.
const char Runs[] =
    "for v in 3 4.2; do\n"
    "  E=/mnt/export/v$v; mkdir -p $E/ziel && cp $H/v$v-* $E/ && rm $H/v$v-* && sync\n"
    "  if [ $v = 3 ]; then mount -t nfs -o vers=3,nolock 127.0.0.1:/mnt/export /mnt/nfs\n"
    "  else mount -t nfs -o vers=4.2 127.0.0.1:/ /mnt/nfs; fi || { echo NO-MOUNT $v; exit 1; }\n"
    "  echo \"== $v mount\"; grep ' /mnt/nfs ' /proc/mounts\n"
    "  cd /mnt/nfs/v$v\n"
    "  echo \"== $v in place\"; $VK e /n $PW v$v-inplace.txt; echo \"rc $?\"\n"
    "  echo \"== $v /o\"; $VK e /n /o $PW v$v-wipe.txt; echo \"rc $?\"\n"
    "  echo \"== $v /o /t /d\"; $VK e /n /o /t /d/mnt/nfs/v$v/ziel/ $PW v$v-target.txt; "
    "echo \"rc $?\"\n"
    "  [ $PAUSE = 1 ] && for how in mount server; do\n"
    "    f=v$v-$how.txt; [ $how = mount ] && w=/mnt/nfs/v$v/$f || w=$E/$f\n"
    "    echo \"== $v written on the $how\"\n"
    "    VK_PAUSE_AT=Sync:1 $VK e /n $PW $f & p=$!\n"
    "    until grep -qE '^State:.*(stopped|zombie)' /proc/$p/status; do sleep 0.05; done\n"
    "    echo mehr >> $w; kill -CONT $p; wait $p; echo \"rc $?\"\n"
    "  done\n"
    "  cd /; umount /mnt/nfs\n"
    "  echo \"== $v export\"; ls -a $E; cp $E/v$v-* $H/ 2>/dev/null; cp $E/ziel/* $H/ziel/\n"
    "done\n";

// One boot for the whole proof: its log, and the files and image it left.
class NfsMachine {
 public:
  NfsMachine() : why_(Missing()) {
    if (!why_.empty()) return;
    const VkRun made =
        RunCommand("mkdir " + dir_ / "share" + " " + dir_ / "share/ziel" + " && truncate -s 32M " +
                   dir_ / "export.img" + " && mkfs.ext4 -q -F " + dir_ / "export.img");
    if (made.exitCode != 0) {
      why_ = "cannot make the export's image: " + made.output;
      return;
    }
    for (const char* v : Versions)
      for (const char* file : {"inplace", "wipe", "target", "mount", "server"})
        WriteFileBytes(dir_ / (std::string("share/v") + v + "-" + file + ".txt"),
                       Secret(std::string(v) + "-" + file));
    WriteFileBytes(dir_ / "init",
                   "#!/bin/sh\n"
                   "export PATH=/usr/sbin:/usr/bin:/sbin:/bin\n"
                   "mount -t proc proc /proc && mount -t tmpfs tmpfs /mnt\n"
                   "mkdir /mnt/host && mount -t hostfs none /mnt/host -o " +
                       dir_ / "share" + "\n" + "{\nH=/mnt/host VK=" + ProgramCopy() +
                       " PW=" + PasswordOption + " PAUSE=" + (CanPause ? "1" : "0") +
                       "\nexport HOME=/mnt/host XDG_CONFIG_HOME=/mnt/host\n" +
                       ServerScript(NfsModules()) + Runs +
                       "rpc.nfsd 0; exportfs -ua; umount /mnt/export && echo NFS-DONE\n"
                       "} > /mnt/host/log 2>&1\n"
                       "halt -f -p\n");
    (void)RunCommand("chmod 755 " + dir_ / "init");
    const VkRun boot = RunUml(UmlArguments(256, false, dir_ / "init", dir_ / "export.img"), 180);
    log_ = ReadFileBytes(dir_ / "share/log");
    if (log_.find("NFS-SERVER-READY") == std::string::npos)
      why_ = "user-mode Linux could not serve NFS here:\n" + log_ + boot.output.substr(0, 3000);
  }

  // Why the machine could not serve NFS; "" when it did.
  const std::string& Why() const { return why_; }
  const std::string& Log() const { return log_; }
  // The log of one version's step, from its "== " line to the next.
  std::string Step(const std::string& version, const std::string& what) const {
    const std::string head = "== " + version + " " + what + "\n";
    const std::size_t at = log_.find(head);
    if (at == std::string::npos) return {};
    const std::size_t end = log_.find("\n== ", at + head.size());
    return log_.substr(at, end == std::string::npos ? std::string::npos : end + 1 - at);
  }
  // A file as the server kept it ("v3-wipe.txt", "ziel/v3-target.txt").
  std::string Kept(const std::string& name) const { return ReadFileBytes(dir_ / "share/" + name); }
  bool Left(const std::string& name) const { return PathExists(dir_ / "share/" + name); }
  std::string Image() const { return ReadFileBytes(dir_ / "export.img"); }

 private:
  TempDir dir_;
  std::string why_, log_;
};

// No lease is asked of NFS, whose refusal would only say that the client
// holds no delegation: no file is taken as used by another program, and
// the replaced file's .nfs… name is no further name, so each run succeeds.
void CheckRuns(const NfsMachine& m, const std::string& v) {
  EXPECT_NE(m.Step(v, "mount").find("vers=" + v), std::string::npos) << m.Step(v, "mount");
  for (const char* what : {"in place", "/o", "/o /t /d"}) {
    const std::string step = m.Step(v, what);
    EXPECT_NE(step.find("davon 1 erfolgreich"), std::string::npos) << step;
    EXPECT_NE(step.find("rc 1\n"), std::string::npos) << step;
    EXPECT_EQ(step.find("benutzt"), std::string::npos) << step;
  }
  EXPECT_TRUE(DecryptsTo(m.Kept("v" + v + "-inplace.txt"), Secret(v + "-inplace")));
  EXPECT_TRUE(DecryptsTo(m.Kept("v" + v + "-wipe.txt"), Secret(v + "-wipe")));
  EXPECT_TRUE(DecryptsTo(m.Kept("ziel/v" + v + "-target.txt"), Secret(v + "-target")));
  EXPECT_FALSE(m.Left("v" + v + "-target.txt")) << "/t kept the source";
  // Nothing left beside the files once vk has closed them.
  const std::string listed = m.Step(v, "export");
  EXPECT_EQ(listed.find(".nfs"), std::string::npos) << listed;
  EXPECT_EQ(listed.find("VK.TMP"), std::string::npos) << listed;
}

// The wipe goes through vk's handle into the file the server keeps under
// the .nfs… name: no line of a wiped source is left anywhere on the
// export's disk, while a source replaced without /o still is (so the look
// would find one).
void CheckDisk(const std::string& image, const std::string& v) {
  EXPECT_NE(image.find("KLARTEXT-" + v + "-inplace-"), std::string::npos);
  EXPECT_EQ(image.find("KLARTEXT-" + v + "-wipe-"), std::string::npos);
  EXPECT_EQ(image.find("KLARTEXT-" + v + "-target-"), std::string::npos);
}

// A write into the source while vk flushes VK.TMP, through the mount by
// another program or on the server as another client would, is seen by
// the last look, which asks the server: the source stays with the write.
void CheckWrittenKept(const NfsMachine& m, const std::string& v) {
  for (const std::string how : {"mount", "server"}) {
    SCOPED_TRACE("written on the " + how);
    const std::string step = m.Step(v, "written on the " + how);
    const std::string name = "v" + v + "-" + how + ".txt";
    EXPECT_NE(LineOf(step, name).find("I/O FEHLER AUFGETRETEN."), std::string::npos) << step;
    EXPECT_TRUE(m.Kept(name) == Secret(v + "-" + how) + "mehr\n") << step;
  }
}

// One machine for all of it: a boot, and the server's grace period before
// the first v4 open, take most of its ten seconds.
TEST(NfsProof, Version3And42ReplaceWipeAndKeepAWrittenSource) {
  const NfsMachine m;
  if (!m.Why().empty()) GTEST_SKIP() << m.Why();
  ASSERT_NE(m.Log().find("NFS-DONE"), std::string::npos) << m.Log();
  const std::string image = m.Image();
  for (const std::string v : Versions) {
    SCOPED_TRACE("NFS v" + v);
    CheckRuns(m, v);
    CheckDisk(image, v);
    if (CanPause) {
      CheckWrittenKept(m, v);
    } else {
      std::cout << "a source written during the run: needs a build with crash points\n";
    }
  }
}

}  // namespace
