// Fitting a screen line into the terminal's width.
#pragma once

#include <string>
#include <string_view>

// name (UTF-8; a wide character takes two cells) as it fits into columns
// cells: whole when it fits, else its start and end around "…", the end
// getting no more cells than the start. Empty for columns of 0 or less.
std::string ShortenMiddle(std::string_view name, int columns);

// Cells a row of the program's own texts may take: the console's width,
// or 80 where it has no edge (a log), so that a log reads as the 80-column
// screen does.
int RowCells();
