#include "ui/verify_line.h"

#include <string>

#include "platform/console.h"
#include "platform/cp437.h"
#include "ui/console_routines.h"
#include "ui/outcome_texts.h"

namespace {

void ShowStep(FileLine& line, const FileLineStyle& style, const VerifyOutcome& outcome) {
  switch (outcome.Step) {
    case VerifyStep::Passed:
      // The archive holds it, but nothing was decrypted or checked: said
      // even where passing files have no line.
      if (outcome.AsIs) {
        line.Notice("unverschlüsselt ins Archiv übernommen.");
        return;
      }
      // Without progress a file's line shows only what the user must know.
      if (style.Progress || outcome.TrailingBytes != 0)
        line.Result(PassedText(outcome.TrailingBytes));
      return;
    case VerifyStep::SourceNotOpened:
      line.Message(NotOpenedText, ReasonAfter(outcome.Failure));
      line.End();
      return;
    case VerifyStep::WrongKind:
      line.Notice(DecryptTexts.WrongKind);
      return;
    case VerifyStep::IoError:
      // As mode d says it, with what failed.
      line.ToStatus();
      line.Message(DecryptTexts.IoError, IoFailureText(outcome.Failure));
      line.End();
      return;
    case VerifyStep::Truncated:
      line.Result(MissingText(outcome.MissingBytes));
      return;
    case VerifyStep::ChecksumDiffers:
      line.Result(ChecksumDiffersText);
      return;
    case VerifyStep::ChecksumBlind:
      line.Result(ChecksumBlindText);
      return;
    case VerifyStep::Break:
      WriteText("\r\n");
      WriteLine();
      return;
    case VerifyStep::Changed:
      line.Result(ChangedInOutputText);
      return;
    case VerifyStep::OutputIsSource:
      line.Result("Ausgabe geht in die Datei selbst.");
      return;
    // The sink's owner says what became of the file.
    case VerifyStep::AlreadyOut:
    case VerifyStep::PlaceTaken:
      line.End();
      return;
    case VerifyStep::OutputFailed:
      // A reader that has gone (| head) is no failure of the file.
      if (outcome.OutputError == FsError::BrokenPipe) {
        line.End();
      } else if (outcome.OutputError == FsError::NoSpace) {
        line.Result("Schreibfehler auf der Standardausgabe: Datenträger voll.");
      } else {
        line.Result("Schreibfehler auf der Standardausgabe.");
      }
      return;
  }
}

}  // namespace

void ShowVerifyOutcome(FileLine& line, const FileLineStyle& style, const VerifyOutcome& outcome) {
  ShowStep(line, style, outcome);
  if (outcome.SourceNotClosed && outcome.Step != VerifyStep::Break) {
    WriteText("\r\n");
    WriteLine(NotClosedText);
  }
}
