/*
 * Holds back a line until later text or a cursor move sends it out first.
 */
#include "ui/quiet_console.h"

void QuietConsole::StartHolding() {
  holding_ = true;
  held_.clear();
  spoke_ = false;
}

void QuietConsole::Release() {
  // Set even with nothing held, so unheld text counts too.
  spoke_ = true;
  if (held_.empty()) return;
  inner_.Write(held_);
  held_.clear();
}

void QuietConsole::Write(std::string_view text) {
  if (holding_) {
    held_.append(text);
    return;
  }
  if (text.empty()) return;
  Release();
  inner_.Write(text);
}

void QuietConsole::GotoXY(int x, int y) {
  Release();
  inner_.GotoXY(x, y);
}
