// What the Windows build does not have yet (its file system): each such
// call, where it is reached, says so on standard error with a line of its
// own, never silently.
#pragma once

#include <string_view>

// Writes "Velkaris für Windows: <what> wird noch nicht unterstützt." to
// standard error (a console's own characters, else UTF-8).
void SayUnsupported(std::string_view what);
