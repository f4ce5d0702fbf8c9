// The command line: mode letter, options, then file names and patterns.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/run_settings.h"

// argv as the shell delivered it; argument 0 is the program, Count the
// last argument's number.
struct CommandLine {
  int Count = 0;
  char** Values = nullptr;
};

// The arguments in the program's own memory, for the parser to work on.
struct ArgumentCopy {
  std::vector<std::string> Texts;
  std::vector<char*> Values;  // into Texts, then nullptr
};

// Copies argv into copy and returns the command line over the copy. Every
// argument that begins with /p or -p (any case, wherever it stands; a quoted
// password with its further words) leaves the process's argument area, which
// then holds the other arguments joined by blanks and no longer shows how
// long it was.
CommandLine TakeArguments(int argc, char** argv, ArgumentCopy& copy);

// The number of the last argument of the option argv[i]: i, or for a /p
// or -p that opens a quoted password, the word that closes it as the
// parser joins them (the last argument when none does).
int PasswordOptionEnd(int argc, char** argv, int i);

// Clears every byte of the copies.
void WipeArguments(ArgumentCopy& copy);

// Exactly one argument "--version": writes the program's name and version, true.
bool VersionRequested(const CommandLine& line);

// Argument i, or the empty text past the last one.
std::string_view ArgumentAt(const CommandLine& line, int i);

// Exactly one argument that begins "/?" or "-?": shows the usage screen, true.
bool HelpRequested(const CommandLine& line);

// Sets the mode and options from the arguments and returns the number of
// the first file argument (one past the last argument when there is none),
// or 0 when the line was rejected (its message, if any, written). A /p
// password goes to password and is wiped from the arguments.
int ParseCommandLine(const CommandLine& line, RunSettings& settings, PasswordText& password);
