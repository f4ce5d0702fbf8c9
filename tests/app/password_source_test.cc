#include "app/password_source.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "app/run_settings.h"
#include "support/fault_file_system.h"
#include "support/run_vk.h"
#include "support/screen_console.h"

namespace {

// A read that fails inside the line (or before it) is no end of the
// line: the bytes before it must never become the password.
TEST(PasswordSourceRead, AReadThatFailsEndsTheRunWithoutAPassword) {
  TempDir dir;
  WriteFileBytes(dir / "pw", "Geheimnis\n");
  ASSERT_EQ(chmod((dir / "pw").c_str(), 0600), 0);
  for (const int nth : {1, 6, 10}) {
    SCOPED_TRACE(nth);
    FaultFileSystem fs(SystemFileSystem());
    fs.FailNthCall(FsCall::Read, nth, "pw");
    ScopedScreen screen;
    RunSettings settings;
    settings.Mode = RunMode::Encrypt;
    settings.PasswordFile = dir / "pw";
    PasswordText password{};
    EXPECT_FALSE(ReadPasswordSource(fs, settings, password));
    EXPECT_EQ(screen->Text(), "Das Passwort konnte nicht gelesen werden.\n");
    EXPECT_EQ(password.Length, 0);
  }
}

}  // namespace
