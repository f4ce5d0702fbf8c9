// The program's main loop over the file arguments.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/command_line.h"
#include "app/file_work.h"
#include "app/report_file.h"
#include "app/run_settings.h"
#include "ops/crypt_file.h"
#include "ui/line_layout.h"

// Takes the place of a file's operation and line in mode d (the runs that
// only read); returns the file's result as the operations do.
class FileRunner {
 public:
  virtual ~FileRunner() = default;
  virtual FileResult RunFile(const BatchFile& file) = 0;
  // Whether the file just run was read as it is, not decrypted (--plain-files).
  virtual bool TookAsIs() const { return false; }
  // What an I/O error of the file just run hit; File None where none did.
  virtual IoFailure Failure() const { return {}; }
};

// The files of a run handed to an operation, and those that succeeded.
struct BatchCounts {
  int Processed = 0;
  int Succeeded = 0;
  int LeftOut = 0;    // files read-only, hidden or system; unreadable or overfull directories
  int NotSynced = 0;  // directories whose sync after their pattern's files failed
};

// What one batch run works with; the frame owns each part.
struct BatchContext {
  const RunSettings& Settings;
  FileSystem& Fs;
  const CipherKey* Key;    // the keyed cipher; null in status mode
  CipherWorkers* Workers;  // the body's cipher threads; null in status mode
  const WorkBufferSet& Buffers;
  ReportDate Date;                // shown in the report's header
  FileRunner* Runner = nullptr;   // mode d's step for each file, when set
  BatchCounts* Totals = nullptr;  // receives the run's counts, when set
};

enum class BatchEnd {
  Completed,  // every pattern was worked through
  Fatal,      // a file's result was Fatal: the run stopped there
  Aborted,    // a break: "BENUTZERABBRUCH." was written, the report closed
};

// What the options of a run mean for each file's operation and line.
CryptSettings CryptSettingsOf(const RunSettings& settings);
FileLineStyle LineStyleOf(const RunSettings& settings);

// The "i/count" text handed to the per-file operations, padded with blanks
// to 12 characters when a target directory is given and to 25 otherwise.
std::string BatchCounter(int i, int count, bool toTargetDir);

// For each file argument (fileArgs: their numbers in line): searches it,
// shows the counts, asks for the go-ahead and hands each selected file to
// the operation of the mode; ends with the summary.
BatchEnd RunBatch(const BatchContext& context, const CommandLine& line,
                  const std::vector<int>& fileArgs);
