#include "platform/line_break.h"

#include <gtest/gtest.h>

#include "support/screen_console.h"

namespace {

TEST(BreakAtBlanks, RowsNeverPassTheColumns) {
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

// A text that continues a row: its first row has what is left of it.
TEST(BreakAtBlanks, FirstRowContinuesTheCursorsRow) {
  EXPECT_EQ(BreakAtBlanks("davon 1 erfolgreich.", 20, 8), "davon 1\r\nerfolgreich.");
  EXPECT_EQ(BreakAtBlanks("davon 1 erfolgreich.", 20, 3), "\r\ndavon 1 erfolgreich.");
  EXPECT_EQ(BreakAtBlanks("davon", 20, 0), "\r\ndavon");
  EXPECT_EQ(BreakAtBlanks("", 20, -5), "");
}

// Every line written ends in the last column at most, also the fixed texts
// of the frame; a row of exactly the width fills it, with no empty row after.
TEST(WriteLine, BreaksWhereTheRowWouldPassTheLastColumn) {
  const std::string text = "Ein schwerer Fehler ist aufgetreten - Velkaris beendet.";
  {
    ScopedScreen wide;
    WriteLine(text);
    EXPECT_EQ(wide->Row(1), text);
  }
  ScopedScreen screen;
  screen->SetWidth(40);
  WriteLine(text);
  WriteText("■ suche nach ");
  WriteLine("'Jahresabschluss_2024.xlsx' ...");
  EXPECT_EQ(screen->Wraps(), 0) << screen->Text();
  EXPECT_EQ(screen->Text(),
            "Ein schwerer Fehler ist aufgetreten -\n"
            "Velkaris beendet.\n"
            "■ suche nach 'Jahresabschluss_2024.xlsx'\n"
            "...\n");
}

}  // namespace
