// The text console: the one seam through which the program writes to the
// screen and reads keys. The terminal, plain-output and in-memory screen
// implementations all behave like the PC text screen the texts were made
// for: columns and rows count from 1, "\r" returns to column 1 and "\n"
// moves one row down.
#pragma once

#include <cstdint>
#include <string_view>

// The PC text colours the program uses.
enum ConsoleColor : uint8_t {
  ColorBlack = 0,
  ColorGreen = 2,
  ColorLightGrey = 7,
  ColorLightGreen = 10,
};

// Key codes are code page 437 bytes; an extended key arrives as KeyExtended
// followed by its PC scan code.
constexpr int KeyExtended = 0;
constexpr int KeyBackspace = 8;
constexpr int KeyEnter = 13;
constexpr int KeyEscape = 27;
constexpr int KeyEndOfInput = -1;  // input has ended: no key will ever come
// A break signal ended the wait; the break stays pending for the caller's poll.
constexpr int KeyBreak = -2;
// A character that code page 437 lacks: it cannot be typed into a text.
constexpr int KeyNotInCodePage = -3;
// Only from ReadByte: reading the input failed (EIO), so it has ended.
constexpr int KeyReadFailed = -5;
// Only from ReadKeyOrResize: the window was resized while a key was awaited.
constexpr int KeyResized = -6;

class Console {
 public:
  virtual ~Console() = default;
  // Writes UTF-8 text at the cursor; each character takes one cell.
  virtual void Write(std::string_view text) = 0;
  virtual void SetTextColor(uint8_t color) = 0;
  virtual void SetBackground(uint8_t color) = 0;
  virtual int WhereX() const = 0;
  virtual int WhereY() const = 0;
  virtual void GotoXY(int x, int y) = 0;
  // Next key code, without echo; KeyEndOfInput once input has ended.
  virtual int ReadKey() = 0;
  // Next byte of input as it came, for a line that is no terminal's keys
  // (a piped password): 0..255, KeyEndOfInput, KeyReadFailed or KeyBreak.
  // Not to be called between the codes of one key.
  virtual int ReadByte() = 0;
  // As ReadKey, but a resize of the window ends the wait with KeyResized,
  // so that a field is drawn anew at the new width at once.
  virtual int ReadKeyOrResize() { return ReadKey(); }
  // True when keys come from a person at a terminal, not from a pipe or file.
  virtual bool InputIsTerminal() const = 0;
  virtual void Bell() = 0;
  // Columns of the screen: a line longer than this would wrap.
  virtual int Width() const { return 80; }
  // False for an output with no edge (a log): lines keep the layout of the
  // 80-column screen, never shortened and never widened to the width.
  virtual bool HasEdge() const { return true; }
  // What is written on the current line from the cursor on (a password
  // field) is for the terminal only: an output that is no terminal, such
  // as a log or a pipe, gets the line only up to here.
  virtual void KeepRestOfLineOffLog() {}
  // No key will be read any more: where another program may share the
  // terminal (standard output is no terminal: a pipe into a pager), the
  // terminal gets its own mode back now rather than at exit.
  virtual void KeysDone() {}
};

// The console in use; the program installs its own at start, tests their screen.
Console& Con();
void SetConsole(Console* console);

// Shorthands for the common writes.
inline void WriteText(std::string_view text) {
  Con().Write(text);
}
// text and a line end; each of its rows broken at blanks where it would
// pass the console's last column, the first from the cursor's column.
void WriteLine(std::string_view text = {});
