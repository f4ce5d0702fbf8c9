#include "platform/cp437.h"

#include <gtest/gtest.h>

#include <set>

namespace {

TEST(Cp437, EveryByteHasItsOwnCharacterAndBack) {
  std::set<char32_t> seen;
  for (int b = 0; b < 256; ++b) {
    const char32_t cp = Cp437ToUnicode(static_cast<unsigned char>(b));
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
  EXPECT_EQ(CharacterCount("\xe2\x96"), 2u);
}

}  // namespace
