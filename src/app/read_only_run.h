// The read-only runs of mode d, which write no file: --test checks every
// selected file, --stdout also writes each checked file's plaintext to
// standard output, --tar as one tar archive. Linux extensions to the slash options.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/batch_run.h"
#include "app/command_tokens.h"
#include "app/run_settings.h"
#include "app/tar_output.h"
#include "ops/verify_file.h"

// The read-only run the tokens ask for: the first of --stdout, --test and
// --tar that they hold, Off for none.
ReadOnlyRun ReadOnlyRunOf(const CommandTokens& tokens);

// Whether the line holds --stdout or --tar: the screen must then keep off
// standard output, also on a line refused for holding two runs.
bool WantsStdout(const CommandTokens& tokens);

// At most one of --stdout, --test and --tar; false: the line naming the
// first two is written.
bool OneReadOnlyRun(const CommandTokens& tokens);

// Where standard output went when the program started.
enum class StandardOutput { Elsewhere, Terminal, Closed };

// The command line of a read-only run: mode d, none of /o /t /d /y /c,
// for --stdout and --tar an output that is neither a terminal nor closed,
// --plain-files only with --tar. False: a line says why.
bool ReadOnlyRunAllowed(const RunSettings& settings, StandardOutput output);

// What VK.INI may have switched on that would write or wipe: switched off.
void DropWritingOptions(RunSettings& settings);

// A file of --tar that the archive lacks.
struct LeftOutFile {
  std::string Name;        // its name in the archive
  bool NameTaken = false;  // another file went in under that name
  bool operator==(const LeftOutFile&) const = default;
};

// Each file's step of a read-only run: the check, and with --stdout or
// --tar the output; remembers what the exit code needs.
class ReadOnlyRunner : public FileRunner {
 public:
  // output: where --stdout and --tar write (standard output's handle is 1);
  // plainFiles: --tar takes files that are not encrypted as they are.
  ReadOnlyRunner(FileSystem& fs, ReadOnlyRun run, FileHandle output, bool plainFiles = false);
  FileResult RunFile(const BatchFile& file) override;
  // --tar after the last file: the end of the archive; false when it
  // could not be written.
  [[nodiscard]] bool FinishArchive();
  bool TookAsIs() const override { return tookAsIs_; }
  IoFailure Failure() const override { return failure_; }
  bool OutputClosed() const { return outputClosed_; }
  // --tar: the files left out of the archive, in order.
  const std::vector<LeftOutFile>& LeftOut() const { return leftOut_; }
  // --tar: a line for each of them, and why where another file has its name.
  void ShowLeftOut() const;

 private:
  FileResult RunTarFile(const BatchFile& file);
  void Note(const VerifyOutcome& outcome);  // remembers a reader of the output that went away

  HandleSink sink_;
  TarSink tar_;
  ReadOnlyRun run_;
  bool outputClosed_ = false;
  bool tookAsIs_ = false;
  IoFailure failure_ = {};
  std::vector<LeftOutFile> leftOut_;
};
