// A run over a folder ended by a signal at chosen moments, spread over the
// time an undisturbed run takes: a kill leaves each source or its result
// and only the VK.TMP of the file whose turn it was; a break (SIGINT,
// SIGTERM) ends the run with that file done or given up, no VK.TMP, and
// the screen and the report naming exactly the files done. Once as vk
// runs, and once under strace with each call that syncs or changes a
// name held after it returns, so that the moments fall beside those steps
// (and beside those of files worked on at the same time) more often.
#include <gtest/gtest.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "proofs/proof_folder.h"
#include "support/run_vk.h"

namespace {

constexpr int Moments = 12;

const std::vector<std::string> Held = {
    "strace",
    "-f",
    "-qq",
    "-o",
    "/dev/null",
    "-e",
    "inject=fsync,fdatasync,renameat,renameat2,linkat,unlinkat,rename,unlink,link:delay_exit=2000"};

double Seconds() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// The program strace started as pid, once it runs; pid itself without strace.
pid_t ProgramOf(pid_t pid, bool traced) {
  if (!traced) return pid;
  const std::string children =
      "/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children";
  // The traced child once it runs vk: a signal to strace's own fork before
  // its exec would end it unseen, with nothing of vk's on the screen.
  const std::string program = std::filesystem::canonical(ProgramCopy()).string();
  for (int tries = 0; tries < 5000; ++tries, usleep(200)) {
    const std::string listed = ReadFileBytes(children);
    if (listed.empty()) continue;
    const auto child = static_cast<pid_t>(std::stol(listed));
    std::error_code error;
    const auto exe =
        std::filesystem::read_symlink("/proc/" + std::to_string(child) + "/exe", error);
    if (!error && exe == program) return child;
  }
  return pid;
}

class FolderSignalProof : public ::testing::TestWithParam<std::tuple<bool, FolderLayout>> {};

TEST_P(FolderSignalProof, KillsAndBreaksAtChosenMomentsKeepThePromise) {
  const auto& [traced, layout] = GetParam();
  if (traced && RunCommand("command -v strace").exitCode != 0)
    GTEST_SKIP() << "needs strace (scripts/deps.sh test installs it)";
  TempDir work, logs;
  const ProofFolder folder(work.path(), layout);
  std::vector<std::string> argv = folder.Args();
  argv.insert(argv.begin(), ProgramCopy());
  if (traced) argv.insert(argv.begin(), Held.begin(), Held.end());
  const std::string log = logs / "vk.out";
  // The run with signal sent delay seconds after its start (0: none).
  const auto runWith = [&](int signal, double delay) {
    folder.Lay();
    WriteFileBytes(log, "");  // a kill may come before the program's own open of it
    const double start = Seconds();
    const pid_t pid = StartProgram(argv, folder.Root(), {}, log);
    if (signal != 0) {
      const pid_t program = ProgramOf(pid, traced);
      const double left = start + delay - Seconds();
      if (left > 0) usleep(static_cast<useconds_t>(left * 1e6));
      kill(program, signal);
    }
    return WaitForExit(pid);
  };
  const double start = Seconds();
  const int exitCode = runWith(0, 0);
  const double whole = Seconds() - start;
  folder.CheckCompleted(exitCode, ReadFileBytes(log));
  for (int moment = 1; moment <= Moments && !HasFailure(); ++moment) {
    const double delay = whole * moment / (Moments + 1);
    const int breakSignal = moment % 2 == 0 ? SIGINT : SIGTERM;
    for (const int signal : {SIGKILL, breakSignal}) {
      SCOPED_TRACE(testing::Message() << strsignal(signal) << " after " << delay * 1000 << " ms");
      const int ended = runWith(signal, delay);
      folder.CheckSignalled(ended, ReadFileBytes(log), signal == SIGKILL);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Layouts, FolderSignalProof,
                         testing::Combine(testing::Bool(), testing::ValuesIn(FolderLayouts())),
                         [](const auto& info) {
                           return (std::get<0>(info.param) ? "Held_" : "") +
                                  LayoutName(std::get<1>(info.param));
                         });

}  // namespace
