// The files one command-line pattern selects for the batch run.
#pragma once

#include <cstdint>
#include <string_view>

constexpr int FileListCapacity = 5000;
constexpr uint16_t FoundLimitMarker = 9999;  // Found when the pattern matched too many files

// Total size of the files of the last selection.
inline int64_t SelectedBytes = 0;

// Bare name of FileList entry i (1..count of the last selection).
std::string_view FileListEntry(int i);

// Searches the pattern and puts the names of the files that can be
// processed into FileList entries 1..count, sorted by name; found counts
// every regular file that matched. Read-only files are selected only in
// status mode, VELKARIS.RPT never. More than FileListCapacity matches:
// writes the limit message, count 0, found FoundLimitMarker. A pattern
// that matches nothing or cannot be searched gives 0 and 0, silently.
void SelectFiles(std::string_view pattern, uint16_t& count, uint16_t& found);
