// The files one command-line pattern selects for the batch run.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fs/file_system.h"

constexpr int FileListCapacity = 5000;
constexpr uint16_t FoundLimitMarker = 9999;  // Found when the pattern matched too many files

struct FileSelection {
  std::vector<std::string> Names;     // the files that can be processed, sorted by name
  uint16_t Found = 0;                 // every regular file that matched
  int64_t Bytes = 0;                  // total size of Names
  std::vector<std::string> ReadOnly;  // the read-only files skipped, sorted by name
  std::vector<std::string> Hidden;    // FAT's hidden and system files, not found, sorted by name
  bool ReportFile = false;            // VELKARIS.RPT matched, and was skipped
  std::vector<uint64_t> Sizes;        // of each of Names, as listed
};

// How long the directory part of a command-line pattern is: up to and
// including its last "/" (also "\\" where the rules say so, and a drive's
// "C:" before a bare name); 0 for a bare name, which is in the working directory.
std::size_t PatternDirLength(std::string_view pattern, NameRules rules);

// The regular files of dir whose names match wildcard ("*", "?"), in byte
// order, names compared by the file system's rules (case-blind: a name
// without wildcards too, given as the directory spells it); never directories, links, devices,
// FIFOs, sockets or names beginning with ".". Read-only files are selected only in a run that
// writes no file (else they go to ReadOnly), VELKARIS.RPT never; files
// that FAT marks hidden or system are not found at all (they go to
// Hidden), as the DOS search left them out. More than
// FileListCapacity matches: writes the limit message and selects nothing,
// Found FoundLimitMarker. A directory that cannot be read gives nothing,
// silently.
FileSelection SelectFiles(FileSystem& fs, DirHandle dir, std::string_view wildcard,
                          bool writesNoFile);
