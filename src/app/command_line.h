// The command line: mode letter, options, then file names and patterns.
#pragma once

#include <string_view>

// The arguments as the shell delivered them; argument 0 is the program.
void SetArguments(int count, char** values);
int ArgumentCount();  // the last argument's number
// Argument i, or the empty text past the last one.
std::string_view ArgumentAt(int i);

// Exactly one argument that begins "/?" or "-?": shows the usage screen, true.
bool HelpRequested();

// Sets the mode and options from the arguments and returns the number of
// the first file argument (one past the last argument when there is none),
// or 0 when the line was rejected (its message, if any, written).
int ParseCommandLine();
