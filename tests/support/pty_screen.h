// A terminal screen of a given width for what the program sends to a
// pseudo-terminal: text, CR, LF, BS and the CSI cursor moves and erases;
// colours and bells change nothing visible. A character written past the
// last column wraps to the next row, as terminals do, and is counted.
#pragma once

#include <string>
#include <string_view>
#include <vector>

class PtyScreen {
 public:
  explicit PtyScreen(int columns) : columns_(columns) {}
  void Feed(std::string_view bytes);
  // Every row, trailing blanks removed.
  std::vector<std::string> Rows() const;
  // The first row that starts with prefix, or -1.
  int RowStartingWith(std::string_view prefix) const;
  int CursorRow() const { return y_; }
  int CursorColumn() const { return x_ + 1; }
  int Wraps() const { return wraps_; }

 private:
  static constexpr char32_t WideTail = 0xFFFFFFFE;  // the second cell of a wide character
  std::u32string& Row(int y);
  void Put(char32_t c);
  std::size_t Sequence(std::string_view bytes, std::size_t pos);

  int columns_;
  std::vector<std::u32string> rows_;
  int x_ = 0, y_ = 0;
  bool wrapPending_ = false;
  int wraps_ = 0;
};
