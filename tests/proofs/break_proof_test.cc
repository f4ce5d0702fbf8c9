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
#include "support/pty_session.h"
#include "support/run_vk.h"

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

    PtyOptions options;
    options.settings = FreshTerminalSettings();
    const termios before = *options.settings;
    PtySession vk({c.mode, PasswordOption, "gross.dat"}, work.path(), options);
    ASSERT_TRUE(vk.Started());
    // The go-ahead is typed at the terminal, so its settings were changed
    // for the key and must have been put back.
    ASSERT_TRUE(vk.ReadUntil("<j/n> ?") && vk.WaitForKeyMode()) << vk.Output();
    ASSERT_TRUE(vk.Type("j"));
    ASSERT_TRUE(vk.ReadUntil("Bytes ]")) << vk.Output();
    const bool working = vk.ReadUntil(c.barCell, vk.Output().find("Bytes ]"));
    vk.Signal(c.signal);
    EXPECT_TRUE(working) << vk.Output();
    const int exitCode = vk.Finish();
    const termios after = vk.Settings();
    const std::string& output = vk.Output();

    EXPECT_NE(output.find("\nBENUTZERABBRUCH.\r"), std::string::npos) << output;
    EXPECT_EQ(exitCode, 0);
    EXPECT_TRUE(ReadFileBytes(work / "gross.dat") == source) << "the source changed";
    EXPECT_FALSE(PathExists(work / "VK.TMP"));
    EXPECT_TRUE(SameSettings(before, after));
  }
}

}  // namespace
