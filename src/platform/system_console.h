// The consoles of this system: a terminal when standard output is one
// that can move the cursor and is wide enough, plain output otherwise
// (pipes, files, logs, dumb or narrow terminals).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/keyboard.h"

// Draws the screen on a terminal with escape sequences. The cursor position
// is tracked here, so the terminal is never asked where it is; rows count
// from the row the program started on. The cursor's row is remembered, so
// that it can be drawn again where the cursor stands after a stop (Ctrl-Z,
// fg), when the shell has written lines of its own.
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
  int ReadKey() override;
  int ReadByte() override;
  int ReadKeyOrResize() override;
  bool InputIsTerminal() const override { return keyboard_.IsTerminal(); }
  void Bell() override;
  // The terminal's columns, asked again after each size change.
  int Width() const override;
  void KeysDone() override;

 private:
  static constexpr int RowCells = 512;
  void Emit(std::string_view bytes);
  void ClearRow();
  void RedrawAfterStop();
  void AppendColors(std::string& out, bool lineEnd);

  int fd_;
  bool colors_;
  uint8_t color_ = ColorLightGrey, background_ = ColorBlack;  // as set
  int shownForeground_ = 39, shownBackground_ = 49;           // as sent: the defaults
  Keyboard keyboard_;
  int x_ = 1, y_ = 1;
  char32_t row_[RowCells] = {};  // the cursor's row as drawn (may hold an echoed password)
  int rowLength_ = 0;
  mutable int columns_ = 0;  // 0: to be asked
};

// Writes each screen line once, as its final state would read, without
// escape sequences, colours or bar cells. A line that a terminal would
// overwrite (the cursor sent back to its column 1) is kept as a line.
//
// A person typing must see the prompts: with promptFd a terminal, each
// key read first shows there the lines written since it last got any (the
// search and counts a question refers to), then the unfinished line (the
// question, the password field) with the cursor in place, in plain text;
// the bell rings there too. promptFd may be outFd itself (a dumb
// terminal): a line that was shown is then written over when it ends, not
// written twice. When outFd is a pipe whose reader shows it on that
// terminal (vk ... | tee vk.log), the lines reach it through the reader:
// a key read first waits until the reader has taken what was written, and
// a shown line is blanked when it ends, so that the reader's copy takes
// its place.
class PlainConsole : public Console {
 public:
  // ownsPrompt: promptFd was opened for this console, which closes it.
  PlainConsole(int outFd, int inFd, int promptFd = -1, bool ownsPrompt = false);
  ~PlainConsole() override;
  void Write(std::string_view text) override;
  void SetTextColor(uint8_t) override {}
  void SetBackground(uint8_t) override {}
  int WhereX() const override { return x_; }
  int WhereY() const override { return y_; }
  void GotoXY(int x, int y) override;
  int ReadKey() override;
  int ReadByte() override;
  bool InputIsTerminal() const override { return keyboard_.IsTerminal(); }
  void Bell() override;
  // Plain output has no edge; a log's lines never wrap.
  int Width() const override { return 1024; }
  bool HasEdge() const override { return false; }
  void KeepRestOfLineOffLog() override { offLogFrom_ = x_; }
  void KeysDone() override;

 private:
  void EndLine();
  void ShowPrompt();
  void WaitForReader();  // until the pipe's reader has taken what was written

  int fd_;
  int promptFd_;
  bool ownsPrompt_;
  Keyboard keyboard_;
  std::u32string line_;
  std::vector<std::u32string> unshown_;  // lines ended since the prompt terminal got any
  int x_ = 1, y_ = 1;
  bool lineKept_ = false;  // the line was ended by a return to column 1
  std::size_t shown_ = 0;  // cells of line_ on the prompt terminal (0: none)
  int readerShows_ = -1;   // outFd's reader writes to the prompt terminal (-1: not known yet)
  bool written_ = false;   // outFd got a line since the reader was last waited for
  int offLogFrom_ = 0;     // column from which line_ is for the terminal only (0: none)
};

// Terminals narrower than this get plain output: a file's line would not fit.
constexpr int MinTerminalColumns = 40;

// The console on outFd (standard output, or standard error for a run whose
// standard output carries data): a terminal when outFd is one that can
// draw (TERM set, not dumb, with cursor moves) and is at least
// MinTerminalColumns wide, plain output otherwise; colours unless NO_COLOR
// is set. With the keys from a terminal the prompts always reach it.
std::unique_ptr<Console> OpenSystemConsole(int outFd);
