// What the terminal named by TERM can do, from the system's terminfo files.
#pragma once

// False when term is missing, empty or "dumb", or when its terminfo entry
// has no cursor addressing; true otherwise, also when no entry is found
// (the program's moves are the ones every other terminal understands).
bool TerminalCanMoveCursor(const char* term);
