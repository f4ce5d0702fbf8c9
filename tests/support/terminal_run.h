// The real program at a pseudo-terminal of 80 columns and 25 rows, as a
// person at a terminal would run it.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <string>
#include <vector>

struct TerminalProcess {
  pid_t pid = -1;   // -1 when it could not be started
  int master = -1;  // the terminal's other side: what the program writes, what is typed
};

// Starts a private copy of the program in workDir with TERM=xterm; the
// terminal starts with settings (the system's defaults when nullptr).
TerminalProcess StartAtTerminal(const std::vector<std::string>& args, const std::string& workDir,
                                const termios* settings = nullptr);

// Appends what the program writes to output until the text after its
// first `from` bytes holds wanted, or, for an empty wanted, until the
// program has closed the terminal. False after 20 seconds without it.
bool ReadUntil(int master, std::string& output, const std::string& wanted, std::size_t from = 0);

// Waits until the program reads keys with the echo off, as a person waits
// for the prompt; false when it never does.
bool WaitForReading(int master);

// Waits for the process to end: its exit code, or -1 when a signal ended it.
int WaitForExit(pid_t pid);
