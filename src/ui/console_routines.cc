/*
 * Reads a yes/no key, sounds the bell, builds text for screen lines and polls BreakFlag, which of
 * these routines BreakPending alone resets.
 */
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
    // A dot goes before a digit when the digits left are a multiple of three: in 65000 at i = 2, 5
    // - 2 = 3.
    if (i > 0 && (digits.size() - i) % 3 == 0) text += '.';
    text += digits[i];
  }
  return text;
}

std::string Blanks(int n) {
  return n > 0 ? std::string(static_cast<std::size_t>(n), ' ') : std::string();
}

std::string Shown(std::string_view text) {
  std::string shown;
  for (std::size_t pos = 0; pos < text.size();) {
    // NextCodePoint moves pos on; start keeps the first byte for the raw copy.
    const std::size_t start = pos;
    const char32_t c = NextCodePoint(text, pos);
    // A byte that is not UTF-8 goes on as it came: the console shows it as "?".
    if (c == InvalidCodePoint) {
      shown.append(text.substr(start, pos - start));
    } else {
      AppendUtf8(shown, ShownAs(c));
    }
  }
  return shown;
}

bool BreakPending() {
  // Any value but 1 stays as it is.
  if (BreakFlag != 1) return false;
  BreakFlag = 0;
  return true;
}

bool BreakWaiting() {
  return BreakFlag == 1;
}
