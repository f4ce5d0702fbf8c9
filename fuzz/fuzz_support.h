// What the fuzz targets share: a console that takes every write and keeps
// only the cursor, and whose keyboard has ended, so no routine can wait for
// a key; and the check of a property, which ends the run as a crash so that
// libFuzzer keeps the input.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "platform/console.h"
#include "platform/cp437.h"

class FuzzConsole : public Console {
 public:
  void Write(std::string_view text) override {
    for (std::size_t pos = 0; pos < text.size();) {
      const char32_t c = NextCodePoint(text, pos);
      if (c == U'\r') {
        x_ = 1;
      } else if (c == U'\n') {
        y_ = y_ < 25 ? y_ + 1 : 25;
      } else {
        x_ = x_ < 80 ? x_ + 1 : 1;
      }
    }
  }
  void SetTextColor(uint8_t) override {}
  void SetBackground(uint8_t) override {}
  int WhereX() const override { return x_; }
  int WhereY() const override { return y_; }
  void GotoXY(int x, int y) override { x_ = x, y_ = y; }
  int ReadKey() override { return KeyEndOfInput; }
  int ReadByte() override { return KeyEndOfInput; }
  bool InputIsTerminal() const override { return false; }
  void Bell() override {}

 private:
  int x_ = 1, y_ = 1;
};

#define FUZZ_CHECK(condition)                                                               \
  do {                                                                                      \
    if (!(condition)) {                                                                     \
      std::fprintf(stderr, "%s:%d: property broken: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                         \
    }                                                                                       \
  } while (0)
