// What the program needs of its own process on this system.
#pragma once

#include <csignal>
#include <cstddef>
#include <span>
#include <string>

// Puts /dev/null on each of the descriptors 0, 1 and 2 that is closed, so
// that no file or pipe opened later takes the place of standard input,
// output or error. Called before anything else opens a file; false when
// /dev/null cannot be opened for one that is closed.
[[nodiscard]] bool FillStandardDescriptors();

// Set to 1 by the break signals (Ctrl-C, Ctrl-\, SIGTERM, SIGHUP); read
// and cleared through BreakPending. The one such flag outside platform/:
// the handlers of a resize and of a continue set flags of their own there.
inline volatile std::sig_atomic_t BreakFlag = 0;

// Makes the break signals (SIGINT, SIGQUIT, SIGTERM, SIGHUP) set *flag to
// 1 and wake a waiting key read; interrupted system calls resume. One that
// was ignored at start (nohup, a service manager) stays ignored. SIGPIPE
// is ignored, so a closed output never stops a file half done.
void HookBreakSignals(volatile std::sig_atomic_t* flag);
// Puts back the dispositions HookBreakSignals replaced (if it ran).
void RestoreBreakSignals();
// True while the flag given to HookBreakSignals is 1.
bool BreakSignalled();

// A descriptor that turns readable when a signal handler calls
// WakeFromSignal, so that a wait for input can poll it beside its own;
// -1 when no pipe could be had. DrainWake empties it before a new wait.
int WakeFd();
void DrainWake();
// For signal handlers: wakes the waits (async-signal-safe).
void WakeFromSignal();

// Waits until fd has something to read (or its end, or an error, which
// the read then meets); false when a break signal came first.
bool WaitReadable(int fd);

// The directory of the running executable with its closing separator
// (as the system records it: /proc/self/exe on Linux, else argv0; empty
// when neither names one).
std::string ProgramDirectory(const char* argv0);

// The user's directory for settings with its closing separator: on Linux
// $XDG_CONFIG_HOME when it is an absolute path, else $HOME/.config; on
// Windows %APPDATA%; empty when none is set.
std::string UserConfigDirectory();

// Standard output and standard error, as descriptors.
constexpr int StandardOutputFd = 1;
constexpr int StandardErrorFd = 2;

// Whether fd is an open descriptor of this process.
bool DescriptorOpen(int fd);
// Whether fd is a terminal (a console).
bool IsTerminal(int fd);

// The text of the environment variable name; empty where it is not set.
std::string EnvironmentText(const char* name);

// Raises the soft limit of open files to the hard one, so that a deep
// tree's walk may hold a handle for each of its levels.
void RaiseOpenFileLimit();
// The soft limit of open files in force (SIZE_MAX when there is none).
std::size_t OpenFileLimit();

// No core dump and no debugger attach by other users: a crash cannot
// write the key to the disk.
void MakeNonDumpable();

// The command line as one text where the system keeps one that other
// programs read (Windows: GetCommandLineW's buffer, and GetCommandLineA's
// narrow copy of it); empty where argv is the system's own copy (Linux).
std::span<char16_t> SystemCommandText();
std::span<char> SystemNarrowCommandText();
