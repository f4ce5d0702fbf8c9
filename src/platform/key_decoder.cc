/*
 * Decodes one key at a time from raw terminal bytes. DecodeKey looks at the first byte and handles
 * simple keys itself, passing escape sequences to DecodeEscape and bytes from 0x80 up to
 * DecodeUtf8. Nothing is kept between calls: a result of 0 leaves the input unused, and the caller
 * presents the same bytes again with more behind them or with moreMayFollow false, which always
 * uses at least one byte of non-empty input.
 */
#include "platform/key_decoder.h"

#include "platform/console.h"
#include "platform/cp437.h"

namespace {

constexpr char Esc = 27;

// PC scan codes of the keys terminals send as escape sequences.
constexpr int ScanUp = 0x48, ScanDown = 0x50, ScanLeft = 0x4B, ScanRight = 0x4D;
constexpr int ScanHome = 0x47, ScanEnd = 0x4F, ScanPageUp = 0x49, ScanPageDown = 0x51;
constexpr int ScanInsert = 0x52, ScanDelete = 0x53, ScanF1 = 0x3B;
constexpr int ScanCtrlAt = 0x03;  // Ctrl-@: the PC's only way to type a zero

// Two codes for one key; the caller must keep them together and in this order.
void Extended(std::vector<int>& keys, int scan) {
  keys.push_back(KeyExtended);
  keys.push_back(scan);
}

// The final letter of "ESC [ ... X" or "ESC O X".
int ScanOfLetter(char letter) {
  switch (letter) {
    case 'A':
      return ScanUp;
    case 'B':
      return ScanDown;
    case 'C':
      return ScanRight;
    case 'D':
      return ScanLeft;
    case 'H':
      return ScanHome;
    case 'F':
      return ScanEnd;
    case 'P':
      return ScanF1;
    case 'Q':
      return ScanF1 + 1;
    case 'R':
      return ScanF1 + 2;
    case 'S':
      return ScanF1 + 3;
    default:
      return 0;
  }
}

// The number of "ESC [ n ~".
int ScanOfNumber(int n) {
  switch (n) {
    case 1:
    case 7:
      return ScanHome;
    case 2:
      return ScanInsert;
    case 3:
      return ScanDelete;
    case 4:
    case 8:
      return ScanEnd;
    case 5:
      return ScanPageUp;
    case 6:
      return ScanPageDown;
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
      // F1 to F5 are 11 to 15, and 16 is skipped, so F6 starts again at 17: 21 gives 0x3B + 5 + 4
      // = 0x44, F10.
      return ScanF1 + (n - 11);
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
      return ScanF1 + 5 + (n - 17);
    default:
      return 0;
  }
}

// "ESC [" followed by parameters and a final byte; modifiers (";5") are ignored.
std::size_t DecodeCsi(std::string_view in, bool moreMayFollow, std::vector<int>& keys) {
  std::size_t i = 2;
  if (i < in.size() && in[i] == '[') {  // the Linux console's F1..F5: ESC [ [ A..E
    if (i + 1 >= in.size()) return moreMayFollow ? 0 : in.size();
    const char c = in[i + 1];
    if (c >= 'A' && c <= 'E') Extended(keys, ScanF1 + (c - 'A'));
    return i + 2;
  }
  // Stays -1 when no number comes first, which ScanOfNumber maps to no key.
  int first = -1;
  bool inFirst = true;
  for (; i < in.size(); ++i) {
    const char c = in[i];
    if (c >= '0' && c <= '9') {
      if (inFirst) first = (first < 0 ? 0 : first * 10) + (c - '0');
      // Keeps a long run of digits from overflowing; no key has a number this large.
      if (first > 1000) first = 1000;
    } else if (c == ';') {
      inFirst = false;
    } else if (c >= 0x40 && c <= 0x7E) {
      // "ESC [ 1 ; 5 C" ends in a letter, so its numbers are ignored and it gives the right arrow.
      const int scan = c == '~' ? ScanOfNumber(first) : ScanOfLetter(c);
      if (scan != 0) Extended(keys, scan);
      return i + 1;
    } else {
      // The byte at i is not counted as used, so the next call decodes it as a key: Enter after
      // "ESC [" still works.
      return i;  // not a sequence after all: drop what came so far
    }
  }
  // With nothing more to come, an unfinished sequence is discarded whole.
  return moreMayFollow ? 0 : in.size();
}

std::size_t DecodeEscape(std::string_view in, bool moreMayFollow, std::vector<int>& keys) {
  if (in.size() == 1) {
    // A lone Esc may be the key or the start of a sequence; only the caller's wait can tell.
    if (moreMayFollow) return 0;
    keys.push_back(KeyEscape);
    return 1;
  }
  if (in[1] == '[') return DecodeCsi(in, moreMayFollow, keys);
  if (in[1] == 'O') {
    if (in.size() == 2) return moreMayFollow ? 0 : 2;
    const int scan = ScanOfLetter(in[2]);
    if (scan != 0) Extended(keys, scan);
    return 3;
  }
  keys.push_back(KeyEscape);  // Esc, then a key of its own
  return 1;
}

std::size_t DecodeUtf8(std::string_view in, bool moreMayFollow, std::vector<int>& keys) {
  const unsigned char lead = static_cast<unsigned char>(in[0]);
  const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
  if (in.size() < length && moreMayFollow) {
    bool continuing = true;
    // Waiting helps only while the bytes so far continue the character: E2 82 waits, but E2 41 is
    // decoded now as a broken byte, and 41 is left for the next call.
    for (std::size_t i = 1; i < in.size(); ++i) continuing &= (in[i] & 0xC0) == 0x80;
    if (continuing) return 0;
  }
  std::size_t pos = 0;
  const char32_t cp = NextCodePoint(in, pos);
  const int byte = cp == InvalidCodePoint ? -1 : KeyToCp437(cp);
  keys.push_back(byte >= 0 ? byte : KeyNotInCodePage);
  return pos;
}

}  // namespace

std::size_t DecodeKey(std::string_view in, bool moreMayFollow, std::vector<int>& keys) {
  if (in.empty()) return 0;
  const unsigned char c = static_cast<unsigned char>(in[0]);
  if (c == Esc) return DecodeEscape(in, moreMayFollow, keys);
  // Terminals differ in which of the two the Backspace key sends.
  if (c == 127 || c == 8) {
    keys.push_back(KeyBackspace);
    return 1;
  }
  if (c == '\r' || c == '\n') {
    if (c == '\r' && in.size() == 1 && moreMayFollow) return 0;  // CR LF is one line end
    keys.push_back(KeyEnter);
    return c == '\r' && in.size() > 1 && in[1] == '\n' ? 2 : 1;
  }
  // A bare 0 would read as the prefix of an extended key, so it is sent as one.
  if (c == 0) {
    Extended(keys, ScanCtrlAt);
    return 1;
  }
  if (c >= 0x80) return DecodeUtf8(in, moreMayFollow, keys);
  keys.push_back(c);
  return 1;
}
