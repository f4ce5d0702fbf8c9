// The program's ways out before any file is touched, through the real binary.
#include <gtest/gtest.h>
#include <sys/wait.h>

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
  };
  TempDir dir;
  for (const auto& c : cases) {
    const VkRun run = RunVk(c.args, dir.path(), c.input);
    SCOPED_TRACE(c.args.empty() ? "(none)" : c.args[0]);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.output.substr(0, c.start.size()), c.start);
    EXPECT_TRUE(EndsWith(run.output, UsageEnd)) << run.output;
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
  EXPECT_EQ(RunWithClosedDescriptors("d --stdout /n /r /pGeheimnis x", dir.path()), 1);
  const std::string report = ReadFileBytes(dir / "VELKARIS.RPT");
  EXPECT_EQ(report.rfind("Velkaris Report-Datei\r\n", 0), 0u) << report;
  EXPECT_EQ(report.find("Version"), std::string::npos) << report;
}
