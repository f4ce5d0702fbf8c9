/*
 * Settles from the command line whether a run leaves the disk unwritten, refuses what does not fit
 * such a run, and then takes its files one by one. The checks work on tokens and settings alone;
 * main makes them before the password is taken. ReadOnlyRunner then passes each file to
 * VerifyFileLine with no sink, the plain sink or the tar writer, which itself writes through that
 * sink. Note keeps the outcome, and a broken pipe stays recorded so that main can end the run as
 * one whose output was closed.
 */
#include "app/read_only_run.h"

#include <string>

#include "platform/console.h"
#include "ui/console_routines.h"

namespace {

// The first option of a read-only run that would write, wipe or let an
// unchecked file through; null when there is none.
const char* WritingOption(const RunSettings& settings) {
  // Sees the flags before main calls LoadSettings; what a settings file adds is left to
  // DropWritingOptions. With several set, only the first in this order is named.
  if (settings.WipeSource) return "/o";
  if (!settings.KeepSources) return "/t";
  if (settings.TargetDirGiven) return "/d";
  if (settings.SaveSettings) return "/y";
  if (settings.IgnoreChecksums) return "/c";
  return nullptr;
}

// The long option of each read-only run, in the order in which one
// wins over another.
struct ReadOnlyOption {
  LongOptionId Option;
  ReadOnlyRun Run;
};
// The lookups below all walk this table: a run without a row would never be chosen and would have
// no name in messages.
constexpr ReadOnlyOption ReadOnlyOptions[] = {
    {LongOptionId::Stdout, ReadOnlyRun::ToStdout},
    {LongOptionId::Test, ReadOnlyRun::Test},
    {LongOptionId::Tar, ReadOnlyRun::ToTar},
};

// The name of the run's long option; empty for Off.
std::string_view OptionName(ReadOnlyRun run) {
  for (const ReadOnlyOption& entry : ReadOnlyOptions)
    if (entry.Run == run)
      for (const LongOption& option : KnownLongOptions())
        if (option.Id == entry.Option) return option.Name;
  return {};
}

// Why an entry that had begun ends the archive, after its name.
const char* CutReason(VerifyStep step) {
  switch (step) {
    case VerifyStep::Break:
      return "' steht nur zum Teil darin.";
    case VerifyStep::IoError:
      return "' konnte nicht ganz gelesen werden.";
    // Any other step that neither passed nor ended Fatal, once the entry had begun.
    default:
      return "' wurde beim Lesen geändert.";
  }
}

}  // namespace

ReadOnlyRun ReadOnlyRunOf(const CommandTokens& tokens) {
  for (const ReadOnlyOption& entry : ReadOnlyOptions)
    if (HasLongOption(tokens, entry.Option)) return entry.Run;
  return ReadOnlyRun::Off;
}

// Asks every row instead of using ReadOnlyRunOf: for "--test --tar" that returns Test, yet this is
// true and the messages keep off standard output.
bool WantsStdout(const CommandTokens& tokens) {
  for (const ReadOnlyOption& entry : ReadOnlyOptions)
    if (entry.Run != ReadOnlyRun::Test && HasLongOption(tokens, entry.Option)) return true;
  return false;
}

bool OneReadOnlyRun(const CommandTokens& tokens) {
  std::string given;
  int count = 0;
  for (const ReadOnlyOption& entry : ReadOnlyOptions) {
    const CommandToken* token = FindLongToken(tokens, entry.Option);
    // The count rises only for options that are present. With all three given it reaches 3, but
    // the message names just --stdout and --test.
    if (token == nullptr || ++count > 2) continue;
    given += count == 1 ? std::string(token->Long->Name) : " und " + std::string(token->Long->Name);
  }
  if (count < 2) return true;
  WriteLine(given + " schließen einander aus.");
  return false;
}

bool ReadOnlyRunAllowed(const RunSettings& settings, StandardOutput output) {
  // Stands before the return for Off, or --plain-files without any read-only run would pass
  // unnoticed.
  if (settings.PlainFiles && settings.ReadOnly != ReadOnlyRun::ToTar) {
    WriteLine("--plain-files gibt es nur mit --tar.");
    return false;
  }
  if (settings.ReadOnly == ReadOnlyRun::Off) return true;
  const std::string name(OptionName(settings.ReadOnly));
  if (settings.Mode != RunMode::Decrypt) {
    WriteLine(name + " gibt es nur im Entschlüsselungsmodus (d).");
    return false;
  }
  if (const char* option = WritingOption(settings)) {
    WriteLine("Option '" + std::string(option) + "' ist mit " + name +
              " nicht möglich: es wird nichts geschrieben.");
    return false;
  }
  // --test sends no data to standard output, so a closed one or a terminal does not matter to it.
  const bool toStandardOutput = settings.ReadOnly != ReadOnlyRun::Test;
  if (toStandardOutput && output == StandardOutput::Closed) {
    WriteLine("Die Standardausgabe ist geschlossen: bitte in eine Datei umleiten.");
    return false;
  }
  const bool stdoutIsTerminal = output == StandardOutput::Terminal;
  if (settings.ReadOnly == ReadOnlyRun::ToStdout && stdoutIsTerminal) {
    WriteLine("Die Ausgabe ginge auf das Terminal - bitte in eine Datei oder ein Programm");
    WriteLine("umleiten, z. B. vk d --stdout DATEI > ZIEL oder vk d --stdout DATEI | less");
    return false;
  }
  if (settings.ReadOnly == ReadOnlyRun::ToTar && stdoutIsTerminal) {
    WriteLine("Die Ausgabe ginge auf das Terminal - bitte in eine Datei oder ein Programm");
    WriteLine("umleiten, z. B. vk d --tar '*' > ARCHIV.tar oder vk d --tar '*' | tar -tvf -");
    return false;
  }
  return true;
}

// Has to run after LoadSettings, as in main, or a settings file could turn these back on. It also
// clears flags that WritingOption does not refuse, such as KeepDateTime and OldFormat.
void DropWritingOptions(RunSettings& settings) {
  if (settings.ReadOnly == ReadOnlyRun::Off) return;
  settings.WipeSource = false;
  settings.WipeRandom = false;
  settings.KeepSources = true;
  settings.TargetDirGiven = false;
  settings.IgnoreChecksums = false;
  settings.KeepDateTime = false;
  settings.OldFormat = false;
}

// Members are constructed in the order of their declaration, not of this list, so sink_ should
// stay declared ahead of tar_, which is built on it.
ReadOnlyRunner::ReadOnlyRunner(FileSystem& fs, ReadOnlyRun run, FileHandle output, bool plainFiles)
    : sink_(fs, output), tar_(sink_, plainFiles), run_(run) {}

FileResult ReadOnlyRunner::RunFile(const BatchFile& file) {
  if (run_ == ReadOnlyRun::ToTar) return RunTarFile(file);
  VerifyOutcome outcome;
  const bool toStdout = run_ == ReadOnlyRun::ToStdout;
  const FileResult result = VerifyFileLine(file, toStdout ? &sink_ : nullptr, outcome);
  Note(outcome);
  return result;
}

void ReadOnlyRunner::Note(const VerifyOutcome& outcome) {
  tookAsIs_ = outcome.AsIs;
  const bool failed =
      outcome.Step == VerifyStep::IoError || outcome.Step == VerifyStep::SourceNotOpened;
  // Reset for each file, so an earlier file's error is not taken for this one's; outputClosed_,
  // once set, stays set.
  failure_ = failed ? outcome.Failure : IoFailure{};
  if (outcome.Step == VerifyStep::OutputFailed && outcome.OutputError == FsError::BrokenPipe)
    outputClosed_ = true;
}

// A file of --tar: its entry, or, when it failed before the entry began,
// nothing. A change after the entry began cuts the stream: the run ends.
// A read-only run refuses /d, so the output directory's text is the
// pattern's directory as typed; the entry's name is the pattern's.
FileResult ReadOnlyRunner::RunTarFile(const BatchFile& file) {
  const std::string name = TarMemberName(std::string(file.OutputDirText) + file.Place.Name);
  tar_.NextFile(name);
  VerifyOutcome outcome;
  FileResult result = VerifyFileLine(file, &tar_, outcome);
  if (outcome.Step == VerifyStep::AlreadyOut)
    WriteLine("■ '" + Shown(name) + "' steht schon im Archiv.");
  // The entry is closed only after the file passed. If closing fails, step and result are
  // rewritten here, so that Note further down still sees a broken pipe.
  if (outcome.Step == VerifyStep::Passed && result != FileResult::Fatal) {
    outcome.OutputError = tar_.EndFile();
    if (outcome.OutputError != FsError::None) {
      outcome.Step = VerifyStep::OutputFailed;
      result = FileResult::Fatal;
    }
  } else if (tar_.EntryBegun() && result != FileResult::Fatal) {
    WriteText("\r\n");
    WriteLine("Archiv abgebrochen: '" + Shown(name) + CutReason(outcome.Step));
    // A break still ends the run as a break.
    if (result != FileResult::Aborted) result = FileResult::Fatal;
  }
  // Failed can only mean here that no entry began, since the branch above turned the other case
  // into Fatal. A break counts as left out only before the entry began; after that the cut message
  // has already named the file.
  if (result == FileResult::Failed || (result == FileResult::Aborted && !tar_.EntryBegun()))
    leftOut_.push_back({name, outcome.Step == VerifyStep::PlaceTaken});
  Note(outcome);
  return result;
}

// Only RunTarFile fills the list, so other runs print nothing.
void ReadOnlyRunner::ShowLeftOut() const {
  for (const LeftOutFile& file : leftOut_)
    WriteLine(std::string(file.NameTaken ? "■ nicht im Archiv (Name schon vergeben): "
                                         : "■ nicht im Archiv: ") +
              Shown(file.Name));
}

// True for the other runs, which have no archive to end. main gets here only after a completed
// batch, so a cut archive is never given a regular end.
bool ReadOnlyRunner::FinishArchive() {
  if (run_ != ReadOnlyRun::ToTar) return true;
  const FsError error = tar_.Finish();
  if (error == FsError::BrokenPipe) outputClosed_ = true;
  return error == FsError::None;
}
