// Matching file names against a command-line pattern's wildcard.
#pragma once

#include <string_view>

// True when name matches the wildcard text: "*" any run of characters, "?"
// one character, everything else itself (case-sensitive). A wildcard ending
// in ".*" also matches a name without a dot, as "*.*" always did.
bool WildcardMatches(std::string_view wildcard, std::string_view name);
