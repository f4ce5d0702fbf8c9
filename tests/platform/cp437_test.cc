/*
 * Checks the conversions between code page 437 and Unicode, for single characters, whole UTF-8
 * strings and typed characters, and the counting of characters in a text. The tables take a
 * character to its byte and back, so that a wrong entry in either direction shows. The other cases
 * pin what is refused and how broken UTF-8 is counted.
 */
#include "platform/cp437.h"

#include <gtest/gtest.h>

#include <set>

namespace {

TEST(Cp437, EveryByteHasItsOwnCharacterAndBack) {
  std::set<char32_t> seen;
  for (int b = 0; b < 256; ++b) {
    const char32_t cp = Cp437ToUnicode(static_cast<unsigned char>(b));
    // insert gives false for a character already seen; two bytes sharing one could not both
    // convert back.
    EXPECT_TRUE(seen.insert(cp).second) << b;
    EXPECT_EQ(UnicodeToCp437(cp), b);
  }
}

TEST(Cp437, TheProgramsCharacters) {
  const struct {
    const char* utf8;
    const char* cp437;
  } cases[] = {
      {"ü", "\x81"}, {"ä", "\x84"}, {"ö", "\x94"}, {"Ä", "\x8E"}, {"Ö", "\x99"},
      {"Ü", "\x9A"}, {"ß", "\xE1"}, {"■", "\xFE"}, {"╒", "\xD5"}, {"═", "\xCD"},
      {"╗", "\xBB"}, {"│", "\xB3"}, {"║", "\xBA"}, {"└", "\xC0"}, {"─", "\xC4"},
      {"╜", "\xBD"}, {"░", "\xB0"}, {"▒", "\xB1"}, {"▓", "\xB2"}, {"█", "\xDB"},
  };
  for (const auto& c : cases) {
    std::string out;
    EXPECT_TRUE(Utf8ToCp437(c.utf8, out));
    EXPECT_EQ(out, c.cp437) << c.utf8;
    EXPECT_EQ(Cp437ToUtf8(c.cp437), c.utf8);
  }
}

// A German DOS keyboard types § as 0x15: the glyphs of the control codes
// are the bytes a password was keyed with, but for the editor's own keys.
TEST(Cp437, ControlGlyphsAreTheirBytes) {
  const struct {
    char32_t glyph;
    int byte;
  } cases[] = {
      {U'§', 0x15}, {U'¶', 0x14}, {U'☺', 0x01}, {U'▼', 0x1F},
      {U'⌂', 0x7F}, {U'◘', -1},   {U'♪', -1},   {U'←', -1},  // Backspace, Enter, Esc
      {U'€', -1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(KeyToCp437(c.glyph), c.byte) << static_cast<uint32_t>(c.glyph);
    if (c.byte > 0) {
      EXPECT_EQ(Cp437Glyph(static_cast<unsigned char>(c.byte)), c.glyph);
    }
  }
  std::string out;
  ASSERT_TRUE(Utf8ToCp437("Akte§1995", out));
  // Split in two because a hex escape takes every hex digit after it: "\x151995" would be read as
  // one escape.
  EXPECT_EQ(out,
            "Akte\x15"
            "1995");
  EXPECT_FALSE(Utf8ToCp437("Akte♪", out));
}

TEST(Cp437, RefusesWhatTheCodePageLacks) {
  std::string out;
  EXPECT_FALSE(Utf8ToCp437("Preis: 5€", out));
  EXPECT_FALSE(Utf8ToCp437("\xC3", out));      // cut short
  EXPECT_FALSE(Utf8ToCp437("\xC0\xAF", out));  // overlong
  EXPECT_TRUE(Utf8ToCp437("", out));
  EXPECT_EQ(out, "");
}

TEST(CharacterCount, CountsCharactersNotBytes) {
  EXPECT_EQ(CharacterCount("verschlüssele"), 13u);
  EXPECT_EQ(CharacterCount("■ x"), 3u);
  EXPECT_EQ(CharacterCount("a\xff"
                           "b"),
            3u);  // an invalid byte is one cell
  // The first two of the three bytes of ■: a sequence cut short counts byte by byte.
  EXPECT_EQ(CharacterCount("\xe2\x96"), 2u);
}

}  // namespace
