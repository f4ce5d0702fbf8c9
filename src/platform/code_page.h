// The code pages output that is no console is written in on Windows (a
// file or pipe, read back with "type"): the console's output code page,
// as GetConsoleOutputCP numbers it. The program's texts are UTF-8; the
// report file keeps code page 437 whatever this says (cp437.h).
#pragma once

#include <string>
#include <string_view>

// 437, 850 (a German Windows's), 858 (850 with the euro sign) and 1252 have
// a table each; UTF-8 needs none; any other is written as ASCII, which
// every console code page shows alike.
constexpr unsigned CodePageUtf8 = 65001;

// The character byte stands for in codePage (not 65001), InvalidCodePoint
// where that code page leaves the byte undefined.
char32_t CodePageCharacter(unsigned codePage, unsigned char byte);

// UTF-8 text as the bytes of codePage, one per character (UTF-8 itself for
// 65001): a character the code page lacks takes its nearest stand-in (a
// mixed single and double frame its double form, a frame in a code page
// without any its ASCII line), else "?", as does invalid UTF-8.
std::string EncodeForCodePage(std::string_view text, unsigned codePage);
