// How a file's line is laid out for the console's width: the prefix
// with the name, the target, the size display with its bar, the counter;
// what gives way, in which order, where the row is too narrow.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

constexpr int FileBarWidth = 20;      // the cells between "[" and "]" of the size display
constexpr int SizeDisplayWidth = 22;  // "[" + 13 digits + " Bytes ]"
constexpr int KeptEnds = 6;           // a shortened name keeps its first and last 6 characters
constexpr int MinNameCells = 2 * KeptEnds + 1;

// How the run's file lines look.
struct FileLineStyle {
  bool NoScroll = true;      // the next file's line overwrites this one (unless /l)
  bool ConfirmEach = false;  // /a: ask before each file
  bool ToTargetDir = false;
  std::string TargetDirText;  // /d as given, with its closing "/"
  // Characters of the pattern's longest name: on a terminal wider than 80
  // columns its place is kept for every name, so that the bars line up.
  int NameField = 12;
  // False: only a file that fails gets its line (--stdout into a pipe,
  // where a pager's page is not to be written over).
  bool Progress = true;
  int WipePasses = 1;  // /oN: the passes a wipe that a break cuts short leaves out of
};

// A file's line, as it fits the console.
struct Layout {
  std::string Head;  // "  verschlüssele "
  int Field = 12;    // cells of the name, right-aligned in them
  std::string Target;
  int Frame = 1;           // "[" and "]" around the bar: 1, or 0 when they gave way
  int Bar = FileBarWidth;  // 0: no size display (mode v)
  std::string Counter;

  int CellCount() const;
};

// The line for a console of width columns; display false: no size display
// (mode v). At 80 columns and names of up to 12 characters it is laid out
// as it always was: the name right-aligned in 12 cells, the counter padded
// to its column, the target's first four characters. So it is, with names
// never shortened, where the console has no edge (a log).
Layout LayOut(const FileLineStyle& style, std::string_view verb, std::string_view name,
              std::string_view counter, bool display, int width);

// What the bar's cells stand on: "[", the size in 13 columns and
// " Bytes ]" at full width; on a narrower bar what fits of them.
std::string SizeDisplay(uint32_t size, int bar, int frame);

// text without its trailing blanks (the counter's padding, a message's cover).
std::string_view Trimmed(std::string_view text);

// The cells text takes on the console.
int Cells(std::string_view text);
