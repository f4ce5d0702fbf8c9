// vk: encrypts, decrypts and shows the status of files in the program's
// own encrypted format. One process runs one batch and ends.
#include <unistd.h>

#include <memory>
#include <utility>

#include "app/batch_run.h"
#include "app/command_line.h"
#include "app/program.h"
#include "app/read_only_run.h"
#include "app/settings_file.h"
#include "fs/file_system.h"
#include "platform/console.h"
#include "platform/process.h"
#include "platform/secure_zero.h"
#include "platform/system_console.h"
#include "ui/password_entry.h"
#include "ui/screens.h"

namespace {

// The rejected command line: the usage screen after a key; a break
// instead of the key ends the program at once.
[[noreturn]] void RejectLine(Program& program) {
  WriteLine();
  WriteLine("Drücken Sie eine Taste ...");
  if (Con().ReadKey() == KeyBreak) {
    WriteText("\r\n\r\n");
    WriteLine("BENUTZERABBRUCH.");
    ExitProgram(program, 0);
  }
  ShowUsage();
  ExitProgram(program, 0);
}

}  // namespace

int main(int argc, char** argv) {
  if (!FillStandardDescriptors()) return 0;  // not even /dev/null: no screen to tell it on
  // Read once: the scrub, the screen's place and the parser share it.
  CommandTokens tokens = TokenizeCommandLine({argc - 1, argv}, PosixFileSystem());
  // With --stdout the data owns standard output; the screen goes to stderr.
  // Lives until ExitProgram ends the process, and puts the colours back then.
  static const std::unique_ptr<Console> console =
      OpenSystemConsole(WantsStdout(tokens) ? STDERR_FILENO : STDOUT_FILENO);
  SetConsole(console.get());
  static Program program;  // lives until ExitProgram ends the process
  if (!StartUp(program, argc, argv, std::move(tokens))) ExitProgram(program, 0);
  if (HelpRequested(program.Line) || VersionRequested(program.Tokens)) ExitProgram(program, 0);
  ShowTitle();
  if (program.Line.Count < 2) {
    ShowUsage();
    ExitProgram(program, 0);
  }
  RunSettings& settings = program.Settings;
  const ParsedLine parsed =
      ParseCommandLine(program.Line, program.Tokens, settings, program.Password);
  if (parsed.Verdict == LineVerdict::Rejected) RejectLine(program);
  if (parsed.Verdict == LineVerdict::Refused) ExitProgram(program, 0);
  if (!ReadOnlyRunAllowed(settings, isatty(STDOUT_FILENO) == 1) ||
      !LineFitsTheDisk(program.Line, program.Tokens, settings, *program.Fs))
    ExitProgram(program, 0);
  // The original's self-test of its own executable has no counterpart
  // here: the system's package manager guards installed files.
  if (settings.SaveSettings) {
    SaveSettingsFile(*program.Fs, settings);
  } else {
    LoadSettings(*program.Fs, settings);
  }
  DropWritingOptions(settings);
  const bool crypting = settings.Mode != RunMode::Status;
  const PasswordPrompt prompt{settings.Mode == RunMode::Encrypt, settings.Echo, !settings.SoundOff};
  if (crypting && !EnterPassword(prompt, settings.PasswordGiven, program.Password))
    ExitProgram(program, 0);
  if (crypting) program.Key = KeyFromPassword(program.Password);
  SecureZero(&program.Password, sizeof program.Password);  // only the key is needed from here
  if (crypting && program.Key == nullptr) {
    // Never a file under the cipher's initial tables.
    WriteLine("Das Passwort beginnt mit einer Sondertaste und ergibt keinen Schlüssel.");
    ExitProgram(program, 0);
  }
  if (crypting) program.Workers.emplace(CipherThreadsFor(program.Buffers.Count));
  CipherWorkers* workers = crypting ? &*program.Workers : nullptr;
  const bool readOnly = settings.ReadOnly != ReadOnlyRun::Off;
  ReadOnlyRunner reader(*program.Fs, settings.ReadOnly == ReadOnlyRun::ToStdout);
  const BatchContext batch{settings,        *program.Fs,       program.Key.get(),           workers,
                           program.Buffers, LocalReportDate(), readOnly ? &reader : nullptr};
  switch (RunBatch(batch, program.Line, parsed.FileArgs)) {
    case BatchEnd::Completed:
      ExitProgram(program, reader.AnyFailed() ? ExitFileFailed : 1);
    case BatchEnd::Aborted:
      ExitProgram(program, 0);
    case BatchEnd::Fatal:
      if (reader.OutputClosed()) ExitProgram(program, ExitOutputClosed);
      break;
  }
  WriteLine();
  WriteLine("Ein schwerer Fehler ist aufgetreten - Velkaris beendet.");
  WriteLine();
  ExitProgram(program, 0);
}
