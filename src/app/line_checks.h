// The checks of a command line against the disk: an argument that reads
// two ways here, a target directory given apart from its /d, a target
// directory that cannot be opened.
#pragma once

#include "app/command_tokens.h"
#include "app/run_settings.h"
#include "fs/file_system.h"

// An argument that reads two ways (see ParseCommandLine); true: its line
// written, a password shown only by its "/p". Whether a name is here
// comes from one listing of the working directory, never from a look-up
// of the argument.
bool ArgumentReadsTwoWays(const CommandLine& line, const CommandTokens& tokens, FileSystem& fs);

// The checks of an accepted line against the disk, made before anything
// is asked or touched: an empty /d before the name of a directory, a
// target directory that is not there. False: its line written, the
// program ends.
bool LineFitsTheDisk(const CommandLine& line, const CommandTokens& tokens,
                     const RunSettings& settings, FileSystem& fs);
