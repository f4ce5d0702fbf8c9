// The progress bar of a file's screen line: a row of cells that fills
// from left to right as the bytes of a file are processed.
#pragma once

#include <cstdint>
#include <string>

class ProgressBar {
 public:
  // Places a bar of width cells, drawn with the code page 437 character
  // barChar, at the cursor; total bytes make it full. Draws nothing yet.
  ProgressBar(int width, uint8_t barChar, int64_t total);

  // Extends the bar to bytesDone / Step cells; never shrinks it.
  void Advance(int64_t bytesDone);
  // Draws every cell; the cursor ends just after the bar.
  void Fill();
  // Puts the cursor on the bar's first cell.
  void MoveToStart();

 private:
  int Width;
  int64_t Step;         // bytes one cell stands for; 0 when total < width
  std::string BarChar;  // the cell's character as UTF-8
  int Drawn = 0;
  int X, Y;
};
