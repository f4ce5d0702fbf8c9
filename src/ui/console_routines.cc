#include "ui/console_routines.h"

#include "platform/console.h"
#include "platform/cp437.h"
#include "platform/process.h"

bool AskYesNo() {
  for (;;) {
    int key = Con().ReadKey();
    if (key == KeyEndOfInput || key == KeyBreak) return false;
    if (key >= 'a' && key <= 'z') key -= 'a' - 'A';
    if (key == 'J') return true;
    if (key == 'N') return false;
  }
}

void Beep(bool soundOn) {
  if (soundOn) Con().Bell();
}

std::string FormatThousands(int64_t n) {
  if (n <= 0) return "0";
  const std::string digits = std::to_string(n);
  std::string text;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) text += '.';
    text += digits[i];
  }
  return text;
}

std::string Blanks(int n) {
  return n > 0 ? std::string(static_cast<std::size_t>(n), ' ') : std::string();
}

namespace {

// Unicode's format characters (category Cf): invisible, but they reorder
// (U+202E) or hide what follows, so a name could read as another. The
// line and paragraph separators (U+2028, U+2029) end a line on terminals
// that honour them.
constexpr char32_t FormatRanges[][2] = {
    {0x00AD, 0x00AD},   {0x0600, 0x0605},   {0x061C, 0x061C},   {0x06DD, 0x06DD},
    {0x070F, 0x070F},   {0x0890, 0x0891},   {0x08E2, 0x08E2},   {0x180E, 0x180E},
    {0x200B, 0x200F},   {0x2028, 0x202E},   {0x2060, 0x2064},   {0x2066, 0x206F},
    {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},   {0x110BD, 0x110BD}, {0x110CD, 0x110CD},
    {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0001, 0xE0001},
    {0xE0020, 0xE007F},
};

bool Unshowable(char32_t c) {
  if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return true;  // C0, DEL and C1 controls
  for (const auto& range : FormatRanges)
    if (c >= range[0] && c <= range[1]) return true;
  return false;
}

}  // namespace

std::string Shown(std::string_view text) {
  std::string shown;
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t start = pos;
    const char32_t c = NextCodePoint(text, pos);
    if (c != InvalidCodePoint && Unshowable(c)) {
      shown += '?';
    } else {
      shown.append(text.substr(start, pos - start));
    }
  }
  return shown;
}

bool BreakPending() {
  if (BreakFlag != 1) return false;
  BreakFlag = 0;
  return true;
}

bool BreakWaiting() {
  return BreakFlag == 1;
}
