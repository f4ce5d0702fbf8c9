#include "app/read_only_run.h"

#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/console.h"
#include "ui/verify_line.h"

namespace {

// The first option of a read-only run that would write, wipe or let an
// unchecked file through; null when there is none.
const char* WritingOption(const RunSettings& s) {
  if (s.WipeSource) return "/o";
  if (!s.KeepSources) return "/t";
  if (s.TargetDirGiven) return "/d";
  if (s.SaveSettings) return "/y";
  if (s.IgnoreChecksums) return "/c";
  return nullptr;
}

const char* OptionName(ReadOnlyRun run) {
  return run == ReadOnlyRun::ToStdout ? "--stdout" : "--test";
}

}  // namespace

bool WantsStdout(const CommandTokens& tokens) {
  return HasLongOption(tokens, LongOptionId::Stdout);
}

bool ReadOnlyRunAllowed(const RunSettings& settings, bool stdoutIsTerminal) {
  if (settings.ReadOnly == ReadOnlyRun::Off) return true;
  const std::string name = OptionName(settings.ReadOnly);
  if (settings.Mode != RunMode::Decrypt) {
    WriteLine(name + " gibt es nur im Entschlüsselungsmodus (d).");
    return false;
  }
  if (const char* option = WritingOption(settings)) {
    WriteLine("Option '" + std::string(option) + "' ist mit " + name +
              " nicht möglich: es wird nichts geschrieben.");
    return false;
  }
  if (settings.ReadOnly == ReadOnlyRun::ToStdout && stdoutIsTerminal) {
    WriteLine("Die Ausgabe ginge auf das Terminal - bitte in eine Datei oder ein Programm");
    WriteLine("umleiten, z.B. vk d --stdout DATEI > ZIEL oder vk d --stdout DATEI | less");
    return false;
  }
  return true;
}

void DropWritingOptions(RunSettings& s) {
  if (s.ReadOnly == ReadOnlyRun::Off) return;
  s.WipeSource = false;
  s.WipeRandom = false;
  s.KeepSources = true;
  s.TargetDirGiven = false;
  s.IgnoreChecksums = false;
  s.KeepDateTime = false;
  s.OldFormat = false;
}

ReadOnlyRunner::ReadOnlyRunner(FileSystem& fs, bool toStdout)
    : sink_(fs, STDOUT_FILENO), toStdout_(toStdout) {}

FileResult ReadOnlyRunner::RunFile(const CryptContext& context, const FilePlace& place,
                                   const FileLineStyle& style, std::string_view counter) {
  VerifyOutcome outcome;
  const FileResult result =
      VerifyFileLine(context, place, style, counter, toStdout_ ? &sink_ : nullptr, outcome);
  if (result == FileResult::Failed) anyFailed_ = true;
  if (outcome.Step == VerifyStep::OutputFailed && outcome.OutputError == EPIPE)
    outputClosed_ = true;
  return result;
}
