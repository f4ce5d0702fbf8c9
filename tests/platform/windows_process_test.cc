// The services of the process that the Windows build has already: the
// program's directory, the user's settings directory, the local time,
// random numbers and threads.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <cstdlib>
#include <string>

#include "platform/local_time.h"
#include "platform/process.h"
#include "platform/system_random.h"
#include "platform/thread.h"

namespace {

TEST(WindowsProcess, ProgramDirectoryHoldsTheRunningProgram) {
  const std::string dir = ProgramDirectory(nullptr);
  ASSERT_FALSE(dir.empty());
  EXPECT_EQ(dir.back(), '\\');
  // argv[0] may hold no separator at all: find_last_of then gives npos, npos + 1 wraps to 0, and
  // substr keeps the whole name.
  const std::string self = __argv[0];  // as the test was started: a path, or a name
  const std::string name = self.substr(self.find_last_of("\\/") + 1);
  EXPECT_NE(GetFileAttributesA((dir + name).c_str()), INVALID_FILE_ATTRIBUTES) << dir << name;
}

TEST(WindowsProcess, UserSettingsLiveUnderAppData) {
  const char* saved = std::getenv("APPDATA");
  // The pointer from getenv may not outlive a change to the variable, so its text is copied before
  // the first _putenv_s.
  const std::string kept = saved != nullptr ? saved : "";
  _putenv_s("APPDATA", "C:\\Benutzer\\anna\\AppData\\Roaming");
  EXPECT_EQ(UserConfigDirectory(), "C:\\Benutzer\\anna\\AppData\\Roaming\\");
  // An empty value removes the variable on Windows, so this is the case of no APPDATA at all. The
  // last call relies on the same rule: a variable that was unset before the test ends up unset
  // again.
  _putenv_s("APPDATA", "");
  EXPECT_EQ(UserConfigDirectory(), "");
  _putenv_s("APPDATA", kept.c_str());
}

TEST(WindowsProcess, LocalTimeIsTheSystemsLocalTime) {
  SYSTEMTIME before;
  GetLocalTime(&before);
  const LocalTime now = LocalTimeNow();
  EXPECT_EQ(now.Year, before.wYear);
  EXPECT_GE(now.Month, 1);
  EXPECT_LE(now.Month, 12);
  EXPECT_GE(now.Day, 1);
  EXPECT_LE(now.Hour, 23);
  EXPECT_LE(now.Minute, 59);
}

TEST(WindowsProcess, RandomBytesComeFromTheSystem) {
  ASSERT_TRUE(OpenSystemRandom());
  unsigned char a[32] = {}, b[32] = {};
  SystemRandomBytes(a, sizeof a);
  SystemRandomBytes(b, sizeof b);
  EXPECT_NE(std::string(reinterpret_cast<char*>(a), sizeof a),
            std::string(reinterpret_cast<char*>(b), sizeof b));
  // Both buffers start zeroed, so a call that wrote nothing would show here.
  EXPECT_NE(std::string(reinterpret_cast<char*>(a), sizeof a), std::string(sizeof a, '\0'));
}

TEST(WindowsProcess, ThreadsRunAndAreJoined) {
  std::atomic<int> ran{0};
  {
    // The inner block ends the thread object's life before the count is read: its destructor has
    // to wait for the thread, or ran could still be 0 below. The counter is declared outside the
    // block so that it outlives the thread.
    SignalFreeThread thread;
    ASSERT_TRUE(thread.Start([](void* count) { ++*static_cast<std::atomic<int>*>(count); }, &ran));
    EXPECT_FALSE(thread.Start([](void*) {}, nullptr)) << "one thread per object";
  }
  EXPECT_EQ(ran.load(), 1);
  EXPECT_GE(UsableProcessors(), 1);
}

}  // namespace
