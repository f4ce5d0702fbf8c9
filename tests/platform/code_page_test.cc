#include "platform/code_page.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>

#include "platform/cp437.h"

namespace {

std::string Utf8Of(char32_t c) {
  std::string text;
  AppendUtf8(text, c);
  return text;
}

// Each table gives every byte it defines a character of its own, which
// is written back as that byte; 1252 leaves five bytes undefined.
TEST(CodePage, EveryDefinedByteHasItsOwnCharacterAndBack) {
  for (const unsigned codePage : {437u, 850u, 858u, 1252u}) {
    std::set<char32_t> seen;
    std::set<int> undefined;
    for (int byte = 0; byte < 256; ++byte) {
      const char32_t c = CodePageCharacter(codePage, static_cast<unsigned char>(byte));
      if (c == InvalidCodePoint) {
        undefined.insert(byte);
        continue;
      }
      EXPECT_TRUE(seen.insert(c).second) << codePage << ": " << byte;
      EXPECT_EQ(EncodeForCodePage(Utf8Of(c), codePage), std::string(1, static_cast<char>(byte)))
          << codePage << ": " << byte;
    }
    const std::set<int> gaps =
        codePage == 1252 ? std::set<int>{0x81, 0x8D, 0x8F, 0x90, 0x9D} : std::set<int>{};
    EXPECT_EQ(undefined, gaps) << codePage;
  }
}

// Bytes where the code pages part, as they are published; the German
// letters stand at the same bytes in 437, 850 and 858.
TEST(CodePage, TablesAsPublished) {
  const struct {
    unsigned codePage;
    unsigned char byte;
    char32_t c;
  } cases[] = {
      {850, 0x9B, U'ø'},  {850, 0x9E, U'×'},  {850, 0xB5, U'Á'},  {850, 0xBD, U'¢'},
      {850, 0xCF, U'¤'},  {850, 0xD5, U'ı'},  {850, 0xDD, U'¦'},  {850, 0xEE, U'¯'},
      {850, 0xF2, U'‗'},  {850, 0xFE, U'■'},  {858, 0xD5, U'€'},  {858, 0xD4, U'È'},
      {1252, 0x80, U'€'}, {1252, 0x85, U'…'}, {1252, 0x95, U'•'}, {1252, 0x9F, U'Ÿ'},
      {1252, 0xA0, 0xA0}, {1252, 0xE4, U'ä'}, {1252, 0xFF, U'ÿ'}, {437, 0xD5, U'╒'},
  };
  for (const auto& c : cases)
    EXPECT_EQ(CodePageCharacter(c.codePage, c.byte), c.c) << c.codePage << ": " << int{c.byte};
  for (const unsigned codePage : {850u, 858u}) {
    for (const char32_t letter : std::u32string_view(U"äöüÄÖÜß"))
      EXPECT_EQ(CodePageCharacter(codePage, static_cast<unsigned char>(UnicodeToCp437(letter))),
                letter)
          << codePage;
  }
}

TEST(EncodeForCodePage, StandInsForWhatACodePageLacks) {
  const struct {
    const char* text;
    unsigned codePage;
    std::string bytes;
  } cases[] = {
      {"╒═╗", 437, "\xD5\xCD\xBB"},
      {"╒═╗", 850, "\xC9\xCD\xBB"},  // the title box's ╒ and ╜ as ╔ and ╝
      {"└─╜", 850, "\xC0\xC4\xBC"},
      {"╞╟╤╥╪╫▌▐", 858, "\xCC\xCC\xCB\xCB\xCE\xCE\xDB\xDB"},
      {"╒═╗", 1252, "+=+"},  // no frames: their ASCII lines
      {"│ä║", 1252, "|\xE4|"},
      {"└─╜", 1252, "+-+"},
      {"■ ░▓█", 1252, "\x95 ###"},
      {"■ Prüfsumme", 852, "* Pr?fsumme"},  // no table: ASCII
      {"╒═╜", 852, "+=+"},
      {"ab…yz", 850, "ab~yz"},  // a name shortened in its middle
      {"ab…yz", 1252, "ab\x85yz"},
      {"€ 5", 850, "? 5"},
      {"€ 5", 858, "\xD5 5"},
      {"Ωαé", 1252, "??\xE9"},
      {"x\xFFy\xC3", 850, "x?y?"},  // not UTF-8
      {"■ äß╒", CodePageUtf8, "■ äß╒"},
      {"x\xFFy", CodePageUtf8, "x?y"},
      {"\r\n", 850, "\r\n"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(EncodeForCodePage(c.text, c.codePage), c.bytes) << c.text << " in " << c.codePage;
}

// Whatever a name holds, what is written is one byte per character and a
// byte the code page defines: no undefined byte reaches a file.
TEST(EncodeForCodePage, OnlyDefinedBytes) {
  std::string text;
  for (int byte = 0x80; byte < 0x100; ++byte)
    AppendUtf8(text, Cp437Glyph(static_cast<unsigned char>(byte)));
  for (const char32_t c : std::u32string_view(U"€‚ƒ„…†‡ˆ‰Š‹ŒŽ‘’“”•–—˜™š›œžŸ年"))
    AppendUtf8(text, c);
  for (const unsigned codePage : {437u, 850u, 858u, 1252u, 852u}) {
    const std::string bytes = EncodeForCodePage(text, codePage);
    ASSERT_EQ(bytes.size(), CharacterCount(text)) << codePage;
    for (const char b : bytes)
      EXPECT_NE(CodePageCharacter(codePage, static_cast<unsigned char>(b)), InvalidCodePoint)
          << codePage << ": " << int{static_cast<unsigned char>(b)};
  }
}

}  // namespace
