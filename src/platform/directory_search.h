// Searching a directory for the files a command-line pattern names.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct DirectoryEntry {
  std::string Name;  // bare name, whole (up to 255 bytes)
  uint64_t Size;
  bool ReadOnly;  // the owner's write permission bit is clear
};

// True when name matches the wildcard text: "*" any run of characters, "?"
// one character, everything else itself (case-sensitive). A wildcard ending
// in ".*" also matches a name without a dot, as "*.*" always did.
bool WildcardMatches(std::string_view wildcard, std::string_view name);

// The regular files of the pattern's directory (its text up to the last
// "/", taken literally; "." when there is none) whose names match the rest,
// sorted by name in byte order. Never directories, symbolic links, devices,
// FIFOs or sockets, never names beginning with ".". False, with no
// entries, when the directory cannot be read.
bool SearchDirectory(std::string_view pattern, std::vector<DirectoryEntry>& entries);
