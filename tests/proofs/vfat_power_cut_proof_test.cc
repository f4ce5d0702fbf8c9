// A power cut on a FAT stick loses no data either, although FAT keeps no
// order of its own: the program, built with crash points, runs inside
// user-mode Linux (this host's kernel has no vfat) on a floppy image as
// its disk, and the whole machine is killed once vk stopped at its k-th
// file call, and at times after a run that went through. Then fsck.fat
// must find no damage beyond clusters that no file holds, and the source
// or the complete result must stand under the name.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "fs/crash_file_system.h"
#include "proofs/proof_files.h"
#include "support/run_vk.h"
#include "support/uml_machine.h"

namespace {

namespace fs = std::filesystem;

const std::string Name = "daten.dat";
// A body of two work buffers: several writes, and few calls to cut at.
const std::string Plain = TestData(WorkBufferBytes + 1001, 11);
constexpr int Parallel = 4;  // machines running at once

// The FAT modules of the user-mode kernel's own version, for insmod in
// order, or "" where it has none.
std::string FatModules() {
  return UmlModules(
      {"kernel/fs/fat/vfat.ko", "kernel/fs/nls/nls_cp437.ko", "kernel/fs/nls/nls_iso8859-1.ko"});
}

// What this proof needs, or why it cannot run.
std::string Missing() {
  if (const std::string why = UmlUnavailable(); !why.empty()) return why;
  for (const char* tool : {"mkfs.fat", "fsck.fat", "mcopy", "insmod", "setsid"})
    if (RunCommand(std::string("command -v ") + tool).exitCode != 0)
      return std::string("needs ") + tool + " (scripts/deps.sh test installs it)";
  if (FatModules().empty()) return "user-mode Linux has no vfat module here";
  return {};
}

// The machine's init: the FAT modules, the floppy mounted as the stick,
// the host's directory of the run, writeback brought forward (what the
// kernel writes within half a minute it writes here within a second and
// a half), then the run of vk as the job says, and a wait to be killed.
std::string InitScript(const std::string& modules, const std::string& share) {
  return "#!/bin/sh\n"
         "export PATH=/usr/sbin:/usr/bin:/sbin:/bin\n"
         "mount -t proc proc /proc\n"
         "for m in " +
         modules + "; do insmod $m; done\n" +
         "echo 100 > /proc/sys/vm/dirty_expire_centisecs\n"
         "echo 50 > /proc/sys/vm/dirty_writeback_centisecs\n"
         "mount -t tmpfs tmpfs /mnt && mkdir /mnt/stick /mnt/host\n"
         "mount -t vfat /dev/ubda /mnt/stick || echo VK-NO-STICK\n"
         "mount -t hostfs none /mnt/host -o " +
         share +
         "\n"
         ". /mnt/host/job.sh\n"
         "echo VK-EXIT $?\n"
         "sleep 1000\n";
}

struct Layout {
  const char* what;
  std::string options;
  bool toTarget;  // the source on the host's disk, the result onto the stick
};

void PrintTo(const Layout& layout, std::ostream* out) {
  *out << layout.what;
}

double Now() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// One machine: its floppy, its share with the host, its console log.
class Machine {
 public:
  Machine(const std::string& modules, const Layout& layout, long crashAt, double delay)
      : layout_(layout), delay_(delay) {
    const std::string image = dir_ / "stick.img", share = dir_ / "share";
    fs::create_directories(share + "/quelle");
    WriteFileBytes(dir_ / "init.sh", InitScript(modules, share));
    fs::permissions(dir_ / "init.sh", fs::perms::owner_all);
    WriteFileBytes(dir_ / "plain", Plain);
    const std::string mtools = "MTOOLS_SKIP_CHECK=1 ";
    std::string made = "mkfs.fat -C " + image + " 1440 >/dev/null && " + mtools + "mmd -i " +
                       image + " ::quelle ::ziel";
    made += layout.toTarget ? " && cp " + dir_ / "plain" + " " + share + "/quelle/" + Name
                            : " && " + mtools + "mcopy -i " + image + " " + dir_ / "plain" +
                                  " ::quelle/" + Name;
    ready_ = RunCommand(made).exitCode == 0;
    const std::string work = layout.toTarget ? "/mnt/host/quelle" : "/mnt/stick/quelle";
    const std::string target = layout.toTarget ? " /d/mnt/stick/ziel/" : "";
    WriteFileBytes(share + "/job.sh",
                   "cd " + work + "\nHOME=/mnt/host XDG_CONFIG_HOME=/mnt/host VK_CRASH_AT=" +
                       std::to_string(crashAt) + " " + ProgramCopy() + " e /n " + PasswordOption +
                       " " + layout.options + target + " " + Name + " > /mnt/host/vk.out 2>&1\n");
    std::vector<std::string> boot = UmlArguments(64, false, dir_ / "init.sh", image);
    boot.insert(boot.begin(), "setsid");
    boot.insert(boot.end(), {"con=null", "con0=fd:0,fd:1"});
    pid_ = StartProgram(boot, dir_.path(), {}, dir_ / "console.log");
  }
  ~Machine() { Kill(); }
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  // Kills the machine once vk has ended and the delay after it passed;
  // false while that has not come yet.
  bool Poll(double now) {
    if (pid_ < 0) return true;
    if (exitSeen_ < 0) {
      const std::string log = ReadFileBytes(dir_ / "console.log");
      const std::size_t at = log.find("VK-EXIT ");
      if (at != std::string::npos) {
        exitCode_ = std::stoi(log.substr(at + 8));
        exitSeen_ = now;
      } else if (now - started_ < 120) {
        return false;
      }
    }
    if (exitSeen_ >= 0 && now < exitSeen_ + delay_) return false;
    Kill();  // also a machine that never ran vk to its end: ExitCode stays -1
    return true;
  }

  bool Ready() const { return ready_; }
  int ExitCode() const { return exitCode_; }
  std::string Output() const { return ReadFileBytes(dir_ / "share/vk.out"); }
  std::string Console() const { return ReadFileBytes(dir_ / "console.log"); }

  // What fsck.fat finds beyond a set dirty bit and clusters that no file
  // holds (a deleted file's clusters freed later): damage to a file.
  std::string Damage() const {
    std::istringstream found(RunCommand("fsck.fat -n " + dir_ / "stick.img").output);
    std::string damage;
    for (std::string line; std::getline(found, line);) {
      const bool harmless = line.empty() || line.starts_with("fsck.fat ") ||
                            line.starts_with("Dirty bit is set") ||
                            line.find("removing dirty bit") != std::string::npos ||
                            line.starts_with("Leaving filesystem unchanged") ||
                            line.find(" files, ") != std::string::npos ||
                            (line.starts_with("Reclaimed ") && line.ends_with("bytes)."));
      if (!harmless) damage += line + "\n";
    }
    return damage;
  }
  // A file of the stick ("quelle/daten.dat"), or of the host's share; "" when missing.
  std::string StickFile(const std::string& path) const {
    const std::string out = dir_ / "read";
    fs::remove(out);
    (void)RunCommand("MTOOLS_SKIP_CHECK=1 mcopy -n -i " + dir_ / "stick.img" + " ::" + path + " " +
                     out + " 2>/dev/null");
    return ReadFileBytes(out);
  }
  std::string HostFile(const std::string& path) const {
    return ReadFileBytes(dir_ / "share/" + path);
  }

 private:
  void Kill() {
    if (pid_ < 0) return;
    kill(-pid_, SIGKILL);
    WaitForExit(pid_);
    pid_ = -1;
  }

  TempDir dir_;
  Layout layout_;
  double delay_;
  bool ready_ = false;
  pid_t pid_ = -1;
  double started_ = Now();
  double exitSeen_ = -1;
  int exitCode_ = -1;
};

using Machines = std::vector<std::unique_ptr<Machine>>;

// Until each machine has been killed at its moment.
void RunAll(Machines& machines) {
  for (bool done = false; !done; usleep(2000)) {
    done = true;
    for (auto& m : machines) done = m->Poll(Now()) && done;
  }
}

class VfatPowerCutProof : public ::testing::TestWithParam<Layout> {};

// The source or the complete result under the name, and no damage.
void CheckStick(const Machine& m, const Layout& layout) {
  const std::string source =
      layout.toTarget ? m.HostFile("quelle/" + Name) : m.StickFile("quelle/" + Name);
  const std::string result = m.StickFile((layout.toTarget ? "ziel/" : "quelle/") + Name);
  const bool sourceIntact = source == Plain;
  const bool resultStands = DecryptsTo(result, Plain);
  EXPECT_TRUE(sourceIntact || resultStands) << "neither the source nor the result";
  if (layout.toTarget && !result.empty()) {
    EXPECT_TRUE(resultStands) << "an unfinished file under the final name";
  }
  EXPECT_EQ(m.Damage(), "");
}

TEST_P(VfatPowerCutProof, EveryCallAndTheTimeAfterLeaveTheSourceOrTheCompleteResult) {
#if !VK_CRASH_POINTS
  GTEST_SKIP() << "vk was built without crash points (-DVK_CRASH_POINTS=ON)";
#endif
  if (const std::string why = Missing(); !why.empty()) GTEST_SKIP() << why;
  const Layout& layout = GetParam();
  const std::string modules = FatModules();
  // Each call in turn, then a run that goes through, killed at once and
  // at times after it (no crash point: VK_CRASH_AT=0).
  struct Cut {
    long at;
    double delay;
  };
  std::vector<Cut> cuts;
  for (long k = 1; k <= 200; ++k) cuts.push_back({k, 0});
  bool pastTheEnd = false;
  long calls = 0;
  for (std::size_t next = 0; next < cuts.size() && !pastTheEnd;) {
    Machines batch;
    std::vector<Cut> batchCuts;
    for (; next < cuts.size() && batch.size() < Parallel; ++next) {
      batch.push_back(std::make_unique<Machine>(modules, layout, cuts[next].at, cuts[next].delay));
      batchCuts.push_back(cuts[next]);
      ASSERT_TRUE(batch.back()->Ready());
    }
    RunAll(batch);
    for (std::size_t i = 0; i < batch.size(); ++i) {
      const Machine& m = *batch[i];
      if (m.Console().find("VK-NO-STICK") != std::string::npos)
        GTEST_SKIP() << "user-mode Linux cannot mount the floppy as vfat:\n" << m.Console();
      SCOPED_TRACE(testing::Message() << "power cut at call " << batchCuts[i].at);
      ASSERT_NE(m.ExitCode(), -1) << "the machine gave no exit of vk:\n" << m.Console();
      CheckStick(m, layout);
      if (m.ExitCode() != CrashPointExitCode) {
        EXPECT_EQ(m.ExitCode(), 1) << m.Output();  // past the run's last call
        pastTheEnd = true;
        calls = std::max(calls, batchCuts[i].at);
      }
      if (HasFailure()) return;
    }
  }
  EXPECT_TRUE(pastTheEnd);
  EXPECT_GT(calls, 15) << "the run made too few file calls to have worked on the file";
  // The kernel's writeback after a run that went through, in its own time.
  Machines after;
  const double delays[] = {0.3, 1, 2.5};
  for (const double delay : delays)
    after.push_back(std::make_unique<Machine>(modules, layout, 0, delay));
  RunAll(after);
  for (std::size_t i = 0; i < after.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "power cut " << delays[i] << " s after the run");
    ASSERT_EQ(after[i]->ExitCode(), 1) << after[i]->Output() << after[i]->Console();
    CheckStick(*after[i], layout);
    EXPECT_TRUE(
        DecryptsTo(after[i]->StickFile((layout.toTarget ? "ziel/" : "quelle/") + Name), Plain))
        << "vk said the file was done";
  }
}

const Layout Layouts[] = {
    {"in place", "", false},
    {"in place, wiped three times", "/o3", false},
    {"onto the stick, source removed", "/t", true},
};

std::string CaseName(const testing::TestParamInfo<Layout>& info) {
  std::string name;
  for (const char c : std::string(info.param.what))
    if (std::isalnum(static_cast<unsigned char>(c))) name += c;
  return name;
}

INSTANTIATE_TEST_SUITE_P(Stick, VfatPowerCutProof, testing::ValuesIn(Layouts), CaseName);

}  // namespace
