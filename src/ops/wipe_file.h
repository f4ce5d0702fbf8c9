// Overwriting a source in place before it is deleted (/o, /or, /oN), and
// the existence test that keeps a target file from being overwritten.
#pragma once

#include <string_view>

// Overwrites the whole file RunSettings.WipePasses times with zero bytes,
// or random data when RunSettings.WipeRandom is 1, each pass flushed to
// the disk, drawing a bar per pass at the cursor. Uses work buffer 1.
// False when any pass could not overwrite all of it: the file may then
// hold its old data, or part of it.
bool WipeFile(std::string_view path);

// True when path can be opened for reading.
bool FileExists(std::string_view path);
