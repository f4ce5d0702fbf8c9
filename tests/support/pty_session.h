// The real program at a pseudo-terminal of a chosen size, started the way
// an interactive shell starts a job: in a process group of its own that
// owns the terminal, so that Ctrl-Z really stops it and fg continues it.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct PtyOptions {
  int columns = 80;
  int rows = 25;
  // "NAME=value" sets a variable, a bare "NAME" removes it; TERM is
  // xterm unless an entry says otherwise.
  std::vector<std::string> env;
  // When set, standard output goes to this file; input and standard
  // error stay at the terminal.
  std::string stdoutPath;
  // The same for standard error.
  std::string stderrPath;
  // When set, standard output goes through a pipe to "tee teePath", whose
  // copy reaches the terminal, as in `vk ... | tee vk.log`; the program
  // has finished when tee has too.
  std::string teePath;
  // With teePath: standard error goes into the pipe too, as with `2>&1 | tee`.
  bool teeStderr = false;
  // Standard input from a pipe that stays open and never delivers a byte.
  bool stdinOpenPipe = false;
  // The terminal's settings at the start (the system's defaults when unset).
  std::optional<termios> settings;
};

// How long a wait for what must come may take: generous, so that a loaded
// machine or a sanitizer build is never mistaken for a fault.
constexpr int WaitMs = 20000;

class PtySession {
 public:
  // Starts a private copy of the program in workDir with args.
  PtySession(const std::vector<std::string>& args, const std::string& workDir,
             const PtyOptions& options = {});
  ~PtySession();  // kills what still runs
  PtySession(const PtySession&) = delete;
  PtySession& operator=(const PtySession&) = delete;

  bool Started() const { return pid_ > 0; }
  pid_t Pid() const { return pid_; }
  // Everything the program has written to the terminal so far.
  const std::string& Output() const { return output_; }

  // Writes bytes as typed keys, each key (an escape sequence, a UTF-8
  // character) in one write, with delayMicros between keys.
  bool Type(std::string_view bytes, int delayMicros = 0);
  // Reads until the output after its first `from` bytes holds wanted;
  // false after timeoutMs without it.
  bool ReadUntil(std::string_view wanted, std::size_t from = 0, int timeoutMs = WaitMs);
  // Reads what comes within waitMs.
  void ReadFor(int waitMs);
  // Reads until the program has ended, then waits for it: its exit code,
  // or -1 when a signal ended it or it outlived timeoutMs (it is killed).
  int Finish(int timeoutMs = WaitMs);

  // Waits until the program reads keys with the echo off; false if never.
  bool WaitForKeyMode();
  // The terminal's settings as they stand now, and setting them as
  // another program on the terminal (a pager) would.
  termios Settings() const;
  void SetSettings(const termios& settings);
  // Resizes the terminal; the program gets SIGWINCH.
  void Resize(int columns, int rows);

  void Signal(int sig);
  // SIGTSTP, then waits for the shell's line on the stop; false if it never comes.
  bool Stop();
  // SIGCONT, as fg sends it, after the shell's "fg" line.
  void Continue();

 private:
  // Bytes read within waitMs: 0 when none came, -1 once the terminal is closed.
  int ReadSome(int waitMs);

  pid_t pid_ = -1;    // the program
  pid_t shell_ = -1;  // the small job-control parent between this test and it
  int master_ = -1;
  int control_ = -1;  // asks the shell to continue the job
  std::string output_;
  bool exited_ = false;
};
