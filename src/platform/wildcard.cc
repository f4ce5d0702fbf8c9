#include "platform/wildcard.h"

#include "platform/cp437.h"

namespace {

// "*" and "?" with the usual backtracking to the last star; "?" and a
// star's advance step over whole UTF-8 characters, as the shell's do.
bool PlainWildcardMatches(std::string_view wild, std::string_view name) {
  std::size_t w = 0, n = 0;
  std::size_t starW = std::string_view::npos, starN = 0;
  while (n < name.size()) {
    if (w < wild.size() && wild[w] == '*') {
      starW = ++w;
      starN = n;
    } else if (w < wild.size() && wild[w] == '?') {
      ++w;
      NextCodePoint(name, n);
    } else if (w < wild.size() && wild[w] == name[n]) {
      ++w;
      ++n;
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

bool WildcardMatches(std::string_view wildcard, std::string_view name) {
  if (PlainWildcardMatches(wildcard, name)) return true;
  return wildcard.ends_with(".*") && name.find('.') == std::string_view::npos &&
         PlainWildcardMatches(wildcard.substr(0, wildcard.size() - 2), name);
}
