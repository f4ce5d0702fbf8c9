// The consoles of this system: a terminal when standard output is one,
// plain output otherwise (pipes, files, logs).
#pragma once

#include <string>

#include "platform/console.h"
#include "platform/keyboard.h"

// Draws the screen on a terminal with escape sequences. The cursor position
// is tracked here, so the terminal is never asked where it is; rows count
// from the row the program started on.
class TerminalConsole : public Console {
 public:
  TerminalConsole(int outFd, int inFd, bool colors);
  ~TerminalConsole() override;
  void Write(std::string_view text) override;
  void SetTextColor(uint8_t color) override;
  void SetBackground(uint8_t color) override;
  int WhereX() const override { return x_; }
  int WhereY() const override { return y_; }
  void GotoXY(int x, int y) override;
  int ReadKey() override { return keyboard_.ReadKey(); }
  bool InputIsTerminal() const override { return keyboard_.IsTerminal(); }
  void Bell() override;

 private:
  void Emit(std::string_view bytes);

  int fd_;
  bool colors_;
  Keyboard keyboard_;
  int x_ = 1, y_ = 1;
};

// Writes each screen line once, as its final state would read, without
// escape sequences, colours or bar cells. A line that a terminal would
// overwrite (the cursor sent back to its column 1) is kept as a line.
class PlainConsole : public Console {
 public:
  PlainConsole(int outFd, int inFd);
  ~PlainConsole() override;
  void Write(std::string_view text) override;
  void SetTextColor(uint8_t) override {}
  void SetBackground(uint8_t) override {}
  int WhereX() const override { return x_; }
  int WhereY() const override { return y_; }
  void GotoXY(int x, int y) override;
  int ReadKey() override { return keyboard_.ReadKey(); }
  bool InputIsTerminal() const override { return keyboard_.IsTerminal(); }
  void Bell() override {}

 private:
  void EndLine();

  int fd_;
  Keyboard keyboard_;
  std::u32string line_;
  int x_ = 1, y_ = 1;
  bool lineKept_ = false;  // the line was ended by a return to column 1
};

// The console for this process: a terminal or plain output, chosen by
// what standard output is; colours unless NO_COLOR is set or TERM is dumb.
Console* OpenSystemConsole();
