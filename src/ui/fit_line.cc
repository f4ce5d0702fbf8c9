#include "ui/fit_line.h"

#include "platform/console.h"
#include "platform/cp437.h"

namespace {

// The byte offset after the longest start of text that takes at most cells cells.
std::size_t HeadEnd(std::string_view text, std::size_t cells) {
  std::size_t pos = 0, used = 0;
  while (pos < text.size()) {
    std::size_t next = pos;
    used += static_cast<std::size_t>(CellWidth(NextCodePoint(text, next)));
    if (used > cells) break;
    pos = next;
  }
  return pos;
}

// The byte offset where the longest end of text that takes at most cells cells begins.
std::size_t TailStart(std::string_view text, std::size_t cells) {
  std::size_t left = CellCount(text), pos = 0;
  while (left > cells && pos < text.size())
    left -= static_cast<std::size_t>(CellWidth(NextCodePoint(text, pos)));
  return pos;
}

}  // namespace

std::string ShortenMiddle(std::string_view name, int columns) {
  if (columns <= 0) return {};
  if (CellCount(name) <= static_cast<std::size_t>(columns)) return std::string(name);
  const std::size_t kept = static_cast<std::size_t>(columns) - 1;
  const std::size_t tail = kept / 2, head = kept - tail;
  return std::string(name.substr(0, HeadEnd(name, head))) + "…" +
         std::string(name.substr(TailStart(name, tail)));
}

int RowCells() {
  return Con().HasEdge() ? Con().Width() : 80;
}
