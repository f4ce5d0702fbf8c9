#include "ui/fit_line.h"

#include "platform/cp437.h"

namespace {

// The byte offset after the first n characters of text.
std::size_t OffsetOf(std::string_view text, std::size_t n) {
  std::size_t pos = 0;
  for (std::size_t i = 0; i < n && pos < text.size(); ++i) NextCodePoint(text, pos);
  return pos;
}

}  // namespace

std::string ShortenMiddle(std::string_view name, int columns) {
  if (columns <= 0) return {};
  const std::size_t count = CharacterCount(name);
  if (count <= static_cast<std::size_t>(columns)) return std::string(name);
  const std::size_t kept = static_cast<std::size_t>(columns) - 1;
  const std::size_t tail = kept / 2, head = kept - tail;
  return std::string(name.substr(0, OffsetOf(name, head))) + "…" +
         std::string(name.substr(OffsetOf(name, count - tail)));
}
