// A run over a folder ended by a signal at chosen moments, spread over the
// time an undisturbed run takes: a kill leaves each source or its result
// and only the VK.TMP of the file whose turn it was; a break (SIGINT,
// SIGTERM) ends the run with that file done or given up, no VK.TMP, and
// the screen and the report naming exactly the files done.
#include <gtest/gtest.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "proofs/proof_folder.h"
#include "support/run_vk.h"

namespace {

constexpr int Moments = 12;

double Seconds() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

class FolderSignalProof : public ::testing::TestWithParam<FolderLayout> {};

TEST_P(FolderSignalProof, KillsAndBreaksAtChosenMomentsKeepThePromise) {
  TempDir work, logs;
  const ProofFolder folder(work.path(), GetParam());
  std::vector<std::string> argv = folder.Args();
  argv.insert(argv.begin(), ProgramCopy());
  const std::string log = logs / "vk.out";
  // The run with signal sent delay seconds after its start (0: none).
  const auto runWith = [&](int signal, double delay) {
    folder.Lay();
    WriteFileBytes(log, "");  // a kill may come before the program's own open of it
    const pid_t pid = StartProgram(argv, folder.Root(), {}, log);
    if (signal != 0) {
      usleep(static_cast<useconds_t>(delay * 1e6));
      kill(pid, signal);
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

INSTANTIATE_TEST_SUITE_P(Layouts, FolderSignalProof, testing::ValuesIn(FolderLayouts()),
                         [](const auto& info) { return LayoutName(info.param); });

}  // namespace
