/*
 * Holds the one installed console and lays out multi-row text for it, joining all rows into a
 * single Write.
 */
#include "platform/console.h"

#include <cstdlib>
#include <string>

#include "platform/line_break.h"

namespace {
Console* current = nullptr;
}

Console& Con() {
  if (current == nullptr) std::abort();  // a console is installed before any output
  return *current;
}

void SetConsole(Console* console) {
  current = console;
}

void WriteLine(std::string_view text) {
  Console& con = Con();
  const int room = con.Width();
  // At width 80 with the cursor in column 11, 70 columns remain.
  int first = room - (con.WhereX() - 1);
  std::string out;
  // The <= lets empty text still produce one line end.
  for (std::size_t start = 0; start <= text.size();) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view row = text.substr(start, end - start);
    if (!row.empty() && row.back() == '\r') row.remove_suffix(1);
    out += BreakAtBlanks(row, room, first) + "\r\n";
    first = room;
    start = end + 1;
  }
  con.Write(out);
}
