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

TEST(BreakAtBlanks, LinesNeverPassTheColumns) {
  struct Case {
    const char* text;
    int columns;
    const char* lines;
  };
  const Case cases[] = {
      {"davon 1 erfolgreich.", 20, "davon 1 erfolgreich."},  // fits exactly: whole
      {"davon 1 erfolgreich.", 19, "davon 1\r\nerfolgreich."},
      {"davon 1 erfolgreich.", 7, "davon 1\r\nerfolgr\r\neich."},  // a long word is cut
      {"ab cd", 2, "ab\r\ncd"},  // the blank just after a full line is dropped
      {" abcdef", 3, " ab\r\ncde\r\nf"},
      {"für Dateien", 4, "für\r\nDate\r\nien"},      // characters, not bytes
      {"年度 決算報告", 5, "年度\r\n決算\r\n報告"},  // cells, not characters
      {"年", 1, "年"},                               // wider than a line: alone
      {"abc", 0, "abc"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(BreakAtBlanks(c.text, c.columns), c.lines) << c.text << " in " << c.columns;
}

}  // namespace
