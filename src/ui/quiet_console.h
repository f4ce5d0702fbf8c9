// --quiet: a console in front of the program's own that writes a held
// line (a pattern's search line) only when some text follows it, so that
// a pattern whose files all pass leaves no line at all.
#pragma once

#include <string>
#include <string_view>

#include "platform/console.h"

class QuietConsole : public Console {
 public:
  explicit QuietConsole(Console& inner) : inner_(inner) {}
  // What is written from here to StopHolding (one line, from column 1)
  // goes out only before the next text after it; replaces what was held.
  void StartHolding();
  void StopHolding() { holding_ = false; }
  // The held line dropped: nothing of its pattern came after it.
  void DropHeld() { held_.clear(); }
  // Whether text went out since the last StartHolding.
  bool Spoke() const { return spoke_; }

  void Write(std::string_view text) override;
  void SetTextColor(uint8_t color) override { inner_.SetTextColor(color); }
  void SetBackground(uint8_t color) override { inner_.SetBackground(color); }
  int WhereX() const override { return inner_.WhereX(); }
  int WhereY() const override { return inner_.WhereY(); }
  void GotoXY(int x, int y) override;
  int ReadKey() override { return inner_.ReadKey(); }
  int ReadKeyOrResize() override { return inner_.ReadKeyOrResize(); }
  int ReadByte() override { return inner_.ReadByte(); }
  bool InputIsTerminal() const override { return inner_.InputIsTerminal(); }
  void Bell() override { inner_.Bell(); }
  int Width() const override { return inner_.Width(); }
  bool HasEdge() const override { return inner_.HasEdge(); }
  void KeepRestOfLineOffLog() override { inner_.KeepRestOfLineOffLog(); }
  void KeysDone() override { inner_.KeysDone(); }

 private:
  void Release();  // the held line, now

  Console& inner_;
  std::string held_;
  bool holding_ = false;
  bool spoke_ = false;
};
