/*
 * Decodes UTF-8 text into a grid of coloured cells and gives it back as plain rows, while keys
 * come from a queue filled beforehand. Write hands everything but CR and LF to Put, and both move
 * down through LineFeed, which saves the top row's text before scrolling it away. Columns and rows
 * count from 1; column width_ + 1 means that a wrap is pending.
 */
#include "support/screen_console.h"

#include <algorithm>

#include "platform/cp437.h"

ScreenConsole::ScreenConsole() : cells_(MaxColumns * Rows) {}

void ScreenConsole::Write(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    const char32_t c = NextCodePoint(text, pos);
    if (c == U'\r') {
      x_ = 1;
    } else if (c == U'\n') {
      x_ = std::min(x_, width_);  // a pending wrap is over
      LineFeed();
    } else {
      Put(c == InvalidCodePoint ? U'?' : c);
    }
  }
}

void ScreenConsole::Put(char32_t c) {
  const int cells = CellWidth(c);
  // Past the last cell (a wrap pending), or a wide character in the last
  // cell alone: the row wraps before the character, as a terminal's does.
  if (x_ + cells - 1 > width_) {
    ++wraps_;
    x_ = 1;
    LineFeed();
  }
  for (int i = 0; i < cells; ++i) {
    // Rows lie MaxColumns cells apart whatever width_ is, so SetWidth moves no cells.
    Cell& cell = cells_[(y_ - 1) * MaxColumns + (x_ - 1)];
    cell.Char = i == 0 ? c : WideTail;
    cell.Color = color_;
    cell.Background = background_;
    ++x_;  // width_ + 1 after the last cell: the wrap waits for the next character
  }
}

void ScreenConsole::LineFeed() {
  if (y_ < Rows) {
    ++y_;
    return;
  }
  scrolledOff_.push_back(RowText(cells_.data()));
  std::move(cells_.begin() + MaxColumns, cells_.end(), cells_.begin());
  std::fill(cells_.end() - MaxColumns, cells_.end(), Cell{U' ', color_, background_});
}

void ScreenConsole::GotoXY(int x, int y) {
  x_ = std::clamp(x, 1, width_);
  y_ = std::clamp(y, 1, Rows);
}

int ScreenConsole::ReadKey() {
  if (keys_.empty()) return KeyEndOfInput;
  const int key = keys_.front();
  keys_.pop_front();
  return key;
}

void ScreenConsole::TypeKeys(std::string_view keys) {
  // Through unsigned char, byte 0xC3 is queued as 195 and not as a negative key.
  for (char c : keys) keys_.push_back(static_cast<unsigned char>(c));
}

std::string ScreenConsole::RowText(const Cell* row) const {
  std::string text;
  for (int i = 0; i < width_; ++i)
    if (row[i].Char != WideTail) AppendUtf8(text, row[i].Char);
  // In a blank row the search gives npos, and npos + 1 is 0, so all the text goes.
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

std::string ScreenConsole::Row(int y) const {
  return RowText(&cells_[(y - 1) * MaxColumns]);
}

std::string ScreenConsole::Text() const {
  std::string text;
  for (const std::string& row : scrolledOff_) text += row + "\n";
  for (int y = 1; y <= Rows; ++y) text += Row(y) + "\n";
  while (text.size() >= 2 && text[text.size() - 1] == '\n' && text[text.size() - 2] == '\n') {
    text.pop_back();
  }
  // With nothing but blank rows, the loop above stops at one last newline.
  if (text == "\n") text.clear();
  return text;
}
