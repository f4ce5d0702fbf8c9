// What the program needs of its own process on this system.
#pragma once

#include <csignal>
#include <string>

// Set to 1 by the break signals (Ctrl-C, Ctrl-\, SIGTERM, SIGHUP); read
// and cleared through BreakPending. The one flag a signal handler may set.
inline volatile std::sig_atomic_t BreakFlag = 0;

// Makes the break signals (SIGINT, SIGQUIT, SIGTERM, SIGHUP) set *flag to
// 1 and do nothing else; interrupted system calls resume. SIGPIPE is
// ignored, so a closed output never stops a file half done.
void HookBreakSignals(volatile std::sig_atomic_t* flag);
// Puts back the dispositions HookBreakSignals replaced (if it ran).
void RestoreBreakSignals();

// The directory of the running executable with its closing "/"
// (from /proc/self/exe, else argv0; empty when neither names one).
std::string ProgramDirectory(const char* argv0);

// No core dump and no debugger attach by other users: a crash cannot
// write the key to the disk.
void MakeNonDumpable();
