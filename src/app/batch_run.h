// The program's main loop over the file arguments.
#pragma once

#include <string>

// Directory part of the pattern being worked on: up to and including its
// last "/", empty when it has none. The per-file operations join it with
// the bare name.
inline std::string PatternDir;

// The "i/count" text handed to the per-file operations, padded with blanks
// to 12 characters when a target directory is given and to 25 otherwise.
std::string BatchCounter(int i, int count);

// Keys the cipher (modes e and d), then for each file argument from
// firstFileArg on: searches it, shows the counts, asks for the go-ahead and
// hands each selected file to the operation of the mode; ends with the
// summary. True when every pattern was worked through, false after a Fatal
// result. A break, and a password that gives no key, end the program
// through ExitProgram(0) instead.
bool RunBatch(int firstFileArg);
