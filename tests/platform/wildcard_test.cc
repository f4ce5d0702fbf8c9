#include "platform/wildcard.h"

#include <gtest/gtest.h>

namespace {

TEST(WildcardTest, MatchesAsTheShellDoesPlusDotStar) {
  struct Case {
    const char* Wildcard;
    const char* Name;
    bool Matches;
  };
  const Case cases[] = {
      {"*", "brief.txt", true},
      {"*.txt", "brief.txt", true},
      {"*.txt", "brief.TXT", false},  // case-sensitive, as the file system is
      {"*.txt", "brief.txt.bak", false},
      {"b?ief.txt", "brief.txt", true},
      {"b?ief.txt", "bief.txt", false},
      {"?", "ü", true},  // one character, not one byte
      {"??", "ü", false},
      {"a*b*c", "aXbYbZc", true},
      {"a*b*c", "aXbYbZ", false},
      {"*.*", "README", true},  // ".*" also matches names without a dot
      {"*.*", "a.b", true},
      {"READ*.*", "README", true},
      {"READ*.*", "OTHER", false},
      {"brief.*", "brief", true},
      {"brief.*", "brief.", true},
      {"brief", "brief", true},
      {"brief", "brief2", false},
      {"", "x", false},
      {"[ab]", "a", false},  // brackets are plain characters
      {"[ab]", "[ab]", true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(WildcardMatches(c.Wildcard, c.Name), c.Matches) << c.Wildcard << " / " << c.Name;
}

// Windows and DOS names: one name whatever the case of its letters,
// umlauts and accents too; "?" and "*" as before.
TEST(WildcardTest, BlindToCaseMatchesEitherSpelling) {
  struct Case {
    const char* Wildcard;
    const char* Name;
    bool Matches;
  };
  const Case cases[] = {
      {"*.TXT", "brief.txt", true},
      {"BRIEF.TXT", "Brief.Txt", true},
      {"*.TXT", "brief.txt.bak", false},
      {"GR\xc3\x9c\xc3\x9f*.*", "gr\xc3\xbc\xc3\x9f.txt", true},  // Ü, ü; ß as it is
      {"\xc3\x84*", "\xc3\xa4rger", true},                        // Ä, ä
      {"\xc3\x84*", "\xc3\xa5rger", false},                       // Ä is not å
      {"\xc5\xbd*",
       "\xc5\xbe"
       "ena",
       true},  // Ž, ž (an odd-first pair)
      {"\xc4\x8c*",
       "\xc4\x8d"
       "apek",
       true},  // Č, č
      {"\xc4\x8c*",
       "\xc4\x8e"
       "apek",
       false},  // not Ď
      {"A?C",
       "a\xc3\xa9"
       "c",
       true},
      {"*.*", "README", true},
      {"\xff*", "\xfe", false},  // bytes that are no UTF-8 match only themselves
      {"\xff*", "\xffx", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WildcardMatches(c.Wildcard, c.Name, LetterCase::Blind), c.Matches)
        << c.Wildcard << " / " << c.Name;
  }
}

}  // namespace
