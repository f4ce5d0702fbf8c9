#include "ui/progress_bar.h"

#include <algorithm>

#include "platform/console.h"
#include "platform/cp437.h"

ProgressBar::ProgressBar(int width, uint8_t barChar, int64_t total)
    : Width(width), Step(width == 0 ? 1 : total / width), X(Con().WhereX()), Y(Con().WhereY()) {
  AppendUtf8(BarChar, Cp437ToUnicode(barChar));
}

void ProgressBar::Advance(int64_t bytesDone) {
  // A bar shorter than its width in bytes has no step; its callers never
  // advance it, and doing nothing keeps it safe if one does.
  if (Step == 0) return;
  Con().GotoXY(X + Drawn, Y);
  const int64_t target = std::min<int64_t>(bytesDone / Step, Width);
  std::string cells;
  for (int64_t i = Drawn; i < target; ++i) cells += BarChar;
  Con().Write(cells);
  if (target > Drawn) Drawn = static_cast<int>(target);
}

void ProgressBar::Fill() {
  Con().GotoXY(X, Y);
  std::string cells;
  for (int i = 0; i < Width; ++i) cells += BarChar;
  Con().Write(cells);
}

void ProgressBar::MoveToStart() {
  Con().GotoXY(X, Y);
}
