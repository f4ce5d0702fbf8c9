#include "platform/wildcard.h"

#include "platform/cp437.h"

namespace {

// The upper case of a letter of ASCII, Latin-1 or Latin Extended-A; any
// other character as it is. ß and ÿ keep theirs: their capitals lie
// elsewhere and are not file name letters a DOS user typed.
char32_t UpperOf(char32_t c) {
  if (c >= U'a' && c <= U'z') return c - 0x20;
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 0x20;
  // Latin Extended-A pairs capital and small letter as even and odd code
  // points, but for its three runs that begin on an odd one.
  const bool oddFirst = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
  if (c >= 0x100 && c <= 0x17F && c != 0x130 && c != 0x131 && c != 0x138 && c != 0x149 &&
      c != 0x17F)
    return oddFirst ? ((c & 1) == 0 ? c - 1 : c) : (c & ~char32_t{1});
  return c;
}

// Whether wild at w and name at n begin with the same character, then
// both past it. Bytes that are no UTF-8 match only themselves.
bool SameCharacter(std::string_view wild, std::size_t& w, std::string_view name, std::size_t& n,
                   LetterCase letters) {
  if (letters == LetterCase::Exact) {
    if (wild[w] != name[n]) return false;
    ++w;
    ++n;
    return true;
  }
  std::size_t nextW = w, nextN = n;
  const char32_t a = NextCodePoint(wild, nextW), b = NextCodePoint(name, nextN);
  const bool same = a == InvalidCodePoint || b == InvalidCodePoint ? wild[w] == name[n] && a == b
                                                                   : UpperOf(a) == UpperOf(b);
  if (!same) return false;
  w = nextW;
  n = nextN;
  return true;
}

// "*" and "?" with the usual backtracking to the last star; every step
// goes over whole UTF-8 characters, as the shell's do.
bool PlainWildcardMatches(std::string_view wild, std::string_view name, LetterCase letters) {
  std::size_t w = 0, n = 0;
  std::size_t starW = std::string_view::npos, starN = 0;
  while (n < name.size()) {
    if (w < wild.size() && wild[w] == '*') {
      starW = ++w;
      starN = n;
    } else if (w < wild.size() && wild[w] == '?') {
      ++w;
      NextCodePoint(name, n);
    } else if (w < wild.size() && SameCharacter(wild, w, name, n, letters)) {
      // both moved past it
    } else if (starW != std::string_view::npos) {
      NextCodePoint(name, starN);
      n = starN;
      w = starW;
    } else {
      return false;
    }
  }
  while (w < wild.size() && wild[w] == '*') ++w;
  return w == wild.size();
}

}  // namespace

bool WildcardMatches(std::string_view wildcard, std::string_view name, LetterCase letters) {
  if (PlainWildcardMatches(wildcard, name, letters)) return true;
  return wildcard.ends_with(".*") && name.find('.') == std::string_view::npos &&
         PlainWildcardMatches(wildcard.substr(0, wildcard.size() - 2), name, letters);
}
