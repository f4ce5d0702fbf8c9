/*
 * Translates between code page 437 bytes, code points and UTF-8, and measures text in characters
 * or screen cells. NextCodePoint is the one decoder: the counting and converting loops step
 * through text with it and rely on it moving pos forward even over invalid bytes. Two views of the
 * low bytes exist side by side, as plain ASCII and control codes or as the PC screen's glyphs, and
 * the choice of function decides which one applies. The tables are searched linearly in the
 * direction from code point to byte.
 */
#include "platform/cp437.h"

#include <array>

namespace {

// The upper half of the code page, 0x80..0xFF.
constexpr char32_t UpperHalf[128] = {
    U'Ç', U'ü', U'é', U'â', U'ä', U'à', U'å', U'ç',      U'ê', U'ë', U'è', U'ï', U'î', U'ì', U'Ä',
    U'Å', U'É', U'æ', U'Æ', U'ô', U'ö', U'ò', U'û',      U'ù', U'ÿ', U'Ö', U'Ü', U'¢', U'£', U'¥',
    U'₧', U'ƒ', U'á', U'í', U'ó', U'ú', U'ñ', U'Ñ',      U'ª', U'º', U'¿', U'⌐', U'¬', U'½', U'¼',
    U'¡', U'«', U'»', U'░', U'▒', U'▓', U'│', U'┤',      U'╡', U'╢', U'╖', U'╕', U'╣', U'║', U'╗',
    U'╝', U'╜', U'╛', U'┐', U'└', U'┴', U'┬', U'├',      U'─', U'┼', U'╞', U'╟', U'╚', U'╔', U'╩',
    U'╦', U'╠', U'═', U'╬', U'╧', U'╨', U'╤', U'╥',      U'╙', U'╘', U'╒', U'╓', U'╫', U'╪', U'┘',
    U'┌', U'█', U'▄', U'▌', U'▐', U'▀', U'α', U'ß',      U'Γ', U'π', U'Σ', U'σ', U'µ', U'τ', U'Φ',
    U'Θ', U'Ω', U'δ', U'∞', U'φ', U'ε', U'∩', U'≡',      U'±', U'≥', U'≤', U'⌠', U'⌡', U'÷', U'≈',
    U'°', U'∙', U'·', U'√', U'ⁿ', U'²', U'■', U'\u00A0',
};

// The PC screen's glyphs for the control codes 0x00..0x1F (0 is blank).
constexpr char32_t ControlGlyphs[32] = {
    U' ',      U'\u263A', U'\u263B', U'\u2665', U'\u2666', U'\u2663', U'\u2660', U'\u2022',
    U'\u25D8', U'\u25CB', U'\u25D9', U'\u2642', U'\u2640', U'\u266A', U'\u266B', U'\u263C',
    U'\u25BA', U'\u25C4', U'\u2195', U'\u203C', U'\u00B6', U'\u00A7', U'\u25AC', U'\u21A8',
    U'\u2191', U'\u2193', U'\u2192', U'\u2190', U'\u221F', U'\u2194', U'\u25B2', U'\u25BC',
};
constexpr char32_t House = U'\u2302';  // 0x7F

}  // namespace

char32_t Cp437Glyph(unsigned char byte) {
  return byte < 32 ? ControlGlyphs[byte] : byte == 127 ? House : Cp437ToUnicode(byte);
}

// Plain text mapping comes first, so a space gives 0x20 and the search of the control glyphs can
// start at 1, past the blank of byte 0.
int KeyToCp437(char32_t codePoint) {
  const int byte = UnicodeToCp437(codePoint);
  if (byte >= 0) return byte;
  if (codePoint == House) return 127;
  for (int i = 1; i < 32; ++i) {
    // Bytes 8, 13 and 27 are also the codes of Backspace, Enter and Escape, so their glyphs are
    // refused: U+2190 sits at 27 and gives -1, while U+263A gives 1.
    if (ControlGlyphs[i] == codePoint) return i == 8 || i == 13 || i == 27 ? -1 : i;
  }
  return -1;
}

char32_t Cp437ToUnicode(unsigned char byte) {
  return byte < 0x80 ? char32_t{byte} : UpperHalf[byte - 0x80];
}

int UnicodeToCp437(char32_t codePoint) {
  if (codePoint < 0x80) return static_cast<int>(codePoint);
  for (int i = 0; i < 128; ++i) {
    if (UpperHalf[i] == codePoint) return 0x80 + i;
  }
  return -1;
}

// pos must be below text.size(). A valid sequence moves it past all its bytes, an invalid one by a
// single byte, so decoding picks up again at the very next byte and a good character after a
// broken one is not lost.
char32_t NextCodePoint(std::string_view text, std::size_t& pos) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(pos);
  int extra;
  char32_t cp;
  if (lead < 0x80) {
    ++pos;
    // Leads 0x80..0xBF are stray continuation bytes, 0xC0 and 0xC1 could only start overlong
    // forms, and 0xF5 upwards would pass U+10FFFF; all of them fall to the last branch.
    return lead;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    extra = 1, cp = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    extra = 2, cp = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    extra = 3, cp = lead & 0x07;
  } else {
    ++pos;
    return InvalidCodePoint;
  }
  // pos + extra is the index of the sequence's last byte: three bytes from pos 0 need index 2, so
  // a text of size 2 is refused before anything past its end is read.
  if (pos + extra >= text.size()) {  // cut short
    ++pos;
    return InvalidCodePoint;
  }
  for (int i = 1; i <= extra; ++i) {
    const unsigned char next = byte(pos + i);
    if ((next & 0xC0) != 0x80) {
      ++pos;
      return InvalidCodePoint;
    }
    // E2 82 AC starts as 0x2, becomes 0x82, then 0x20AC, the euro sign.
    cp = (cp << 6) | (next & 0x3F);
  }
  // Overlong forms, surrogates and values past U+10FFFF are not characters.
  static constexpr std::array<char32_t, 4> Smallest = {0, 0x80, 0x800, 0x10000};
  // Indexed by the number of continuation bytes: E0 80 80 decodes to 0, below the 0x800 that three
  // bytes must reach.
  if (cp < Smallest[extra] || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) {
    ++pos;
    return InvalidCodePoint;
  }
  pos += extra + 1;
  return cp;
}

// Each byte that NextCodePoint rejects counts as one character.
std::size_t CharacterCount(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t pos = 0; pos < text.size(); ++count) NextCodePoint(text, pos);
  return count;
}

namespace {

// East Asian Wide and Fullwidth characters and emoji, as terminals draw them.
constexpr char32_t WideRanges[][2] = {
    {0x1100, 0x115F},   {0x231A, 0x231B},   {0x2329, 0x232A},   {0x23E9, 0x23EC},
    {0x23F0, 0x23F0},   {0x23F3, 0x23F3},   {0x25FD, 0x25FE},   {0x2614, 0x2615},
    {0x2648, 0x2653},   {0x267F, 0x267F},   {0x2693, 0x2693},   {0x26A1, 0x26A1},
    {0x26AA, 0x26AB},   {0x26BD, 0x26BE},   {0x26C4, 0x26C5},   {0x26CE, 0x26CE},
    {0x26D4, 0x26D4},   {0x26EA, 0x26EA},   {0x26F2, 0x26F3},   {0x26F5, 0x26F5},
    {0x26FA, 0x26FA},   {0x26FD, 0x26FD},   {0x2705, 0x2705},   {0x270A, 0x270B},
    {0x2728, 0x2728},   {0x274C, 0x274C},   {0x274E, 0x274E},   {0x2753, 0x2755},
    {0x2757, 0x2757},   {0x2795, 0x2797},   {0x27B0, 0x27B0},   {0x27BF, 0x27BF},
    {0x2B1B, 0x2B1C},   {0x2B50, 0x2B50},   {0x2B55, 0x2B55},   {0x2E80, 0x303E},
    {0x3041, 0x4DBF},   {0x4E00, 0xA4CF},   {0xA960, 0xA97F},   {0xAC00, 0xD7A3},
    {0xF900, 0xFAFF},   {0xFE10, 0xFE19},   {0xFE30, 0xFE6F},   {0xFF00, 0xFF60},
    {0xFFE0, 0xFFE6},   {0x16FE0, 0x16FE4}, {0x17000, 0x18AFF}, {0x1B000, 0x1B2FF},
    {0x1F004, 0x1F004}, {0x1F0CF, 0x1F0CF}, {0x1F18E, 0x1F18E}, {0x1F191, 0x1F19A},
    {0x1F200, 0x1F251}, {0x1F300, 0x1F64F}, {0x1F680, 0x1F6FF}, {0x1F7E0, 0x1F7EB},
    {0x1F90C, 0x1F9FF}, {0x1FA70, 0x1FAFF}, {0x20000, 0x2FFFD}, {0x30000, 0x3FFFD},
};

// Unicode's format characters (category Cf): invisible, but they reorder
// (U+202E) or hide what follows, so a name could read as another. The
// line and paragraph separators (U+2028, U+2029) end a line on terminals
// that honour them.
constexpr char32_t FormatRanges[][2] = {
    {0x00AD, 0x00AD},   {0x0600, 0x0605},   {0x061C, 0x061C},   {0x06DD, 0x06DD},
    {0x070F, 0x070F},   {0x0890, 0x0891},   {0x08E2, 0x08E2},   {0x180E, 0x180E},
    {0x200B, 0x200F},   {0x2028, 0x202E},   {0x2060, 0x2064},   {0x2066, 0x206F},
    {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},   {0x110BD, 0x110BD}, {0x110CD, 0x110CD},
    {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0001, 0xE0001},
    {0xE0020, 0xE007F},
};

bool Unshowable(char32_t c) {
  if (c == InvalidCodePoint || c < 0x20 || (c >= 0x7F && c <= 0x9F))
    return true;  // an invalid byte, C0, DEL and C1 controls
  for (const auto& range : FormatRanges)
    if (c >= range[0] && c <= range[1]) return true;
  return false;
}

}  // namespace

// The replacement is one cell wide, as CellWidth reports for an invalid code point too.
char32_t ShownAs(char32_t codePoint) {
  return Unshowable(codePoint) ? U'?' : codePoint;
}

int CellWidth(char32_t codePoint) {
  // A quick way out for Latin, Greek and Cyrillic text, which lies below the first wide range.
  if (codePoint < WideRanges[0][0] || codePoint == InvalidCodePoint) return 1;
  for (const auto& range : WideRanges)
    if (codePoint >= range[0] && codePoint <= range[1]) return 2;
  return 1;
}

std::size_t CellCount(std::string_view text) {
  std::size_t cells = 0;
  for (std::size_t pos = 0; pos < text.size();) cells += CellWidth(NextCodePoint(text, pos));
  return cells;
}

// cp is not checked here, so a caller replaces InvalidCodePoint before passing it on.
void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Control bytes stay control codes rather than becoming glyphs, so line ends survive. The result
// can outgrow the reserved size: 0x80 becomes U+00C7, written as C3 87.
std::string Cp437ToUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (char c : bytes) AppendUtf8(out, Cp437ToUnicode(static_cast<unsigned char>(c)));
  return out;
}

// One character without a byte fails the whole text, leaving in out what was converted before it.
// text must not view out, which is cleared first.
bool Utf8ToCp437(std::string_view text, std::string& out) {
  out.clear();
  for (std::size_t pos = 0; pos < text.size();) {
    const char32_t cp = NextCodePoint(text, pos);
    // Going through KeyToCp437 also accepts the glyphs of control codes, which UnicodeToCp437
    // alone would refuse.
    const int byte = cp == InvalidCodePoint ? -1 : KeyToCp437(cp);
    if (byte < 0) return false;
    out += static_cast<char>(byte);
  }
  return true;
}
