// An in-memory text screen of 25 rows, 80 columns unless set wider or
// narrower, with cursor, colours, scrolling and a terminal's wrap, and a
// scripted keyboard: tests assert exactly what a person would see.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "platform/console.h"

class ScreenConsole : public Console {
 public:
  static constexpr int MaxColumns = 160;
  static constexpr int Rows = 25;

  static constexpr char32_t WideTail = 0xFFFFFFFE;  // the second cell of a wide character

  struct Cell {
    char32_t Char = U' ';
    uint8_t Color = ColorLightGrey;
    uint8_t Background = ColorBlack;
  };

  ScreenConsole();

  void Write(std::string_view text) override;
  void SetTextColor(uint8_t color) override { color_ = color; }
  void SetBackground(uint8_t color) override { background_ = color; }
  int WhereX() const override { return x_; }
  int WhereY() const override { return y_; }
  void GotoXY(int x, int y) override;
  int ReadKey() override;
  // The typed keys, as the bytes of a piped line.
  int ReadByte() override { return ReadKey(); }
  bool InputIsTerminal() const override { return inputIsTerminal_; }
  void Bell() override { ++bells_; }
  // Columns of the screen (at most MaxColumns). As on a terminal, the
  // last cell may be written: the row wraps only when a character follows
  // it before a line end or a cursor move.
  int Width() const override { return width_; }
  void SetWidth(int columns) { width_ = columns; }
  // Characters that wrapped to the next row: no line of the program does.
  int Wraps() const { return wraps_; }

  // Keys the next ReadKey calls return; after them, KeyEndOfInput.
  void TypeKeys(std::string_view keys);
  void TypeKey(int key) { keys_.push_back(key); }
  void SetInputIsTerminal(bool terminal) { inputIsTerminal_ = terminal; }

  // Row y (1..25) as UTF-8, trailing blanks removed.
  std::string Row(int y) const;
  // Every row that scrolled off, then the screen, one "\n" after each row,
  // trailing blanks and trailing empty rows removed.
  std::string Text() const;
  const Cell& At(int x, int y) const { return cells_[(y - 1) * MaxColumns + (x - 1)]; }
  uint8_t TextColor() const { return color_; }
  uint8_t Background() const { return background_; }
  int Bells() const { return bells_; }
  int KeysLeft() const { return static_cast<int>(keys_.size()); }

 private:
  void Put(char32_t c);
  void LineFeed();
  std::string RowText(const Cell* row) const;

  std::vector<Cell> cells_;
  std::vector<std::string> scrolledOff_;
  std::deque<int> keys_;
  int width_ = 80;
  int wraps_ = 0;
  int x_ = 1, y_ = 1;
  uint8_t color_ = ColorLightGrey, background_ = ColorBlack;
  int bells_ = 0;
  bool inputIsTerminal_ = true;
};

// Installs a fresh screen as the console for the life of a test.
class ScopedScreen {
 public:
  ScopedScreen() { SetConsole(&screen_); }
  ~ScopedScreen() { SetConsole(nullptr); }
  ScreenConsole* operator->() { return &screen_; }
  ScreenConsole& operator*() { return screen_; }

 private:
  ScreenConsole screen_;
};
