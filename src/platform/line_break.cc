#include "platform/line_break.h"

#include "platform/cp437.h"

namespace {

// The byte offset after the longest start of text that takes at most cells cells.
std::size_t HeadEnd(std::string_view text, int cells) {
  std::size_t pos = 0;
  int used = 0;
  while (pos < text.size()) {
    std::size_t next = pos;
    used += CellWidth(NextCodePoint(text, next));
    if (used > cells) break;
    pos = next;
  }
  return pos;
}

}  // namespace

std::string BreakAtBlanks(std::string_view text, int columns, int firstColumns) {
  if (columns <= 0 || text.empty()) return std::string(text);
  std::string rows;
  int room = firstColumns;
  while (static_cast<int>(CellCount(text)) > room) {
    const std::size_t limit = HeadEnd(text, room < 0 ? 0 : room);
    std::size_t cut = text.rfind(' ', limit);  // the blank may stand just after the row
    const bool atBlank = cut != std::string_view::npos && cut > 0;
    if (!atBlank && room < columns) {  // a row begun: its first word goes to the next
      rows += "\r\n";
      room = columns;
      continue;
    }
    if (!atBlank) cut = limit;
    if (cut == 0) NextCodePoint(text, cut);  // a character wider than a row goes alone
    rows += std::string(text.substr(0, cut));
    text.remove_prefix(atBlank ? cut + 1 : cut);
    if (!text.empty()) rows += "\r\n";
    room = columns;
  }
  return rows + std::string(text);
}
