// The command line: mode letter, options, then file names and patterns.
#pragma once

#include <string_view>

#include "app/run_settings.h"

// argv as the shell delivered it; argument 0 is the program, Count the
// last argument's number.
struct CommandLine {
  int Count = 0;
  char** Values = nullptr;
};

// Argument i, or the empty text past the last one.
std::string_view ArgumentAt(const CommandLine& line, int i);

// Exactly one argument that begins "/?" or "-?": shows the usage screen, true.
bool HelpRequested(const CommandLine& line);

// Sets the mode and options from the arguments and returns the number of
// the first file argument (one past the last argument when there is none),
// or 0 when the line was rejected (its message, if any, written). A /p
// password goes to password and is wiped from the arguments.
int ParseCommandLine(const CommandLine& line, RunSettings& settings, PasswordText& password);
