// Matching file names against a command-line pattern's wildcard.
#pragma once

#include <cstdint>
#include <string_view>

// Whether letters that differ only in case are the same in a name.
enum class LetterCase : uint8_t {
  Exact,  // POSIX file systems: "BRIEF.TXT" and "brief.txt" are two names
  Blind,  // DOS and Windows: one name, spelled either way
};

// True when name matches the wildcard text: "*" any run of characters, "?"
// one character, everything else itself (with Blind, also in its other
// case: ASCII, Latin-1 and Latin Extended-A letters, as the umlauts and
// accents of German and its neighbours need). A wildcard ending in ".*"
// also matches a name without a dot, as "*.*" always did.
bool WildcardMatches(std::string_view wildcard, std::string_view name,
                     LetterCase letters = LetterCase::Exact);
