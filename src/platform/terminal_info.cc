/*
 * Reads compiled terminfo entries directly to tell whether a terminal type can move its cursor.
 * Directories are searched in order, and the first that yields a recognised entry settles the
 * answer; if none does, the answer is yes.
 */
#include "platform/terminal_info.h"

#include <stdlib.h>
#include <string.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>

namespace {

constexpr int CursorAddressIndex = 10;  // "cup" among the terminfo strings

// Little-endian and signed: bytes FF FF give -1. The caller makes sure that at + 1 is within data.
int Short(const std::string& data, std::size_t at) {
  return static_cast<int16_t>(static_cast<uint8_t>(data[at]) | static_cast<uint8_t>(data[at + 1])
                                                                   << 8);
}

// The compiled entry: 1 when it has cursor addressing, 0 when not, -1
// when the data is no entry.
int HasCursorAddress(const std::string& data) {
  if (data.size() < 12) return -1;
  const int magic = Short(data, 0);
  // The magic number sets the width of the numbers section only; string offsets take two bytes in
  // both formats.
  const std::size_t numberSize = magic == 0432 ? 2 : magic == 01036 ? 4 : 0;
  if (numberSize == 0) return -1;
  const int names = Short(data, 2), bools = Short(data, 4), numbers = Short(data, 6);
  const int strings = Short(data, 8);
  if (names < 0 || bools < 0 || numbers < 0 || strings < 0) return -1;
  // With names 6, bools 3 and two 2-byte numbers, 21 is rounded up to 22, and the wanted offset
  // lies at 22 + 4 + 20 = 46.
  std::size_t at = 12 + names + bools;
  at += at % 2;  // the numbers start on an even byte
  at += numbers * numberSize + CursorAddressIndex * 2;
  if (strings <= CursorAddressIndex || at + 2 > data.size()) return 0;
  return Short(data, at) >= 0 ? 1 : 0;  // -1: absent, -2: cancelled
}

std::string ReadEntry(const std::string& dir, const std::string& name) {
  static const char Hex[] = "0123456789abcdef";
  const unsigned char first = static_cast<unsigned char>(name[0]);
  // The subdirectory is the name's first character or its hex code: xterm is looked for under "x",
  // then "78".
  for (const std::string& sub :
       {std::string(1, name[0]), std::string{Hex[first >> 4], Hex[first & 15]}}) {
    std::ifstream file(dir + "/" + sub + "/" + name, std::ios::binary);
    if (file) return std::string(std::istreambuf_iterator<char>(file), {});
  }
  // Empty data counts as no entry, so the search goes on to the next directory.
  return {};
}

}  // namespace

bool TerminalCanMoveCursor(const char* term) {
  if (term == nullptr || *term == '\0' || strcmp(term, "dumb") == 0) return false;
  const std::string name(term);
  if (name.find('/') != std::string::npos) return true;  // no path outside the terminfo dirs
  std::string dirs[5];
  if (const char* own = getenv("TERMINFO")) dirs[0] = own;
  if (const char* home = getenv("HOME")) dirs[1] = std::string(home) + "/.terminfo";
  dirs[2] = "/etc/terminfo";
  dirs[3] = "/lib/terminfo";
  dirs[4] = "/usr/share/terminfo";
  for (const std::string& dir : dirs) {
    if (dir.empty()) continue;
    const int found = HasCursorAddress(ReadEntry(dir, name));
    if (found >= 0) return found == 1;
  }
  return true;
}
