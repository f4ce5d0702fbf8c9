// The argument scrub: the arguments copied into the program's own memory,
// and every secret among them taken out of the process's argument area,
// which the process list shows.
#pragma once

#include <string>
#include <vector>

#include "app/command_tokens.h"

// The arguments in the program's own memory, for the parser to work on.
struct ArgumentCopy {
  std::vector<std::string> Texts;
  std::vector<char*> Values;  // into Texts, then nullptr
};

// Copies argv into copy and returns the command line over the copy. Every
// secret argument of tokens (argv's) leaves the process's argument area,
// which then holds the other arguments joined by blanks and no longer
// shows how long it was.
CommandLine TakeArguments(int argc, char** argv, const CommandTokens& tokens, ArgumentCopy& copy);

// Clears every byte of the copies.
void WipeArguments(ArgumentCopy& copy);
