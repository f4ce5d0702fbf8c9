// The read-only runs of mode d, which write no file: --test checks every
// selected file, --stdout also writes each checked file's plaintext to
// standard output. Linux extensions to the slash options.
#pragma once

#include <cstdint>
#include <string_view>

#include "app/batch_run.h"
#include "app/command_tokens.h"
#include "app/run_settings.h"
#include "ops/verify_file.h"

// Exit codes of these runs beside the 1 of a completed run.
constexpr uint8_t ExitFileFailed = 2;    // the run went through; a file failed its check
constexpr uint8_t ExitOutputClosed = 3;  // the reader of standard output went away

// Whether the line asks for --stdout: the screen must then keep off
// standard output.
bool WantsStdout(const CommandTokens& tokens);

// The command line of a read-only run: mode d, none of /o /t /d /y /c,
// and for --stdout an output that is no terminal. False: a line says why.
bool ReadOnlyRunAllowed(const RunSettings& settings, bool stdoutIsTerminal);

// What VK.INI may have switched on that would write or wipe: switched off.
void DropWritingOptions(RunSettings& settings);

// Each file's step of a read-only run: the check, and with --stdout the
// output; remembers what the exit code needs.
class ReadOnlyRunner : public FileRunner {
 public:
  ReadOnlyRunner(FileSystem& fs, bool toStdout);
  FileResult RunFile(const CryptContext& context, const FilePlace& place,
                     const FileLineStyle& style, std::string_view counter) override;
  bool AnyFailed() const { return anyFailed_; }
  bool OutputClosed() const { return outputClosed_; }

 private:
  HandleSink sink_;
  bool toStdout_;
  bool anyFailed_ = false;
  bool outputClosed_ = false;
};
