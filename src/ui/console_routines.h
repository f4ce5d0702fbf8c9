// The small console routines the whole program shares.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Waits for J or N (either case) and ignores every other key silently.
// True for J. At the end of input the answer is N, so a script never says
// yes; a break signal also ends the wait with N, and the break stays
// pending: a caller that goes on after N asks BreakPending first.
bool AskYesNo();

// The warning tone, unless sound is off (/u).
void Beep(bool soundOn);

// n (0 or more) in decimal with "." between groups of three: 65000 → "65.000".
// 64-bit, so that totals over 2 GiB show whole.
std::string FormatThousands(int64_t n);

// A text of n blanks; empty when n is 0 or less.
std::string Blanks(int n);

// Text from outside the program (a file name, a pattern) as a line shows
// it: control characters (C0, DEL, C1) and format characters (Unicode
// category Cf: bidirectional controls, zero-width marks) become "?", so
// that no line end or carriage return in a name can break or overwrite the
// screen's lines, and none can be made to read as another.
std::string Shown(std::string_view text);

// True once for each break seen since the last call; clears BreakFlag.
bool BreakPending();
// Whether a break waits for BreakPending; leaves it waiting.
bool BreakWaiting();
