// vk: encrypts, decrypts and shows the status of files in the program's
// own encrypted format. One process runs one batch and ends.
#include <memory>
#include <string>
#include <vector>

#include "app/batch_run.h"
#include "app/command_line.h"
#include "app/exit_code.h"
#include "app/line_checks.h"
#include "app/password_option.h"
#include "app/password_source.h"
#include "app/program.h"
#include "app/read_only_run.h"
#include "app/settings_file.h"
#include "app/slash_options.h"
#include "fs/file_system.h"
#include "platform/console.h"
#include "platform/process.h"
#include "platform/secure_zero.h"
#include "platform/system_console.h"
#include "ui/console_routines.h"
#include "ui/password_entry.h"
#include "ui/screens.h"

namespace {

// Every way out after start-up: the exit code of how the run ended, by
// the convention the command line chose.
[[noreturn]] void EndRun(Program& program, RunEnd end) {
  ExitProgram(program, ExitCodeOf(end, program.Codes));
}

// Whether an option the parse refused reads as a long one ("--recursiv"),
// which the DOS usage screen does not list.
bool LongOptionRefused(const Program& program) {
  for (const CommandToken& token : program.Tokens) {
    if (token.Kind == TokenKind::Option && ArgumentAt(program.Line, token.First).starts_with("--"))
      return true;
  }
  return false;
}

// The rejected command line: the usage screen after a key; a break
// instead of the key ends the program at once.
[[noreturn]] void RejectLine(Program& program) {
  WriteLine();
  WriteLine("Drücken Sie eine Taste ...");
  if (Con().ReadKey() == KeyBreak) {
    WriteText("\r\n\r\n");
    WriteLine("BENUTZERABBRUCH.");
    EndRun(program, RunEnd::Break);
  }
  ShowUsage(SlashOptionUsage());
  if (LongOptionRefused(program)) WriteLine("vk --help zeigt alle Optionen.");
  EndRun(program, RunEnd::NotStarted);
}

// The convention for the exit code: --unix-exit only from the command
// line, so that no settings file changes what a script reads.
ExitCodes CodesOf(const CommandTokens& tokens) {
  if (HasLongOption(tokens, LongOptionId::UnixExit)) return ExitCodes::Unix;
  return ReadOnlyRunOf(tokens) != ReadOnlyRun::Off ? ExitCodes::ReadOnly : ExitCodes::Dos;
}

// vk --help: the usage screen and the long options under it.
void ShowHelp() {
  ShowUsage(SlashOptionUsage());
  std::vector<LongOptionHelp> lines;
  for (const LongOption& option : KnownLongOptions())
    lines.push_back({option.Name, option.ValueName, option.Help});
  ShowLongOptions(lines);
}

// The requests answered without a run: --help, --version, --settings.
void AnswerRequests(Program& program) {
  const CommandTokens& tokens = program.Tokens;
  if (ShowUsageIfAsked(program.Line)) EndRun(program, RunEnd::Answered);
  if (HasLongOption(tokens, LongOptionId::Help)) {
    ShowHelp();
    EndRun(program, RunEnd::Answered);
  }
  if (ShowVersionIfAsked(tokens)) EndRun(program, RunEnd::Answered);
  if (HasLongOption(tokens, LongOptionId::Settings)) {
    if (!HasLongOption(tokens, LongOptionId::Reset)) {
      ShowSettingsFile(*program.Fs, program.Settings);
      EndRun(program, RunEnd::Answered);
    }
    const bool reset = ResetSettingsFile(*program.Fs, program.Settings);
    EndRun(program, reset ? RunEnd::Answered : RunEnd::NotStarted);
  }
  if (HasLongOption(tokens, LongOptionId::Reset)) {
    WriteLine("--reset gibt es nur mit --settings.");
    EndRun(program, RunEnd::NotStarted);
  }
}

// The password of modes e and d: from a file or descriptor, from /p, or
// typed; the run ends here when there is none.
void TakePassword(Program& program) {
  const RunSettings& settings = program.Settings;
  const PasswordPrompt prompt{settings.Mode == RunMode::Encrypt, settings.Echo, !settings.SoundOff};
  if (settings.PasswordFd >= 0 && !program.PasswordFdOpen) {
    WriteLine("Dateideskriptor " + std::to_string(settings.PasswordFd) +
              " ist nicht geöffnet, z. B. " + std::to_string(settings.PasswordFd) +
              "<passwort.txt angeben.");
    EndRun(program, RunEnd::NotStarted);
  }
  const bool taken = PasswordFromSource(settings)
                         ? ReadPasswordSource(*program.Fs, settings, program.Password)
                         : EnterPassword(prompt, settings.PasswordGiven, program.Password);
  if (!taken) EndRun(program, BreakSignalled() ? RunEnd::Break : RunEnd::NotStarted);
}

// How a batch that went through ended: --tar then ends its archive.
RunEnd CompletedEnd(ReadOnlyRunner& reader, const BatchCounts& counts) {
  if (!reader.FinishArchive()) {
    if (reader.OutputClosed()) return RunEnd::OutputClosed;
    WriteLine("Das Ende des Archivs konnte nicht geschrieben werden.");
    return RunEnd::Serious;
  }
  reader.ShowLeftOut();
  return CompletedRunEnd(counts.Processed, counts.Succeeded, counts.LeftOut + counts.NotSynced);
}

// VK_FILES_IN_FLIGHT: "off" works one file after another everywhere,
// "always" ahead also where files live in memory (for tests on tmpfs).
FilesInFlight FilesInFlightOf(const std::string& text) {
  if (text == "off") return FilesInFlight::Off;
  if (text == "always") return FilesInFlight::Always;
  return FilesInFlight::ByMedium;
}

}  // namespace

int main(int argc, char** argv) {
  // Before /dev/null fills it: --stdout and --tar need a real one.
  const bool outputClosed = !DescriptorOpen(StandardOutputFd);
  if (!FillStandardDescriptors()) return 0;  // not even /dev/null: no screen to tell it on
  static Program program;                    // lives until ExitProgram ends the process
  CommandLineMemory memory{argc, argv, SystemCommandText(), SystemNarrowCommandText()};
  ReadCommandLine(program, memory);
  // Before the program opens descriptors of its own, one of which a
  // forgotten "3<passwort.txt" would otherwise name.
  program.PasswordFdOpen = DescriptorOpen(PasswordDescriptor(program.Line, program.Tokens));
  // With --stdout or --tar the data owns standard output; the screen goes to stderr.
  // Lives until ExitProgram ends the process, and puts the colours back then.
  static const std::unique_ptr<Console> console =
      OpenSystemConsole(WantsStdout(program.Tokens) ? StandardErrorFd : StandardOutputFd);
  SetConsole(console.get());
  program.Codes = CodesOf(program.Tokens);
  if (!StartUp(program)) EndRun(program, RunEnd::NotStarted);
  AnswerRequests(program);
  if (!HasLongOption(program.Tokens, LongOptionId::Quiet)) ShowTitle();
  if (program.Line.Count < 2) {
    ShowUsage(SlashOptionUsage());
    EndRun(program, RunEnd::NotStarted);
  }
  RunSettings& settings = program.Settings;
  const ParsedLine parsed =
      ParseCommandLine(program.Line, program.Tokens, *program.Fs, settings, program.Password);
  if (parsed.Verdict == LineVerdict::Rejected) RejectLine(program);
  if (parsed.Verdict == LineVerdict::Refused) EndRun(program, RunEnd::NotStarted);
  const StandardOutput output = outputClosed                   ? StandardOutput::Closed
                                : IsTerminal(StandardOutputFd) ? StandardOutput::Terminal
                                                               : StandardOutput::Elsewhere;
  if (!ReadOnlyRunAllowed(settings, output) ||
      !LineFitsTheDisk(program.Line, program.Tokens, settings, *program.Fs))
    EndRun(program, RunEnd::NotStarted);
  // The DOS version's self-test of its own executable has no counterpart
  // here: the system's package manager guards installed files.
  if (settings.SaveSettings) {
    SaveSettingsFile(*program.Fs, settings);
  } else {
    LoadSettings(*program.Fs, settings);
  }
  DropWritingOptions(settings);
  settings.Ahead = FilesInFlightOf(EnvironmentText("VK_FILES_IN_FLIGHT"));
  const bool crypting = settings.Mode != RunMode::Status;
  if (crypting) TakePassword(program);
  if (crypting) program.Key = KeyFromPassword(program.Password);
  SecureZero(&program.Password, sizeof program.Password);  // only the key is needed from here
  if (crypting && program.Key == nullptr) {
    // Never a file under the cipher's initial tables.
    WriteLine("Das Passwort beginnt mit einer Sondertaste und ergibt keinen Schlüssel.");
    EndRun(program, RunEnd::NotStarted);
  }
  const bool readOnly = settings.ReadOnly != ReadOnlyRun::Off;
  // More buffers where memory allows; the cycle's ten stay in any case.
  if (readOnly) (void)AllocateWorkBuffers(program.Buffers, MaxWorkBuffers);
  if (crypting) program.Workers.emplace(CipherThreadsFor(program.Buffers.Count));
  CipherWorkers* workers = crypting ? &*program.Workers : nullptr;
  ReadOnlyRunner reader(*program.Fs, settings.ReadOnly, StandardOutputFd, settings.PlainFiles);
  BatchCounts counts;
  const BatchContext batch{settings,
                           *program.Fs,
                           program.Key.get(),
                           workers,
                           program.Buffers,
                           LocalReportDate(),
                           readOnly ? &reader : nullptr,
                           &counts};
  switch (RunBatch(batch, program.Line, parsed.FileArgs)) {
    case BatchEnd::Completed:
      EndRun(program, CompletedEnd(reader, counts));
    case BatchEnd::Aborted:
      EndRun(program, RunEnd::Break);
    case BatchEnd::Fatal:
      if (reader.OutputClosed()) EndRun(program, RunEnd::OutputClosed);
      break;
  }
  WriteLine();
  WriteLine("Ein schwerer Fehler ist aufgetreten - Velkaris beendet.");
  WriteLine();
  EndRun(program, RunEnd::Serious);
}
