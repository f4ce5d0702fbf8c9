// A break while a file is being worked on, at a terminal: Ctrl-C's signal
// or a SIGTERM ends the run at the next cycle with the source untouched,
// no temporary file left and the terminal as it was.
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "proofs/proof_files.h"
#include "support/run_vk.h"
#include "support/terminal_run.h"

namespace {

// The settings a fresh terminal starts with.
termios FreshTerminalSettings() {
  int master = -1, slave = -1;
  termios settings{};
  if (openpty(&master, &slave, nullptr, nullptr, nullptr) == 0) {
    tcgetattr(slave, &settings);
    close(slave);
    close(master);
  }
  return settings;
}

bool SameSettings(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::equal(a.c_cc, a.c_cc + NCCS, b.c_cc);
}

struct BreakCase {
  const char* mode;
  int signal;
  const char* barCell;  // the first cell of the file's bar shows that the body is under way
};

TEST(BreakProof, SignalDuringTheBodyAbortsAndRestoresEverything) {
  // Many cycles: the break is seen at the start of the next one, long
  // before the file could be finished.
  const std::string plain = TestData(80 * CycleBytes + 12345);
  for (const BreakCase& c : {BreakCase{"e", SIGINT, "░"}, BreakCase{"d", SIGTERM, "▒"}}) {
    SCOPED_TRACE(c.mode);
    TempDir work;
    WriteFileBytes(work / "gross.dat", plain);
    if (c.mode[0] == 'd') RunVk({"e", "/n", PasswordOption, "gross.dat"}, work.path());
    const std::string source = ReadFileBytes(work / "gross.dat");

    const termios before = FreshTerminalSettings();
    const TerminalProcess vk =
        StartAtTerminal({c.mode, PasswordOption, "gross.dat"}, work.path(), &before);
    ASSERT_GT(vk.pid, 0);
    std::string output;
    // The go-ahead is typed at the terminal, so its settings were changed
    // for the key and must have been put back.
    ASSERT_TRUE(ReadUntil(vk.master, output, "<j/n> ?") && WaitForReading(vk.master)) << output;
    ASSERT_EQ(write(vk.master, "j", 1), 1);
    ASSERT_TRUE(ReadUntil(vk.master, output, "Bytes ]")) << output;
    const bool working = ReadUntil(vk.master, output, c.barCell, output.find("Bytes ]"));
    kill(vk.pid, c.signal);
    EXPECT_TRUE(working) << output;
    EXPECT_TRUE(ReadUntil(vk.master, output, "")) << output;
    const int exitCode = WaitForExit(vk.pid);
    termios after{};
    EXPECT_EQ(tcgetattr(vk.master, &after), 0);
    close(vk.master);

    EXPECT_NE(output.find("\nBENUTZERABBRUCH.\r"), std::string::npos) << output;
    EXPECT_EQ(exitCode, 0);
    EXPECT_TRUE(ReadFileBytes(work / "gross.dat") == source) << "the source changed";
    EXPECT_FALSE(PathExists(work / "VK.TMP"));
    EXPECT_TRUE(SameSettings(before, after));
  }
}

}  // namespace
