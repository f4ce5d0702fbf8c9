// The program's ways out before any file is touched, through the real binary.
#include <gtest/gtest.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>

#include "support/run_vk.h"

namespace {

const char Title[] =
    "\n"
    "╒══════════════════════════════════════════════════╗\n"
    "│                    Velkaris                      ║\n"
    "│  Der Hochleistungs-Dateiverschlüsseler für DOS.  ║\n"
    "└──────────────────────────────────────────────────╜\n"
    "\n"
    "Version 5.81.012\n"
    "\n";

const char UsageStart[] = "\nVERWENDUNG : vk [Modus] {-/Optionen} [Dateien] {Dateien ...}\n";
const char UsageEnd[] = "            vk d /m /r /p\"Blaue Stunde !\" e:\\privat\\*.doc\n";

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

TEST(ProgramFrame, WaysOutAndTheirExitCodes) {
  const struct {
    std::vector<std::string> args;
    std::string input;
    std::string start;  // what the output begins with
    bool hint = false;  // the usage screen ends with the pointer to --help
  } cases[] = {
      {{}, "", std::string(Title) + UsageStart},
      {{"e"}, "", std::string(Title) + UsageStart},
      {{"/?"}, "", UsageStart},
      {{"-?"}, "", UsageStart},
      {{"x", "datei.txt"}, "q", std::string(Title) + "\nDrücken Sie eine Taste ...\n" + UsageStart},
      {{"e", "/z", "x"},
       "",  // no key at all: the wait ends with the input
       std::string(Title) +
           "Verschlüsselungsmodus aktiviert.\nUnbekannte Option '/z' !\n\nDrücken Sie eine Taste "
           "...\n" +
           UsageStart},
      // The DOS screen lists no long option: a mistyped one points to them.
      {{"e", "--recursiv", "x"},
       "",
       std::string(Title) +
           "Verschlüsselungsmodus aktiviert.\nUnbekannte Option '--recursiv' !\n\nDrücken Sie "
           "eine Taste ...\n" +
           UsageStart,
       true},
  };
  TempDir dir;
  for (const auto& c : cases) {
    const VkRun run = RunVk(c.args, dir.path(), c.input);
    SCOPED_TRACE(c.args.empty() ? "(none)" : c.args[0]);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.output.substr(0, c.start.size()), c.start);
    EXPECT_TRUE(EndsWith(
        run.output, std::string(UsageEnd) + (c.hint ? "vk --help zeigt alle Optionen.\n" : "")))
        << run.output;
    EXPECT_EQ(run.output.find('\x1b'), std::string::npos);  // plain output: no escapes
  }
}

TEST(ProgramFrame, RejectedPasswordLengthEndsBeforeAnyFile) {
  TempDir dir;
  WriteFileBytes(dir / "brief.txt", "Hallo");
  const VkRun run = RunVk({"e", "/n", "/pabc", "brief.txt"}, dir.path(), "\n");
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_NE(run.output.find("Ungültige Passwortgröße (4..56) !\n\nDrücken Sie eine Taste ...\n"),
            std::string::npos);
  EXPECT_EQ(ReadFileBytes(dir / "brief.txt"), "Hallo");
}

}  // namespace

// The exit code of the program run by sh in dir with descriptors 0, 1 and 2
// closed; 124 when it is still running after 10 seconds.
int RunWithClosedDescriptors(const std::string& args, const std::string& dir) {
  const std::string command = "cd '" + dir + "' && timeout 10 sh -c \"exec '" + ProgramCopy() +
                              "' " + args + " 0<&- 1>&- 2>&-\"";
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Closed standard descriptors are put on /dev/null before anything else
// opens a file, so that no pipe or file of the program takes their place:
// the password prompt ends at once instead of waiting on its own pipe, and
// the screen never goes into the report.
TEST(ProgramFrame, ClosedStandardDescriptorsTakeNoFileOfTheProgram) {
  TempDir dir;
  WriteFileBytes(dir / "x", "Hallo Welt");
  EXPECT_EQ(RunWithClosedDescriptors("e /u x", dir.path()), 0);
  EXPECT_EQ(ReadFileBytes(dir / "x"), "Hallo Welt");
  ASSERT_EQ(RunVk({"e", "/n", "/pGeheimnis", "x"}, dir.path()).exitCode, 1);
  EXPECT_EQ(RunWithClosedDescriptors("d --test /n /r /pGeheimnis x", dir.path()), 1);
  const std::string report = ReadFileBytes(dir / "VELKARIS.RPT");
  EXPECT_EQ(report.rfind("Velkaris Report-Datei\r\n", 0), 0u) << report;
  EXPECT_EQ(report.find("Version"), std::string::npos) << report;
}

// With --stdout or --tar standard output is what the run makes: one that
// was closed at the start is refused, never filled with /dev/null and the
// run called a success.
TEST(ProgramFrame, ClosedStandardOutputIsNoPlaceForTheData) {
  TempDir dir;
  WriteFileBytes(dir / "x", "Hallo Welt");
  ASSERT_EQ(RunVk({"e", "/n", "/pGeheimnis", "x"}, dir.path()).exitCode, 1);
  for (const char* run : {"--stdout", "--tar"}) {
    SCOPED_TRACE(run);
    const VkRun refused = RunCommand("cd '" + dir.path() + "' && '" + ProgramCopy() + "' d " + run +
                                     " --unix-exit /n /pGeheimnis x 2>&1 >&- | tail -1");
    EXPECT_EQ(refused.output,
              "Die Standardausgabe ist geschlossen: bitte in eine Datei umleiten.\n");
  }
  const VkRun code = RunCommand("cd '" + dir.path() + "' && '" + ProgramCopy() +
                                "' d --stdout --unix-exit /n /pGeheimnis x >&- 2>&-; echo $?");
  EXPECT_EQ(code.output, "2\n");
}

// Runs the program as RunVk does, from a child process in which getrandom
// fails with ENOSYS (as on a kernel without it) and, when urandomStandIn is
// given, that file stands in for /dev/urandom in a mount namespace of the
// child's own. -2 as the exit code: the child could not be set up so.
VkRun RunWithoutGetRandom(const std::vector<std::string>& args, const std::string& dir,
                          const std::string& urandomStandIn = "") {
  ProgramCopy();  // made here, so that the child finds it
  TempDir result;
  const pid_t child = fork();
  if (child == 0) {
    if (!urandomStandIn.empty() &&
        (unshare(CLONE_NEWNS) != 0 ||
         mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
         mount(urandomStandIn.c_str(), "/dev/urandom", nullptr, MS_BIND, nullptr) != 0))
      _exit(2);
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_getrandom, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    const sock_fprog program{sizeof filter / sizeof filter[0], filter};
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
        prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0)
      _exit(2);
    const VkRun run = RunVk(args, dir);
    WriteFileBytes(result / "output", run.output);
    _exit(run.exitCode == 1 ? 1 : 0);  // RunVk's exit codes here are 0 or 1
  }
  int status = 0;
  waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) == 2) return {-2, ""};
  return {WEXITSTATUS(status), ReadFileBytes(result / "output")};
}

TEST(ProgramFrame, RandomNumbersFromDevUrandomWithoutGetRandom) {
  TempDir dir;
  WriteFileBytes(dir / "brief.txt", "Hallo Welt");
  VkRun run = RunWithoutGetRandom({"e", "/n", "/or", "/pGeheimnis", "brief.txt"}, dir.path());
  if (run.exitCode == -2) GTEST_SKIP() << "no seccomp filter could be set";
  EXPECT_EQ(run.exitCode, 1) << run.output;
  EXPECT_NE(ReadFileBytes(dir / "brief.txt"), "Hallo Welt");
  run = RunWithoutGetRandom({"d", "/n", "/pGeheimnis", "brief.txt"}, dir.path());
  EXPECT_EQ(run.exitCode, 1) << run.output;
  EXPECT_EQ(ReadFileBytes(dir / "brief.txt"), "Hallo Welt");
}

// Neither getrandom nor the kernel's device: a file of zeros in the
// device's place is no source either. The run ends before any file.
TEST(ProgramFrame, WithoutRandomNumbersTheRunEndsBeforeAnyFile) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root for a mount namespace";
  TempDir dir;
  WriteFileBytes(dir / "brief.txt", "Hallo Welt");
  WriteFileBytes(dir / "zeros", std::string(4096, '\0'));
  const VkRun run =
      RunWithoutGetRandom({"e", "/n", "/pGeheimnis", "/r", "brief.txt"}, dir.path(), dir / "zeros");
  if (run.exitCode == -2) GTEST_SKIP() << "no mount namespace or seccomp filter could be set";
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.output,
            "Das System liefert keine Zufallszahlen (getrandom, /dev/urandom) - Velkaris\n"
            "beendet.\n");
  EXPECT_EQ(ReadFileBytes(dir / "brief.txt"), "Hallo Welt");
  EXPECT_FALSE(PathExists(dir / "VELKARIS.RPT"));
}

// A log keeps to the 80-column screen: a message of this system's own
// that would pass column 80 after the file's name goes below, indented,
// as on the screen; the name stays whole.
TEST(ProgramFrame, LogPutsALongMessageOnALineOfItsOwn) {
  TempDir dir;
  WriteFileBytes(dir / "GROSS.DAT", "");
  ASSERT_EQ(truncate((dir / "GROSS.DAT").c_str(), off_t{1} << 31), 0);  // sparse
  const VkRun run = RunVk({"e", "/n", "/pGeheimnis", "GROSS.DAT"}, dir.path());
  EXPECT_EQ(run.exitCode, 1) << run.output;
  EXPECT_NE(run.output.find("  verschlüssele    GROSS.DAT\n"
                            "      Datei ist zu groß (höchstens 2.147.483.647 Bytes).\n"),
            std::string::npos)
      << run.output;
  // A message that covers the size display, after a long name: the size
  // display goes, the message stands below.
  const std::string name = "Jahresabschluss_Entwurf_Steuerberater_2024_final.ods";
  WriteFileBytes(dir / name, std::string(5000, 'x'));
  ASSERT_EQ(RunVk({"e", "/n", "/pGeheimnis", name}, dir.path()).exitCode, 1);
  const VkRun wrong = RunVk({"d", "/n", "/pFalsch123", name}, dir.path());
  EXPECT_NE(wrong.output.find("  entschlüssele " + name +
                              "\n"
                              "    PRÜFSUMMENFEHLER - falsches Passwort ?\n"),
            std::string::npos)
      << wrong.output;
}
