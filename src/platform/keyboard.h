// Keys from standard input, one code at a time, without echo.
#pragma once

#include <deque>
#include <string>

class Keyboard {
 public:
  explicit Keyboard(int fd);
  // Next key code (see console.h), or KeyEndOfInput once input has ended.
  int ReadKey();
  bool IsTerminal() const { return terminal_; }

 private:
  // Reads what is there into pending_; waitMs < 0 blocks. False: nothing came.
  bool ReadMore(int waitMs);

  int fd_;
  bool terminal_;
  bool ended_ = false;
  std::string pending_;
  std::deque<int> keys_;
};
