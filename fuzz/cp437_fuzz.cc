// UTF-8 and code page 437 on arbitrary bytes, read both ways: as UTF-8
// text (what the terminal and the command line give) and as code page 437
// bytes (what the report file and the key are made of). The conversions
// must stay inside the input and undo each other wherever they succeed.
// Written in another code page, the text is one defined byte per character.
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "platform/code_page.h"
#include "platform/cp437.h"

namespace {

// Walks text character by character; true when every character is valid
// UTF-8 and has a byte as a DOS keyboard gives it; own is false when one of
// them is a control code's glyph rather than a character of the code page.
bool WalkUtf8(std::string_view text, bool& own) {
  bool convertible = true;
  own = true;
  std::size_t count = 0;
  for (std::size_t pos = 0; pos < text.size(); ++count) {
    const std::size_t start = pos;
    const char32_t c = NextCodePoint(text, pos);
    FUZZ_CHECK(pos > start && pos <= text.size() && pos - start <= 4);
    if (c == InvalidCodePoint) {
      FUZZ_CHECK(pos == start + 1);
      convertible = false;
      continue;
    }
    std::string again;
    AppendUtf8(again, c);
    FUZZ_CHECK(again == text.substr(start, pos - start));
    const int byte = KeyToCp437(c);
    if (byte < 0) convertible = false;
    if (UnicodeToCp437(c) != byte) own = false;
    if (byte >= 0)
      FUZZ_CHECK(UnicodeToCp437(c) == byte || Cp437Glyph(static_cast<unsigned char>(byte)) == c);
  }
  FUZZ_CHECK(count == CharacterCount(text));
  return convertible;
}

void CheckAsUtf8(std::string_view text) {
  bool own;
  const bool convertible = WalkUtf8(text, own);
  std::string bytes;
  const bool converted = Utf8ToCp437(text, bytes);
  FUZZ_CHECK(converted == convertible);
  if (converted) {
    FUZZ_CHECK(bytes.size() == CharacterCount(text));
    if (own) FUZZ_CHECK(Cp437ToUtf8(bytes) == text);
  }
}

void CheckAsCp437(std::string_view bytes) {
  for (char b : bytes) {
    const unsigned char byte = static_cast<unsigned char>(b);
    FUZZ_CHECK(UnicodeToCp437(Cp437ToUnicode(byte)) == byte);
  }
  const std::string text = Cp437ToUtf8(bytes);
  FUZZ_CHECK(CharacterCount(text) == bytes.size());
  std::string back;
  FUZZ_CHECK(Utf8ToCp437(text, back));
  FUZZ_CHECK(back == bytes);
}

void CheckInCodePages(std::string_view text) {
  for (const unsigned codePage : {437u, 850u, 858u, 1252u, 852u}) {
    const std::string bytes = EncodeForCodePage(text, codePage);
    FUZZ_CHECK(bytes.size() == CharacterCount(text));
    for (const char b : bytes)
      FUZZ_CHECK(CodePageCharacter(codePage, static_cast<unsigned char>(b)) != InvalidCodePoint);
  }
  const std::string utf8 = EncodeForCodePage(text, CodePageUtf8);
  FUZZ_CHECK(CharacterCount(utf8) == CharacterCount(text));
  for (std::size_t pos = 0; pos < utf8.size();)
    FUZZ_CHECK(NextCodePoint(utf8, pos) != InvalidCodePoint);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  CheckAsUtf8(input);
  CheckAsCp437(input);
  CheckInCodePages(input);
  return 0;
}
