// The program's ways out before any file is touched, through the real binary.
#include <gtest/gtest.h>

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
