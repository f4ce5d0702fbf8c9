// The exit code of a run: the DOS convention by default, the codes of
// --test and --stdout for those runs, or with --unix-exit the convention
// of Linux programs, so that &&, set -e and make read a run rightly.
#pragma once

#include <cstdint>

// How a run ended, as far as its exit code tells.
enum class RunEnd : uint8_t {
  AllSucceeded,     // every selected file succeeded (--test: passed its check)
  SomeFailed,       // the run went through; a file failed, was refused or declined
  NothingSelected,  // the run went through without a file: none found, or "n" at the question
  NotStarted,       // a refused command line, the usage screen, a failed password entry
  Answered,         // a request answered in full: --help, --version, --settings
  Serious,          // a serious I/O error, or a cut --tar stream, stopped the run
  OutputClosed,     // the reader of standard output went away
  Break,            // a break (Ctrl-C, a signal) ended the run
};

enum class ExitCodes : uint8_t {
  Dos,       // 1 after a run that went through, 0 on every other way out
  ReadOnly,  // --test, --stdout, --tar: 2 when a file failed, 3 when the reader went away
  Unix,      // --unix-exit: 0 success, 1 a file failed, 2 nothing done, 3 stopped, 130 break
};

uint8_t ExitCodeOf(RunEnd end, ExitCodes codes);

// The end of a run that went through, from its counts of files; a file or
// directory left out (read-only, unreadable, over the limit) keeps it from
// full success.
RunEnd CompletedRunEnd(int processed, int succeeded, int leftOut);
