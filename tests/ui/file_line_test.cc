#include "ui/file_line.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/cp437.h"
#include "support/screen_console.h"

namespace {

// The counter as the batch run hands it over: padded to 25 cells (12 with /d).
std::string Counter(const std::string& text, int width) {
  return text + std::string(static_cast<std::size_t>(width) - text.size(), ' ');
}

// The line up to the size display and its cursor after it is drawn.
std::string DrawLine(ScreenConsole& screen, const FileLineStyle& style, const std::string& name,
                     const std::string& counter) {
  FileLine line(style, counter, 176);
  line.Start("verschlüssele", name);
  line.BodyStarts(1234567);
  EXPECT_EQ(screen.WhereY(), 1);  // the bar's first cell is on the file's row
  return screen.Row(1);
}

TEST(FileLineTest, LineNeverReachesTheLastColumn) {
  const std::string longName(40, 'n');
  struct Case {
    int width;
    std::string name;
    bool toTarget;
    const char* expected;  // the whole row, or nullptr: only its length is checked
  };
  const Case cases[] = {
      // 80 columns and a name of up to 12 characters: exactly the original screen.
      {80, "BRIEF.TXT", false, "  verschlüssele    BRIEF.TXT  [    1.234.567 Bytes ]  1/2"},
      {80, "BRIEF.TXT", true,
       "  verschlüssele    BRIEF.TXT nach /tmp..  [    1.234.567 Bytes ]  1/2"},
      {80, longName, false, nullptr},
      {80, longName, true, nullptr},
      {60, "BRIEF.TXT", false, "  verschlüssele    BRIEF.TXT  [    1.234.567 Bytes ]  1/2"},
      {60, longName, false, nullptr},
      {45, "BRIEF.TXT", false, nullptr},
      {45, longName, true, nullptr},
      {40, longName, true, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.width << " columns, " << c.name << ", target " << c.toTarget);
    ScopedScreen screen;
    screen->SetWidth(c.width);
    FileLineStyle style;
    style.ToTargetDir = c.toTarget;
    style.TargetDirText = "/tmp/aus/";
    const std::string row = DrawLine(*screen, style, c.name, Counter("1/2", c.toTarget ? 12 : 25));
    EXPECT_LE(static_cast<int>(CharacterCount(row)), c.width - 1) << row;
    if (c.expected != nullptr) {
      EXPECT_EQ(row, c.expected);
    }
    if (c.name == longName) {
      EXPECT_NE(row.find("…"), std::string::npos) << row;
    }
    if (c.width >= 60) {
      EXPECT_NE(row.find("Bytes ]  1/2"), std::string::npos) << row;  // the counter stays
    }
  }
}

// At 80 columns a long name keeps every cell it can: only what would pass
// the last column is cut from its middle.
TEST(FileLineTest, LongNameKeepsItsEnds) {
  ScopedScreen screen;
  const std::string name = "Jahresabschluss-2026-endgueltig-Fassung-B.ods";
  const std::string row = DrawLine(*screen, {}, name, Counter("1/2", 25));
  EXPECT_EQ(static_cast<int>(CharacterCount(row)), 79) << row;  // the counter's padding went first
  EXPECT_EQ(row.rfind("  verschlüssele Jahr", 0), 0u) << row;
  EXPECT_NE(row.find("…"), std::string::npos);
  EXPECT_NE(row.find("B.ods  ["), std::string::npos);
}

}  // namespace
