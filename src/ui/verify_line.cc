#include "ui/verify_line.h"

#include <algorithm>
#include <cerrno>
#include <string>

#include "platform/console.h"
#include "platform/cp437.h"
#include "ui/console_routines.h"

namespace {

// A message at the status position, in blanks wide enough to cover the
// size display and the counter, as far as the console allows.
void AtStatus(const FileLine& line, std::string_view counter, const std::string& text) {
  line.ToStatus();
  const std::string_view shown = counter.substr(0, counter.find_last_not_of(' ') + 1);
  const int cover = SizeDisplayWidth + 2 + static_cast<int>(CharacterCount(shown));
  const int room = Con().Width() - Con().WhereX();
  const int cells = static_cast<int>(CharacterCount(text));
  WriteText(text + Blanks(std::min(cover, room) - cells));
  line.End();
}

std::string PassedText(const VerifyOutcome& outcome) {
  if (outcome.TrailingBytes == 0) return "in Ordnung.";
  return "in Ordnung, dahinter " + FormatThousands(static_cast<int64_t>(outcome.TrailingBytes)) +
         " Bytes Anhang.";
}

FileResult ShowOutcome(const FileLine& line, std::string_view counter,
                       const VerifyOutcome& outcome) {
  switch (outcome.Step) {
    case VerifyStep::Passed:
      AtStatus(line, counter, PassedText(outcome));
      return FileResult::Succeeded;
    case VerifyStep::SourceNotOpened:
      line.Notice("  kann Originaldatei nicht öffnen.");
      return FileResult::Failed;
    case VerifyStep::NotEncrypted:
      line.Notice("  Datei nicht verschlüsselt.     ");
      return FileResult::Failed;
    case VerifyStep::IoError:
      AtStatus(line, counter, "I/O FEHLER AUFGETRETEN.       ");
      return FileResult::Failed;
    case VerifyStep::ChecksumDiffers:
      AtStatus(line, counter, "PRÜFSUMMENFEHLER - falsches Passwort ?");
      return FileResult::Failed;
    case VerifyStep::BlindChecksum:
      AtStatus(line, counter, "Prüfsumme ohne Aussage: Passwort nicht prüfbar.");
      return FileResult::Failed;
    case VerifyStep::Break:
      WriteText("\r\n");
      WriteLine();
      return FileResult::Aborted;
    case VerifyStep::Changed:
      AtStatus(line, counter, "Datei wurde geändert - Ausgabe abgebrochen.");
      return FileResult::Failed;
    case VerifyStep::OutputIsSource:
      AtStatus(line, counter, "Ausgabe geht in die Datei selbst.");
      return FileResult::Failed;
    case VerifyStep::OutputFailed:
      // A reader that has gone (| head) is no failure of the file.
      if (outcome.OutputError == EPIPE) {
        line.End();
      } else {
        AtStatus(line, counter, "Schreibfehler auf der Standardausgabe.");
      }
      return FileResult::Fatal;
  }
  return FileResult::Failed;
}

}  // namespace

FileResult VerifyFileLine(const CryptContext& context, const FilePlace& place,
                          const FileLineStyle& style, std::string_view counter, OutputSink* sink,
                          VerifyOutcome& outcome) {
  if (style.ConfirmEach) {
    WriteText("\r\n");
    WriteLine("Entschlüssele " + Shown(place.Name) + " <j/n> ?");
    if (!AskYesNo()) return FileResult::Declined;
  }
  FileLine line(style, counter, DecryptBarChar);
  line.Start("entschlüssele", place.Name);
  outcome = VerifyFile(context, place, line, sink);
  FileResult result = ShowOutcome(line, counter, outcome);
  if (outcome.SourceNotClosed && result != FileResult::Aborted) {
    WriteText("\r\n");
    WriteLine("kann Originaldatei nicht schließen.");
    result = FileResult::Fatal;
  }
  return result;
}
