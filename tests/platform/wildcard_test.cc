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

}  // namespace
