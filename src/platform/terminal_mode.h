// The terminal's mode while the program may read keys: no echo (also not
// of control characters such as ^C), no line editing, and the signal keys
// still raising their signals. Set once and held for the whole process, so
// that nothing typed between two key reads is ever echoed by the driver.
#pragma once

// Sets the key mode on the terminal fd and holds it until the process
// ends: it is put back at exit, on a fatal signal and before a stop
// (Ctrl-Z), and set again when the process is continued. False when fd is
// no terminal; the mode is then left alone.
bool HoldKeyMode(int fd);

// Puts the terminal's own settings back now (async-signal-safe).
void RestoreTerminalMode();

// Puts the terminal's own settings back for good: from now on nothing
// sets the key mode again or restores at exit, so that a program that
// took the terminal since (a pager) keeps the mode it set.
void ReleaseKeyMode();

// True once after the process was continued from a stop: the screen's
// current line may be gone and wants drawing again.
bool TakeContinued();
