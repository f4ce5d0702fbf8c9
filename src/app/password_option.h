// The password on the command line: /p with its word (or its quoted
// words), converted to the bytes the key is made of and wiped from the
// arguments; and where --password-file and --password-fd point.
#pragma once

#include "app/command_tokens.h"
#include "app/run_settings.h"

// The /p option of token: its argument, and for a quoted password the
// words up to the one that closes it, joined by blanks, into password,
// each run of blanks and tabs one blank;
// every one of them wiped but the "/p". False: the line is rejected, its
// message written.
bool ParsePasswordOption(const CommandLine& line, const CommandToken& token, RunSettings& settings,
                         PasswordText& password);

// --password-file and --password-fd into settings; false (line written)
// when the line is refused.
bool ApplyPasswordSource(const CommandLine& line, const CommandTokens& tokens,
                         RunSettings& settings);

// The descriptor number of --password-fd N; -1 without one, or when N is
// no number.
int PasswordDescriptor(const CommandLine& line, const CommandTokens& tokens);
