// Breaking text into rows of a terminal's width.
#pragma once

#include <string>
#include <string_view>

// text broken at blanks into rows of at most columns cells, joined by
// "\r\n"; a word longer than a row is cut. firstColumns: the cells left on
// the row the text starts on (columns when it starts a row); a first word
// that does not fit there begins the next row. Whole when it fits.
std::string BreakAtBlanks(std::string_view text, int columns, int firstColumns);
inline std::string BreakAtBlanks(std::string_view text, int columns) {
  return BreakAtBlanks(text, columns, columns);
}
