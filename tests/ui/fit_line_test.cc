#include "ui/fit_line.h"

#include <gtest/gtest.h>

namespace {

TEST(ShortenMiddle, KeepsStartAndEndAroundTheEllipsis) {
  struct Case {
    const char* name;
    int columns;
    const char* shown;
  };
  const Case cases[] = {
      {"BRIEF.TXT", 12, "BRIEF.TXT"},  // fits: whole
      {"BRIEF.TXT", 9, "BRIEF.TXT"},
      {"BRIEF.TXT", 8, "BRIE…TXT"},
      {"BRIEF.TXT", 7, "BRI…TXT"},
      {"BRIEF.TXT", 2, "B…"},
      {"BRIEF.TXT", 1, "…"},
      {"BRIEF.TXT", 0, ""},
      {"BRIEF.TXT", -3, ""},
      {"Größenübersicht.txt", 9, "Größ….txt"},  // characters, not bytes
      {"ääääää", 5, "ää…ää"},
      {"年度決算報告書.txt", 9, "年度….txt"},  // a wide character takes two cells
      {"年度決算報告書.txt", 18, "年度決算報告書.txt"},
      {"年度決算報告書.txt", 12, "年度決….txt"},  // half of 書 would not fit
  };
  for (const Case& c : cases) EXPECT_EQ(ShortenMiddle(c.name, c.columns), c.shown) << c.name;
}

}  // namespace
