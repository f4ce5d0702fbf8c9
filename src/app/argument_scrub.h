// The argument scrub: the arguments copied into the program's own memory,
// and every secret among them taken out of the process's copies of its
// command line, which the process list shows.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "app/command_text.h"
#include "app/command_tokens.h"

// The process's copies of its command line, as the system started it.
struct CommandLineMemory {
  int Count = 0;            // argc, the program's name included
  char** Values = nullptr;  // argv, as main was given it
  // The line as one text, where the system keeps one that other programs
  // read (Windows: GetCommandLineW's buffer), argv then being the C
  // runtime's private copy; empty where argv is the system's own copy, the
  // argument area (Linux).
  std::span<char16_t> Text = {};
  std::span<char> NarrowText = {};  // Windows: GetCommandLineA's copy of the line
};

// The arguments in the program's own memory, for the parser to work on.
struct ArgumentCopy {
  std::vector<std::string> Texts;
  std::vector<char*> Values;    // into Texts, then nullptr
  std::vector<TextSpan> Spans;  // where each stands in memory's Text, when it has one
};

// Copies the arguments of memory into copy: argv's, or the text's as
// SplitCommandText reads it (with Windows paths); the command line over
// the copy.
CommandLine CopyArguments(const CommandLineMemory& memory, ArgumentCopy& copy);

// Takes every secret argument of tokens (copy's) out of memory. The
// argument area, or the text where there is one (RewriteCommandText),
// then holds the other arguments joined by blanks and no longer shows how
// long it was; beside a text, argv and the narrow text, which vk does not
// read, are cleared whole.
void HideSecrets(CommandLineMemory& memory, const ArgumentCopy& copy, const CommandTokens& tokens);

// Clears every byte of the copies.
void WipeArguments(ArgumentCopy& copy);
