// The parse of the command line: mode letter, options, then file names
// and patterns, into the run's settings.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/command_tokens.h"
#include "app/run_settings.h"

// --version anywhere before "--": writes the program's name and version, true.
bool ShowVersionIfAsked(const CommandTokens& tokens);

// Exactly one argument that begins "/?" or "-?": shows the usage screen, true.
bool ShowUsageIfAsked(const CommandLine& line);

enum class LineVerdict : uint8_t {
  Accepted,
  Rejected,  // its message, if any, written: the usage screen follows
  Refused,   // its message written: the program ends at once
};

struct ParsedLine {
  LineVerdict Verdict = LineVerdict::Rejected;
  std::vector<int> FileArgs;  // the numbers of the file arguments, in order
};

// Sets the mode and options from the tokens of line. A /p password goes
// to password and is wiped from the arguments. After the mode line and
// before any option is taken, a line with an argument that reads two ways
// is refused: before "--", an option that is also the name of an entry
// here, such as a "-c" or a "-pabcd" that "*" brought in, or after the file
// names a target directory that is there and names no file here; after
// the file names and after "--", a password option. Whether a name is here
// comes from one listing of the working directory through fs, never from
// a look-up of the argument. No secret token is ever a file argument.
ParsedLine ParseCommandLine(const CommandLine& line, const CommandTokens& tokens, FileSystem& fs,
                            RunSettings& settings, PasswordText& password);
