/*
 * Small console helpers; the settings and the break flag they consult are globals held elsewhere.
 */
#include "console/console_routines.h"

#include "frame/program.h"
#include "frame/run_settings.h"
#include "platform/console.h"

bool AskYesNo() {
  for (;;) {
    int key = Con().ReadKey();
    // End of input counts as no, so the loop cannot spin on a closed input.
    if (key == KeyEndOfInput) return false;
    if (key >= 'a' && key <= 'z') key -= 'a' - 'A';
    if (key == 'J') return true;
    if (key == 'N') return false;
  }
}

void Beep() {
  if (RunSettings.SoundOff == 0) Con().Bell();
}

// Takes three digits at a time from the billions down: 1234567 gives q = 0, 1, 234, 567 and so
// "1.234.567". Zero and negative numbers give "0".
std::string FormatThousands(int32_t n) {
  if (n <= 0) return "0";
  std::string text;
  int32_t divisor = 1000000000;
  bool written = false;
  for (int group = 0; group < 4; ++group) {
    const int32_t q = n / divisor;
    n %= divisor;
    if (written) {
      char digits[4] = {char('0' + q / 100), char('0' + q / 10 % 10), char('0' + q % 10), 0};
      text += digits;
    } else if (q != 0) {
      text += std::to_string(q);
      written = true;
    }
    if (group < 3) {
      divisor /= 1000;
      if (written) text += '.';
    }
  }
  return text;
}

std::string Blanks(int n) {
  return n > 0 ? std::string(static_cast<std::size_t>(n), ' ') : std::string();
}

bool BreakPending() {
  if (BreakFlag != 1) return false;
  // Cleared on reading, so one break is reported once.
  BreakFlag = 0;
  return true;
}
