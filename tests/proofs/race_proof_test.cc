// Another program races vk on a real file system (a loop-mounted ext4
// image): vk, built with crash points, stops itself just before one step
// of its replace (VK_PAUSE_AT), a second process writes, links or saves
// over the source, and vk goes on. Whatever that process wrote stays.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "proofs/proof_files.h"
#include "support/loop_image.h"
#include "support/run_vk.h"

namespace {

namespace fs = std::filesystem;

const std::string Name = "daten.dat";
const std::string Plain = TestData(3 * WorkBufferBytes + 11, 3);

struct Race {
  const char* what;
  std::vector<std::string> options;
  bool toTarget;
  const char* pauseAt;  // the step vk stops before
  std::string act;      // the second program, a shell command in the source's directory
  bool waitsOnLease;    // the second program's open waits on vk's lease
};

void PrintTo(const Race& race, std::ostream* out) {
  *out << race.what;
}

class RaceProof : public ::testing::TestWithParam<Race> {};

TEST_P(RaceProof, SecondProgramLosesNothing) {
#if !VK_CRASH_POINTS
  GTEST_SKIP() << "vk was built without crash points (-DVK_CRASH_POINTS=ON)";
#endif
  const Race& race = GetParam();
  LoopImage image("ext4");
  if (!image.Ready()) GTEST_SKIP() << image.Why();
  const std::string dir = image.Root() + "/quelle", out = image.Root() + "/ziel";
  fs::create_directory(dir);
  fs::create_directory(out);
  WriteFileBytes(dir + "/" + Name, Plain);
  std::vector<std::string> vk = {ProgramCopy(), "e", "/n", PasswordOption};
  vk.insert(vk.end(), race.options.begin(), race.options.end());
  if (race.toTarget) vk.push_back("/d" + out + "/");
  vk.push_back(Name);
  TempDir logs;
  const pid_t run =
      StartProgram(vk, dir, {std::string("VK_PAUSE_AT=") + race.pauseAt}, logs / "vk");
  int status;
  ASSERT_EQ(waitpid(run, &status, WUNTRACED), run);
  ASSERT_TRUE(WIFSTOPPED(status)) << ReadFileBytes(logs / "vk");
  const pid_t other = StartProgram({"sh", "-c", race.act}, dir, {}, logs / "sh");
  if (race.waitsOnLease) {
    // Its open has found the file and waits on vk's lease.
    for (int i = 0; i < 5000 && !LeaseBreaking(dir + "/" + Name); ++i) usleep(1000);
    EXPECT_TRUE(LeaseBreaking(dir + "/" + Name));
  } else {
    EXPECT_EQ(WaitForExit(other), 0) << ReadFileBytes(logs / "sh");
  }
  kill(run, SIGCONT);
  EXPECT_EQ(WaitForExit(run), 1) << ReadFileBytes(logs / "vk");
  if (race.waitsOnLease) {
    EXPECT_EQ(WaitForExit(other), 0) << ReadFileBytes(logs / "sh");
  }
  const std::string now = ReadFileBytes(dir + "/" + Name);
  const std::string line = LineOf(ReadFileBytes(logs / "vk"), Name);
  if (race.act.find("cat ") != std::string::npos) {
    EXPECT_TRUE(DecryptsTo(now, Plain)) << line;  // a reader is no change: the file went on
  } else if (race.act.find("mehr") != std::string::npos) {
    EXPECT_TRUE(now == Plain + "mehr") << line;  // the source kept, with the append
  } else if (race.act.find("ln ") != std::string::npos) {
    EXPECT_TRUE(ReadFileBytes(dir + "/zweiter") == Plain) << line;  // never wiped
  } else {
    EXPECT_EQ(now, "neu") << line;  // the saved file stands
  }
  if (race.toTarget) {
    EXPECT_TRUE(DecryptsTo(ReadFileBytes(out + "/" + Name), Plain)) << line;
  }
}

const Race Races[] = {
    {"in place: an append just before the exchange",
     {},
     false,
     "Rename:1",
     "printf mehr >> " + Name,
     true},
    {"in place with /o: a second name just before the exchange",
     {"/o"},
     false,
     "Rename:1",
     "ln " + Name + " zweiter",
     false},
    {"/t /d: a file saved over the name just before the move aside",
     {"/t"},
     true,
     "Rename:2",
     "printf neu > neu.tmp && mv neu.tmp " + Name,
     false},
    {"/t /o /d: an append just before the move aside",
     {"/t", "/o"},
     true,
     "Rename:2",
     "printf mehr >> " + Name,
     true},
    {"in place with /o: a reader opens the source just before the exchange",
     {"/o"},
     false,
     "Rename:1",
     "cat " + Name + " > /dev/null",
     true},
};

std::string RaceName(const testing::TestParamInfo<Race>& info) {
  const char* names[] = {"InPlaceAppend", "InPlaceWipedLink", "TargetSaveOver", "TargetWipedAppend",
                         "InPlaceWipedReader"};
  return names[info.index];
}

INSTANTIATE_TEST_SUITE_P(Ext4, RaceProof, testing::ValuesIn(Races), RaceName);

}  // namespace
