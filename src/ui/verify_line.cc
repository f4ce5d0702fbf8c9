#include "ui/verify_line.h"

#include <cerrno>
#include <string>

#include "platform/console.h"
#include "platform/cp437.h"
#include "ui/console_routines.h"

namespace {

std::string PassedText(const VerifyOutcome& outcome) {
  if (outcome.TrailingBytes == 0) return "in Ordnung.";
  return "in Ordnung, dahinter " + FormatThousands(static_cast<int64_t>(outcome.TrailingBytes)) +
         " Bytes Anhang.";
}

FileResult ShowOutcome(FileLine& line, const FileLineStyle& style, const VerifyOutcome& outcome) {
  switch (outcome.Step) {
    case VerifyStep::Passed:
      // The archive holds it, but nothing was decrypted or checked: said
      // even where passing files have no line.
      if (outcome.AsIs) {
        line.Notice("unverschlüsselt ins Archiv übernommen.");
        return FileResult::Succeeded;
      }
      // Without progress a file's line shows only what the user must know.
      if (style.Progress || outcome.TrailingBytes != 0) line.Result(PassedText(outcome));
      return FileResult::Succeeded;
    case VerifyStep::SourceNotOpened:
      line.Notice("  kann Originaldatei nicht öffnen.");
      return FileResult::Failed;
    case VerifyStep::WrongKind:
      line.Notice("  Datei nicht verschlüsselt.     ");
      return FileResult::Failed;
    case VerifyStep::IoError:
      // As mode d says it, with what failed.
      line.ToStatus();
      line.Message(DecryptTexts.IoError, IoFailureText(outcome.Failure));
      line.End();
      return FileResult::Failed;
    case VerifyStep::Truncated:
      line.Result(MissingText(outcome.MissingBytes));
      return FileResult::Failed;
    case VerifyStep::ChecksumDiffers:
      line.Result("PRÜFSUMMENFEHLER - falsches Passwort ?");
      return FileResult::Failed;
    case VerifyStep::ChecksumBlind:
      line.Result("Prüfsumme ohne Aussage: Passwort nicht prüfbar.");
      return FileResult::Failed;
    case VerifyStep::Break:
      WriteText("\r\n");
      WriteLine();
      return FileResult::Aborted;
    case VerifyStep::Changed:
      line.Result("Datei wurde geändert - Ausgabe abgebrochen.");
      return FileResult::Failed;
    case VerifyStep::OutputIsSource:
      line.Result("Ausgabe geht in die Datei selbst.");
      return FileResult::Failed;
    // The sink's owner says what became of the file.
    case VerifyStep::AlreadyOut:
      line.End();
      return FileResult::Succeeded;
    case VerifyStep::PlaceTaken:
      line.End();
      return FileResult::Failed;
    case VerifyStep::OutputFailed:
      // A reader that has gone (| head) is no failure of the file.
      if (outcome.OutputError == EPIPE) {
        line.End();
      } else if (outcome.OutputError == ENOSPC) {
        line.Result("Schreibfehler auf der Standardausgabe: Datenträger voll.");
      } else {
        line.Result("Schreibfehler auf der Standardausgabe.");
      }
      return FileResult::Fatal;
  }
  return FileResult::Failed;
}

}  // namespace

FileResult VerifyFileLine(const CryptContext& context, const FilePlace& place,
                          const FileLineStyle& style, std::string_view counter, OutputSink* sink,
                          VerifyOutcome& outcome) {
  // Without a sink nothing is written anywhere: the line says so.
  const bool testing = sink == nullptr;
  if (style.ConfirmEach && !ConfirmFile(testing ? "Teste " : "Entschlüssele ", place.Name))
    return FileResult::Declined;
  FileLine line(style, counter, DecryptBarChar);
  line.Start(testing ? "teste" : "entschlüssele", place.Name);
  outcome = VerifyFile(context, place, line, sink);
  FileResult result = ShowOutcome(line, style, outcome);
  if (outcome.SourceNotClosed && result != FileResult::Aborted) {
    WriteText("\r\n");
    WriteLine("kann Originaldatei nicht schließen.");
    result = FileResult::Fatal;
  }
  return result;
}
