#include "ui/console_routines.h"

#include "platform/console.h"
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

std::string Shown(std::string_view text) {
  std::string shown(text);
  // Bytes below 0x80 are never part of a longer UTF-8 sequence.
  for (char& c : shown)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  return shown;
}

bool BreakPending() {
  if (BreakFlag != 1) return false;
  BreakFlag = 0;
  return true;
}
