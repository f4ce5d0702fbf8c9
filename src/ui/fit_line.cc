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

std::string BreakAtBlanks(std::string_view text, int columns) {
  if (columns <= 0 || CharacterCount(text) <= static_cast<std::size_t>(columns))
    return std::string(text);
  std::string lines;
  while (CharacterCount(text) > static_cast<std::size_t>(columns)) {
    const std::size_t limit = OffsetOf(text, columns);
    std::size_t cut = text.rfind(' ', limit);  // the blank may stand just after the line
    const bool atBlank = cut != std::string_view::npos && cut > 0;
    if (!atBlank) cut = limit;
    lines += std::string(text.substr(0, cut)) + "\r\n";
    text.remove_prefix(atBlank ? cut + 1 : cut);
  }
  return lines + std::string(text);
}
