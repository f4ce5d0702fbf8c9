// Keys from standard input, one code at a time, without echo.
#pragma once

#include <deque>
#include <string>

// Only from Keyboard: the process was continued after a stop; the console
// draws its current line again and reads on.
constexpr int KeyContinued = -4;

class Keyboard {
 public:
  // On a terminal, sets the key mode for the rest of the process.
  explicit Keyboard(int fd);
  // Next key code (see console.h): KeyEndOfInput once input has ended,
  // KeyBreak while a break signal is pending, KeyContinued after a stop;
  // KeyResized when takeResize (a signal's flag, taken) says so.
  int ReadKey(bool (*takeResize)() = nullptr);
  // Next byte as it came (see Console::ReadByte), KeyContinued after a stop.
  int ReadByte();
  bool IsTerminal() const { return terminal_; }
  // No key will be read again: the terminal gets its own mode back for good.
  void Release();

 private:
  // Reads what is there into pending_; waitMs < 0 blocks. Returns 1 when
  // bytes came, 0 when none came in time, or KeyBreak / KeyContinued /
  // KeyResized when a signal ended the wait.
  int ReadMore(int waitMs, bool (*takeResize)());

  int fd_;
  bool terminal_;
  bool ended_ = false;
  bool failed_ = false;  // the read that ended input failed
  std::string pending_;
  std::deque<int> keys_;
};
