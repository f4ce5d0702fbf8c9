#include "ui/outcome_line.h"

#include <string>

#include "platform/console.h"
#include "ui/console_routines.h"

namespace {

// text at the cursor as far as it fits (see FileLine::Message), and the
// reason after it, then a line end.
void SayLine(FileLine& line, std::string_view text, std::string_view reason = {}) {
  line.Message(text, reason);
  WriteLine();
}

// A file that stays: the command that decrypts it into a directory instead.
const std::string DecryptInto = "vk d /dZIEL DATEI";

// A refusal's message, with its detail (else the reason where a call
// failed) after it or below; then the source's failed close, which ends
// the run.
void ShowRefusal(FileLine& line, const CryptOutcome& outcome, std::string_view text, bool toStatus,
                 bool newLine, std::string_view detail = {}) {
  const std::string words = detail.empty() ? ReasonAfter(outcome.Failure) : std::string(detail);
  const bool below = line.Message(text, words);
  line.End();
  if (ResultOf(outcome) != FileResult::Fatal) return;
  if (toStatus) line.ToStatus();
  if (newLine && !below) WriteText("\r\n");  // below the reason a line is begun already
  SayLine(line, NotClosedText);
}

void ShowBreak(FileLine& line, const CryptOutcome& outcome) {
  WriteText("\r\n");
  WriteLine();
  if (outcome.Abandon == Cleanup::CloseFailed)
    SayLine(line, "Dateien konnten nicht geschlossen werden.");
  if (outcome.Abandon == Cleanup::TempNotDeleted)
    SayLine(line, "kann Temporärdatei nicht löschen.");
}

// A rejected body: the message at the status position, then how the
// temporary file was abandoned.
void ShowRejection(FileLine& line, const CryptOutcome& outcome, const DirectionTexts& texts,
                   bool encrypting) {
  line.ToStatus();
  bool below = false;  // what failed went to a line of its own
  if (outcome.Step == CryptStep::ChecksumDiffers) {
    line.Message(ChecksumDiffersText);
  } else if (outcome.Step == CryptStep::ChecksumBlind) {
    below = line.Message("Prüfsumme ohne Aussage - Datei bleibt.",
                         "Sie passt zu jedem Passwort: mit /d entschlüsseln, z. B. " + DecryptInto);
  } else if (outcome.Step == CryptStep::DiskFull) {
    line.Message(DiskFullText);
  } else {
    below = line.Message(texts.IoError, IoFailureText(outcome.Failure));
    if (encrypting) WriteLine();  // encrypting ends the message with a line end first
  }
  line.End();
  if (outcome.Abandon == Cleanup::CloseFailed) {
    // Decrypting goes on from where the line ended; below the failure's
    // words a line is begun already.
    if (encrypting && !below) line.ToStatus();
    if (!below) WriteText("\r\n");
    SayLine(line, texts.CloseFailed);
  } else if (outcome.Abandon == Cleanup::TempNotDeleted) {
    if (!encrypting && !below) WriteText("\r\n");  // decrypting opens a line of its own
    SayLine(line, "kann Temporärdatei nicht löschen.");
  }
}

// The names changed, but their sync failed: what failed, then where the
// source stands, on lines as a rejection's.
void ShowNotSynced(FileLine& line, const CryptOutcome& outcome, const DirectionTexts& texts,
                   std::string_view outputDirText, bool encrypting) {
  line.ToStatus();
  const bool below = line.Message(texts.IoError, IoFailureText(outcome.Failure));
  if (encrypting) WriteLine();
  line.End();
  if (!encrypting && !below) WriteText("\r\n");
  switch (outcome.Left) {
    case SourceLeft::Kept:
      SayLine(line, texts.Kept);
      break;
    case SourceLeft::InTemp:
      SayLine(line, texts.InTemp + Shown(std::string(outputDirText) + TempFileName) + ".");
      break;
    case SourceLeft::Replaced:
      SayLine(line, texts.Superseded);
      break;
    case SourceLeft::Unwiped:
      SayLine(line, texts.NotWiped);
      break;
  }
}

// A complete result that did not take the source's place.
void ShowReplaceFailure(FileLine& line, const CryptOutcome& outcome, const DirectionTexts& texts,
                        std::string_view outputDirText, bool encrypting) {
  // Decrypting starts each message on a line of its own, and leaves the
  // cursor where the rename failed.
  if (encrypting || outcome.Step != CryptStep::NotRenamed) line.ToStatus();
  if (!encrypting) WriteText("\r\n");
  switch (outcome.Step) {
    case CryptStep::SourceNotDeleted:
    case CryptStep::ResultBesideSource:
      SayLine(line, texts.NotDeleted, ReasonAfter(outcome.Failure));
      break;
    case CryptStep::TempDenied:
      SayLine(line, "Zugriff auf Temporärdatei verweigert.");
      break;
    case CryptStep::WipeIncomplete:
      SayLine(line, texts.NotWiped);
      break;
    case CryptStep::WipeStopped:
      SayLine(line, texts.Replaced);
      break;
    case CryptStep::ChangedKept:
      SayLine(line, texts.Changed);
      break;
    case CryptStep::SourceChanged:
      SayLine(line, texts.ChangedBack);
      break;
    case CryptStep::ChangeLost:
      SayLine(line, texts.ChangeLost);
      break;
    default:
      SayLine(line, "Kann Temporärdatei nicht umbenennen.", ReasonAfter(outcome.Failure));
  }
  if (ResultOf(outcome) == FileResult::Fatal && outcome.Step != CryptStep::TempDenied) {
    SayLine(line, "Die " + std::string(texts.DataWord) + " Daten stehen in " +
                      Shown(std::string(outputDirText) + TempFileName) + ".");
  }
}

}  // namespace

void ShowCryptOutcome(FileLine& line, const CryptOutcome& outcome, const DirectionTexts& texts,
                      const FileLineStyle& style, std::string_view outputDirText) {
  const bool encrypting = texts.Encrypts;
  switch (outcome.Step) {
    case CryptStep::Done:
      line.End();
      // Notes on lines of their own, which the next file's line does not overwrite.
      if (style.NoScroll && (outcome.PasswordUnchecked || outcome.PaddingDropped != 0))
        WriteText("\r\n");
      if (outcome.PasswordUnchecked)
        SayLine(line,
                "  Passwort nicht geprüft: die Prüfsumme dieser Datei passt zu jedem Passwort.");
      if (outcome.PaddingDropped != 0)
        SayLine(line, "  " + FormatThousands(static_cast<int64_t>(outcome.PaddingDropped)) +
                          (outcome.PaddingByte == 0 ? " Nullbytes" : " Füllzeichen (1Ah)") +
                          " nach den Daten weggelassen.");
      return;
    case CryptStep::TargetExists:
      line.Notice(TargetExistsText);
      return;
    case CryptStep::SourceNotOpened:
      return ShowRefusal(line, outcome, NotOpenedText, false, true);
    case CryptStep::WrongKind:
      // Encrypting writes the close failure on the status line itself.
      return ShowRefusal(line, outcome, texts.WrongKind, true, !encrypting);
    case CryptStep::NotWritable:
      return ShowRefusal(line, outcome, texts.NotWiped, false, true);
    case CryptStep::HardLinks:
      return ShowRefusal(line, outcome, HardLinksText, false, true);
    case CryptStep::WipeImpossible:
      return ShowRefusal(line, outcome, "  /o wirkt hier nicht - Datei bleibt unverändert.", false,
                         true);
    case CryptStep::TrailingBytes:
      return ShowRefusal(line, outcome,
                         "  " + FormatThousands(static_cast<int64_t>(outcome.TrailingBytes)) +
                             " Bytes nach den Daten - Datei bleibt.",
                         false, true, "Mit /d entschlüsseln, z. B. " + DecryptInto);
    case CryptStep::Truncated:
      return ShowRefusal(line, outcome, MissingText(outcome.MissingBytes), false, true);
    case CryptStep::Partial:
      // The result stands in the target, as much of it as there was.
      line.Result(PartialText(outcome.MissingBytes));
      return;
    case CryptStep::TooLarge:
      return ShowRefusal(line, outcome, TooLargeText, false, true);
    case CryptStep::TempNotOpened:
      return ShowRefusal(line, outcome, "kann Temporärdatei nicht öffnen.", false, true);
    case CryptStep::InUse:
      return ShowRefusal(line, outcome, "  Datei wird von anderem Programm benutzt.", false, true);
    case CryptStep::TempLeftOver:
      // vk never replaces it: it may hold the only copy of a file.
      return ShowRefusal(line, outcome, "VK.TMP von früher - Datei bleibt.", false, true,
                         "VK.TMP prüfen (vielleicht die einzige Kopie einer Datei), dann löschen");
    case CryptStep::TempNameTaken:
      return ShowRefusal(
          line, outcome,
          "Die Datei " + Shown(outcome.TakenBy) + " belegt den Namen VK.TMP: bitte umbenennen.",
          false, true);
    case CryptStep::Break:
      return ShowBreak(line, outcome);
    case CryptStep::IoError:
    case CryptStep::DiskFull:
    case CryptStep::ChecksumDiffers:
    case CryptStep::ChecksumBlind:
      return ShowRejection(line, outcome, texts, encrypting);
    case CryptStep::FilesNotClosed:
      // Encrypting writes it at the status position, decrypting on a new line.
      if (encrypting) {
        line.ToStatus();
      } else {
        WriteText("\r\n");
      }
      SayLine(line, "Dateien konnten nicht geschlossen werden.");
      return;
    case CryptStep::NotSynced:
      return ShowNotSynced(line, outcome, texts, outputDirText, encrypting);
    default:
      return ShowReplaceFailure(line, outcome, texts, outputDirText, encrypting);
  }
}

namespace {

// What the header of a file whose read went through says.
void ShowKind(FileLine& line, const FileStatus& status) {
  switch (status.Kind) {
    case HeaderKind::Current:
      SayLine(line, status.Truncated ? "  VERSCHLÜSSELT, aber unvollständig." : "  VERSCHLÜSSELT.");
      break;
    case HeaderKind::Old:
      SayLine(line, status.Truncated ? "  VERSCHLÜSSELT, aber unvollständig."
                                     : "  VERSCHLÜSSELT, altes Format.");
      break;
    default:
      SayLine(line, "  Datei ist nicht verschlüsselt.");
  }
}

}  // namespace

void ShowStatus(FileLine& line, const FileStatus& status) {
  if (!status.Opened) return SayLine(line, "Kann Datei nicht öffnen.", ReasonAfter(status.Failure));
  if (const std::string failed = IoFailureText(status.Failure); !failed.empty()) {
    SayLine(line, "  I/O FEHLER AUFGETRETEN.", failed);  // as mode d says it, with what failed
  } else {
    ShowKind(line, status);
  }
  if (status.CloseFailed) SayLine(line, "Datei konnte nicht geschlossen werden.");
}
