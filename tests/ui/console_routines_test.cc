/*
 * Checks the small console helpers: number grouping, masking of unprintable characters, padding,
 * the yes/no question, the beep and the break flag. The text helpers are compared with tables of
 * expected strings; the question and the beep run against a ScopedScreen, which supplies the keys
 * and counts the bells.
 */
#include "ui/console_routines.h"

#include <gtest/gtest.h>

#include <utility>

#include "platform/process.h"
#include "support/screen_console.h"

namespace {

// The cases sit on both sides of a new group (999, 1000) and on zeros that must survive within one
// (1001 gives 1.001). The last value exceeds 32 bits.
TEST(FormatThousands, GroupsOfThree) {
  const struct {
    int64_t n;
    const char* text;
  } cases[] = {{0, "0"},
               {7, "7"},
               {999, "999"},
               {1000, "1.000"},
               {1001, "1.001"},
               {5000, "5.000"},
               {65000, "65.000"},
               {100000, "100.000"},
               {1000000, "1.000.000"},
               {1000000000, "1.000.000.000"},
               {2147483647, "2.147.483.647"},
               {6442450944, "6.442.450.944"}};
  for (const auto& c : cases) EXPECT_EQ(FormatThousands(c.n), c.text) << c.n;
}

TEST(Shown, ControlAndFormatCharactersBecomeQuestionMarks) {
  // One question mark stands for each character, not each byte: U+202E takes three bytes in UTF-8
  // but gives one. Of an escape sequence only the escape character is replaced, so "[2J" stays
  // readable.
  const std::pair<const char*, const char*> cases[] = {
      {"Brief.txt", "Brief.txt"},
      {"a\rb\nc\x1b[2J\x7f", "a?b?c?[2J?"},
      {"i\u202Etxt.exe", "i?txt.exe"},  // right-to-left override
      {"\u200B\u200F\u2066\u2069\uFEFF\u00AD\u061C\u180E", "????????"},
      {"\u0085\u009B", "??"},  // C1 controls: next line, the 8-bit CSI
      {"x\U000E0041\U000110BD", "x??"},
      {"Größe ½ €", "Größe ½ €"},
      {"a\u2028b\u2029c", "a?b?c"},                  // line and paragraph separators
      {"\u200A\u2027\u2070", "\u200A\u2027\u2070"},  // neighbours of the ranges stay
      {"bad\xff", "bad\xff"},                        // not UTF-8: kept as it came
  };
  for (const auto& [text, shown] : cases) EXPECT_EQ(Shown(text), shown) << text;
}

TEST(Blanks, CountOrNothing) {
  EXPECT_EQ(Blanks(3), "   ");
  EXPECT_EQ(Blanks(0), "");
  // A negative count gives no blanks, so a padding computed as a difference needs no check.
  EXPECT_EQ(Blanks(-5), "");
  EXPECT_EQ(Blanks(255).size(), 255u);
}

TEST(AskYesNo, OnlyJOrNInEitherCase) {
  const struct {
    const char* keys;
    bool answer;
    int left;  // keys not read
  } cases[] = {
      {"j", true, 0},
      {"J", true, 0},
      {"n", false, 0},
      {"N", false, 0},
      {"y\r\x1b"
       "1\x84Jn",
       true, 1},       // y, Enter, Esc, a digit, ä: ignored
      {"", false, 0},  // input ended: never a yes by accident
      {"yyy", false, 0},
  };
  // Each case gets a fresh screen, so no keys or bells carry over. In the long case J answers and
  // the n behind it stays queued, hence one key left.
  for (const auto& c : cases) {
    ScopedScreen screen;
    screen->TypeKeys(c.keys);
    EXPECT_EQ(AskYesNo(), c.answer) << c.keys;
    EXPECT_EQ(screen->KeysLeft(), c.left);
    EXPECT_EQ(screen->Text(), "");  // the answer is not echoed
    EXPECT_EQ(screen->Bells(), 0);
  }
}

TEST(Beep, SilencedBySoundOff) {
  ScopedScreen screen;
  Beep(true);
  Beep(false);
  EXPECT_EQ(screen->Bells(), 1);
}

TEST(BreakPending, EachBreakReportedOnce) {
  // The flag is shared by the whole process, so the test sets its own starting state.
  BreakFlag = 0;
  EXPECT_FALSE(BreakPending());
  BreakFlag = 1;
  EXPECT_TRUE(BreakPending());
  EXPECT_FALSE(BreakPending());
}

}  // namespace
