// Code page 437, the character set of Velkaris for DOS, and UTF-8, the
// one of this system. The program's texts are UTF-8; code page 437 bytes
// appear only where bytes are an external interface (the report file, the
// password before it becomes the key).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Code point of a code page 437 byte (0x00..0x7F are ASCII).
char32_t Cp437ToUnicode(unsigned char byte);

// Code page 437 byte of a code point, or -1 when the code page lacks it.
int UnicodeToCp437(char32_t codePoint);

// What the PC text screen shows for a byte: the code page's character, the
// glyphs of the control codes 0x01..0x1F and 0x7F (☺ … ▼, ⌂), a blank for 0.
char32_t Cp437Glyph(unsigned char byte);

// The byte a DOS keyboard gives for a character: the code page's own, and
// the control code whose glyph it is (§ is 0x15, ¶ 0x14), but for the
// glyphs of 8, 13 and 27, which are Backspace, Enter and Esc. -1: none.
int KeyToCp437(char32_t codePoint);

// Decodes the character at text[pos] and moves pos past it. A byte that
// starts no valid UTF-8 sequence is taken alone and gives InvalidCodePoint.
constexpr char32_t InvalidCodePoint = 0xFFFFFFFF;
char32_t NextCodePoint(std::string_view text, std::size_t& pos);

// Number of characters of UTF-8 text; invalid bytes count one each.
std::size_t CharacterCount(std::string_view text);

// The character the screen and the report show for codePoint: "?" for an
// invalid byte, a control character and a format character that reorders,
// hides or breaks text, so that no name can move the cursor, send the
// terminal a command or read as another; every other character as it is.
char32_t ShownAs(char32_t codePoint);

// Cells a character takes on a terminal: 2 for the wide characters of East
// Asian scripts and for emoji, 1 for every other (a combining mark too:
// counting it 1 keeps a line short of the edge where a terminal draws it
// in no cell).
int CellWidth(char32_t codePoint);
// Cells of UTF-8 text on a terminal.
std::size_t CellCount(std::string_view text);

// Appends the UTF-8 form of a code point.
void AppendUtf8(std::string& out, char32_t codePoint);

// Whole-text conversions. Utf8ToCp437 takes each character as a DOS
// keyboard gives it (KeyToCp437), as a password is; it fails (false) on a
// character with no byte or on invalid UTF-8; out then holds an unspecified
// prefix.
std::string Cp437ToUtf8(std::string_view bytes);
bool Utf8ToCp437(std::string_view text, std::string& out);
