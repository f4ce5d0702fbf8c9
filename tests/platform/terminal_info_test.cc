#include "platform/terminal_info.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "support/run_vk.h"

namespace {

// A compiled terminfo entry of the legacy format with 11 strings, the
// last of them ("cup") at the given offset: -1 means absent.
std::string Entry(int cupOffset) {
  std::string data;
  const auto put = [&data](int v) {
    data += static_cast<char>(v & 0xFF);
    data += static_cast<char>((v >> 8) & 0xFF);
  };
  for (const int v : {0432, 5, 1, 1, 11, 4}) put(v);
  data += std::string("test", 5);  // names, then one boolean
  data += '\1';
  put(80);  // one number, already on an even byte
  for (int i = 0; i < 10; ++i) put(-1);
  put(cupOffset);
  data += std::string("\x1b[H", 4);
  return data;
}

TEST(TerminalCanMoveCursor, FromTheNameAndTheTerminfoEntry) {
  TempDir dir;
  std::filesystem::create_directory(dir / "t");
  std::filesystem::create_directory(dir / "6e");  // the hexadecimal form of "n"
  WriteFileBytes(dir / "t/tty-with-cup", Entry(0));
  WriteFileBytes(dir / "6e/no-cup", Entry(-1));
  WriteFileBytes(dir / "t/torn", "garbage");
  setenv("TERMINFO", dir.path().c_str(), 1);
  EXPECT_TRUE(TerminalCanMoveCursor("tty-with-cup"));
  EXPECT_FALSE(TerminalCanMoveCursor("no-cup"));
  EXPECT_TRUE(TerminalCanMoveCursor("torn"));  // not an entry: the other directories decide
  EXPECT_TRUE(TerminalCanMoveCursor("not-anywhere"));
  EXPECT_FALSE(TerminalCanMoveCursor("dumb"));
  EXPECT_FALSE(TerminalCanMoveCursor(""));
  EXPECT_FALSE(TerminalCanMoveCursor(nullptr));
  unsetenv("TERMINFO");
}

}  // namespace
