/*
 * Plays terminal output onto rows of code points. Feed sends escape sequences to Sequence and
 * printable characters to Put; both move the cursor x_, y_, counted from 0, and Row adds rows as
 * the cursor reaches them. wrapPending_ marks a cursor resting on a filled last column until the
 * next character wraps or a move cancels it.
 */
#include "support/pty_screen.h"

#include "platform/cp437.h"

std::u32string& PtyScreen::Row(int y) {
  if (rows_.size() <= static_cast<std::size_t>(y)) rows_.resize(y + 1);
  return rows_[y];
}

void PtyScreen::Feed(std::string_view bytes) {
  for (std::size_t pos = 0; pos < bytes.size();) {
    if (bytes[pos] == '\x1b') {
      pos = Sequence(bytes, pos);
      continue;
    }
    const char32_t c = NextCodePoint(bytes, pos);
    if (c == U'\r') {
      x_ = 0;
      wrapPending_ = false;
    } else if (c == U'\n') {
      ++y_;
      wrapPending_ = false;
    } else if (c == U'\b') {
      if (x_ > 0) --x_;
      wrapPending_ = false;
    } else if (c >= U' ') {
      Put(c);
    }
  }
  // Makes the cursor's row exist even when nothing was written there, so Rows reaches down to it.
  Row(y_);
}

void PtyScreen::Put(char32_t c) {
  const int cells = CellWidth(c);
  // With 80 columns, a narrow character at x_ 79 still fits (79 + 1 = 80) and sets wrapPending_,
  // so the next one wraps. A wide one at 79 would need 81 and moves to the next row.
  if (wrapPending_ || x_ + cells > columns_) {  // a wide character wraps whole
    x_ = 0;
    ++y_;
    ++wraps_;
    wrapPending_ = false;
  }
  std::u32string& row = Row(y_);
  // Blanks fill the gap when the cursor was moved right beyond the row's text.
  if (row.size() < static_cast<std::size_t>(x_ + cells)) row.resize(x_ + cells, U' ');
  row[x_] = c;
  if (cells == 2) row[x_ + 1] = WideTail;
  if (x_ + cells < columns_) {
    x_ += cells;
  } else {
    x_ = columns_ - 1;
    wrapPending_ = true;
  }
}

std::size_t PtyScreen::Sequence(std::string_view bytes, std::size_t pos) {
  std::size_t end = pos + 1;
  if (end >= bytes.size() || bytes[end] != '[') return end;
  ++end;
  int n = 0;
  bool given = false;
  while (end < bytes.size() && ((bytes[end] >= '0' && bytes[end] <= '9') || bytes[end] == ';')) {
    if (bytes[end] != ';') {
      n = n * 10 + bytes[end] - '0';
      given = true;
    }
    ++end;
  }
  if (end >= bytes.size()) return end;
  const int count = given ? n : 1;
  switch (bytes[end]) {
    case 'A':
      y_ = y_ >= count ? y_ - count : 0;
      break;
    case 'B':
      y_ += count;
      break;
    case 'C':
      x_ = x_ + count < columns_ ? x_ + count : columns_ - 1;
      break;
    case 'D':
      x_ = x_ >= count ? x_ - count : 0;
      break;
    case 'K': {
      std::u32string& row = Row(y_);
      if (row.size() > static_cast<std::size_t>(x_)) row.resize(x_);
      break;
    }
    default:
      // Leaves before wrapPending_ is cleared: a colour change after a filled last column must not
      // cancel the wrap.
      return end + 1;  // colours and the like
  }
  wrapPending_ = false;
  return end + 1;
}

std::vector<std::string> PtyScreen::Rows() const {
  std::vector<std::string> rows;
  for (const std::u32string& row : rows_) {
    std::string text;
    for (char32_t c : row)
      if (c != WideTail) AppendUtf8(text, c);
    const std::size_t last = text.find_last_not_of(' ');
    rows.push_back(last == std::string::npos ? std::string() : text.substr(0, last + 1));
  }
  return rows;
}

int PtyScreen::RowStartingWith(std::string_view prefix) const {
  const std::vector<std::string> rows = Rows();
  for (std::size_t i = 0; i < rows.size(); ++i)
    if (rows[i].rfind(prefix, 0) == 0) return static_cast<int>(i);
  return -1;
}
