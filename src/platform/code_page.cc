#include "platform/code_page.h"

#include "platform/cp437.h"

namespace {

constexpr char32_t None = InvalidCodePoint;

// The upper halves, 0x80..0xFF; the lower half of each is ASCII.
// clang-format off
constexpr char32_t Cp850[128] = {
    U'Ç', U'ü', U'é', U'â', U'ä', U'à', U'å', U'ç', U'ê', U'ë', U'è', U'ï', U'î', U'ì', U'Ä', U'Å',
    U'É', U'æ', U'Æ', U'ô', U'ö', U'ò', U'û', U'ù', U'ÿ', U'Ö', U'Ü', U'ø', U'£', U'Ø', U'×', U'ƒ',
    U'á', U'í', U'ó', U'ú', U'ñ', U'Ñ', U'ª', U'º', U'¿', U'®', U'¬', U'½', U'¼', U'¡', U'«', U'»',
    U'░', U'▒', U'▓', U'│', U'┤', U'Á', U'Â', U'À', U'©', U'╣', U'║', U'╗', U'╝', U'¢', U'¥', U'┐',
    U'└', U'┴', U'┬', U'├', U'─', U'┼', U'ã', U'Ã', U'╚', U'╔', U'╩', U'╦', U'╠', U'═', U'╬', U'¤',
    U'ð', U'Ð', U'Ê', U'Ë', U'È', U'ı', U'Í', U'Î', U'Ï', U'┘', U'┌', U'█', U'▄', U'¦', U'Ì', U'▀',
    U'Ó', U'ß', U'Ô', U'Ò', U'õ', U'Õ', U'µ', U'þ', U'Þ', U'Ú', U'Û', U'Ù', U'ý', U'Ý', U'¯', U'´',
    U'\u00AD', U'±', U'‗', U'¾', U'¶', U'§', U'÷', U'¸', U'°', U'¨', U'·', U'¹', U'³', U'²', U'■',
    U'\u00A0',
};
// clang-format on
constexpr unsigned char Cp858Euro = 0xD5;  // where 850 has the dotless i

// 0x80..0x9F; 0xA0..0xFF are Latin-1's, the code points of the same number.
constexpr char32_t Cp1252Upper[32] = {
    U'€', None, U'‚', U'ƒ', U'„', U'…', U'†', U'‡', U'ˆ', U'‰', U'Š', U'‹', U'Œ', None, U'Ž', None,
    None, U'‘', U'’', U'“', U'”', U'•', U'–', U'—', U'˜', U'™', U'š', U'›', U'œ', None, U'ž', U'Ÿ',
};

// What a character a code page lacks is written as: the first of its
// stand-ins that the code page has. A frame mixing single and double lines
// (the title box's ╒ and ╜) takes its all-double form, which every code page
// with frames has; a code page without frames (1252, ASCII) gets lines of
// ASCII. The ellipsis of a name shortened in its middle becomes the tilde
// that marks a shortened 8.3 name.
struct StandIns {
  char32_t glyph;
  char32_t nearest[2];
};
constexpr StandIns Nearest[] = {
    {U'─', {U'-'}},       {U'│', {U'|'}},       {U'┌', {U'+'}},       {U'┐', {U'+'}},
    {U'└', {U'+'}},       {U'┘', {U'+'}},       {U'├', {U'+'}},       {U'┤', {U'+'}},
    {U'┬', {U'+'}},       {U'┴', {U'+'}},       {U'┼', {U'+'}},       {U'═', {U'='}},
    {U'║', {U'|'}},       {U'╔', {U'+'}},       {U'╗', {U'+'}},       {U'╚', {U'+'}},
    {U'╝', {U'+'}},       {U'╠', {U'+'}},       {U'╣', {U'+'}},       {U'╦', {U'+'}},
    {U'╩', {U'+'}},       {U'╬', {U'+'}},       {U'╒', {U'╔', U'+'}}, {U'╓', {U'╔', U'+'}},
    {U'╕', {U'╗', U'+'}}, {U'╖', {U'╗', U'+'}}, {U'╘', {U'╚', U'+'}}, {U'╙', {U'╚', U'+'}},
    {U'╛', {U'╝', U'+'}}, {U'╜', {U'╝', U'+'}}, {U'╞', {U'╠', U'+'}}, {U'╟', {U'╠', U'+'}},
    {U'╡', {U'╣', U'+'}}, {U'╢', {U'╣', U'+'}}, {U'╤', {U'╦', U'+'}}, {U'╥', {U'╦', U'+'}},
    {U'╧', {U'╩', U'+'}}, {U'╨', {U'╩', U'+'}}, {U'╪', {U'╬', U'+'}}, {U'╫', {U'╬', U'+'}},
    {U'░', {U'#'}},       {U'▒', {U'#'}},       {U'▓', {U'#'}},       {U'█', {U'#'}},
    {U'▄', {U'#'}},       {U'▀', {U'#'}},       {U'▌', {U'█', U'#'}}, {U'▐', {U'█', U'#'}},
    {U'■', {U'•', U'*'}}, {U'…', {U'~'}},
};

int ByteOf(unsigned codePage, char32_t c) {
  if (c < 0x80) return static_cast<int>(c);
  for (int byte = 0x80; byte <= 0xFF; ++byte)
    if (CodePageCharacter(codePage, static_cast<unsigned char>(byte)) == c) return byte;
  return -1;
}

const StandIns* StandInsOf(char32_t c) {
  for (const StandIns& entry : Nearest)
    if (entry.glyph == c) return &entry;
  return nullptr;
}

char ByteFor(unsigned codePage, char32_t c) {
  int byte = ByteOf(codePage, c);
  if (const StandIns* stands = StandInsOf(c); byte < 0 && stands != nullptr) {
    for (const char32_t stand : stands->nearest)
      if (byte < 0 && stand != 0) byte = ByteOf(codePage, stand);
  }
  return byte < 0 ? '?' : static_cast<char>(byte);
}

}  // namespace

char32_t CodePageCharacter(unsigned codePage, unsigned char byte) {
  if (byte < 0x80) return byte;
  switch (codePage) {
    case 437:
      return Cp437ToUnicode(byte);
    case 850:
      return Cp850[byte - 0x80];
    case 858:
      return byte == Cp858Euro ? U'€' : Cp850[byte - 0x80];
    case 1252:
      return byte < 0xA0 ? Cp1252Upper[byte - 0x80] : char32_t{byte};
    default:
      return None;
  }
}

std::string EncodeForCodePage(std::string_view text, unsigned codePage) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    const char32_t c = NextCodePoint(text, pos);
    if (codePage == CodePageUtf8)
      AppendUtf8(out, c == InvalidCodePoint ? U'?' : c);
    else
      out += c == InvalidCodePoint ? '?' : ByteFor(codePage, c);
  }
  return out;
}
