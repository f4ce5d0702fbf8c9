#include "ui/file_line.h"

#include <algorithm>

#include "ops/file_status.h"
#include "platform/console.h"
#include "platform/cp437.h"
#include "ui/console_routines.h"
#include "ui/fit_line.h"
#include "ui/status_line.h"

namespace {

constexpr uint8_t OddPassChar = 219;   // full block
constexpr uint8_t EvenPassChar = 178;  // dark shade

// The texts in which the two directions differ. Where the two also differ
// in cursor moves and line ends, the code below says so: both follow the
// screens the program always drew.
struct DirectionTexts {
  const char* Question;     // the /a question
  const char* Verb;         // of the line's prefix
  const char* WrongKind;    // the status test refused the file
  const char* IoError;      // encrypting: 8 trailing blanks, decrypting: 7
  const char* CloseFailed;  // the files of a rejected body could not be closed
  const char* NotDeleted;
  const char* NotWiped;
  const char* Replaced;  // the source's name changed while it was being removed
  const char* DataWord;  // "Die … Daten stehen in …"
  uint8_t BarChar;
};

constexpr DirectionTexts EncryptTexts{
    "Verschlüssele ",
    "verschlüssele",
    "  Datei ist bereits verschlüsselt.",
    "I/O FEHLER AUFGETRETEN.        ",
    "Wiederherstelltung missglückt.",
    "Kann Originaldatei nicht löschen.",
    "Kann Originaldatei nicht überschreiben.",
    "Originaldatei wurde inzwischen ersetzt - nicht gelöscht.",
    "verschlüsselten",
    EncryptBarChar,
};

constexpr DirectionTexts DecryptTexts{
    "Entschlüssele ",
    "entschlüssele",
    "  Datei nicht verschlüsselt.     ",
    "I/O FEHLER AUFGETRETEN.       ",
    "restoring files failed.",
    "Kann verschlüsselte Datei nicht löschen.!",
    "Kann verschlüsselte Datei nicht überschreiben.",
    "Verschlüsselte Datei wurde inzwischen ersetzt - nicht gelöscht.",
    "entschlüsselten",
    DecryptBarChar,
};

// The first count characters (not bytes) of UTF-8 text.
std::string_view FirstCharacters(std::string_view text, int count) {
  std::size_t pos = 0;
  for (int i = 0; i < count && pos < text.size(); ++i) NextCodePoint(text, pos);
  return text.substr(0, pos);
}

int Cells(std::string_view text) {
  return static_cast<int>(CharacterCount(text));
}

std::string RightAligned(std::string_view text, int width) {
  return Blanks(width - static_cast<int>(CharacterCount(text))) + Shown(text);
}

bool ConfirmFile(std::string_view question, std::string_view name) {
  WriteText("\r\n");
  constexpr int AnswerCells = 8;  // " <j/n> ?"
  const int room = Con().Width() - 1 - Cells(question) - AnswerCells;
  WriteLine(std::string(question) + ShortenMiddle(Shown(name), std::max(room, 3)) + " <j/n> ?");
  return AskYesNo();
}

// A refusal's message; the source's failed close makes it Fatal.
FileResult ShowRefusal(const FileLine& line, const CryptOutcome& outcome, const char* text,
                       bool toStatus, bool newLine) {
  line.Notice(text);
  if (!outcome.SourceNotClosed) return Failed;
  if (toStatus) line.ToStatus();
  if (newLine) WriteText("\r\n");
  WriteLine("kann Originaldatei nicht schließen.");
  return Fatal;
}

FileResult ShowBreak(const CryptOutcome& outcome) {
  WriteText("\r\n");
  WriteLine();
  if (outcome.Abandon == Cleanup::CloseFailed)
    WriteLine("Dateien konnten nicht geschlossen werden.");
  if (outcome.Abandon == Cleanup::TempNotDeleted) WriteLine("kann Temporärdatei nicht löschen.");
  return ResultOf(outcome);
}

// A rejected body: the message at the status position, then how the
// temporary file was abandoned.
FileResult ShowRejection(const FileLine& line, const CryptOutcome& outcome,
                         const DirectionTexts& texts, bool encrypting) {
  line.ToStatus();
  if (outcome.Step == CryptStep::ChecksumDiffers) {
    WriteText("PRÜFSUMMENFEHLER - falsches Passwort ?");
  } else if (outcome.Step == CryptStep::ChecksumBlind) {
    WriteText("Prüfsumme ohne Aussage: nur mit /d.");
  } else if (outcome.Step == CryptStep::DiskFull) {
    WriteText("Datenträger voll - Datei nicht bearbeitet.");
  } else if (encrypting) {
    WriteLine(texts.IoError);  // encrypting ends the message with a line end first
  } else {
    WriteText(texts.IoError);
  }
  line.End();
  if (outcome.Abandon == Cleanup::CloseFailed) {
    if (encrypting) line.ToStatus();  // decrypting goes on from where the line ended
    WriteText("\r\n");
    WriteLine(texts.CloseFailed);
  } else if (outcome.Abandon == Cleanup::TempNotDeleted) {
    if (!encrypting) WriteText("\r\n");  // decrypting opens a line of its own
    WriteLine("kann Temporärdatei nicht löschen.");
  }
  return ResultOf(outcome);
}

// A complete result that did not take the source's place.
FileResult ShowReplaceFailure(const FileLine& line, const CryptOutcome& outcome,
                              const DirectionTexts& texts, const FileLineStyle& style,
                              bool encrypting) {
  // Decrypting starts each message on a line of its own, and leaves the
  // cursor where the rename failed.
  if (encrypting || outcome.Step != CryptStep::NotRenamed) line.ToStatus();
  if (!encrypting) WriteText("\r\n");
  switch (outcome.Step) {
    case CryptStep::SourceNotDeleted:
    case CryptStep::ResultBesideSource:
      WriteLine(texts.NotDeleted);
      break;
    case CryptStep::TempDenied:
      WriteLine("Zugriff auf Temporärdatei verweigert.");
      break;
    case CryptStep::WipeIncomplete:
      WriteLine(texts.NotWiped);
      break;
    case CryptStep::WipeStopped:
      WriteLine(texts.Replaced);
      break;
    default:
      WriteLine("Kann Temporärdatei nicht umbenennen.");
  }
  const FileResult result = ResultOf(outcome);
  if (result == Fatal && outcome.Step != CryptStep::TempDenied) {
    WriteLine("Die " + std::string(texts.DataWord) + " Daten stehen in " +
              Shown(style.OutputDirText + TempFileName) + ".");
  }
  return result;
}

FileResult ShowOutcome(const FileLine& line, const CryptOutcome& outcome,
                       const DirectionTexts& texts, const FileLineStyle& style, bool encrypting) {
  switch (outcome.Step) {
    case CryptStep::Done:
      line.End();
      // On a line of its own, which the next file's line does not overwrite.
      if (outcome.PasswordUnchecked) {
        if (style.NoScroll) WriteText("\r\n");
        WriteLine("  Passwort nicht geprüft: die Prüfsumme dieser Datei passt zu jedem Passwort.");
      }
      return Succeeded;
    case CryptStep::TargetExists:
      line.Notice("Datei existiert bereits.");
      return Failed;
    case CryptStep::SourceNotOpened:
      line.Notice("  kann Originaldatei nicht öffnen.");
      return Failed;
    case CryptStep::WrongKind:
      // Encrypting writes the close failure on the status line itself.
      return ShowRefusal(line, outcome, texts.WrongKind, true, !encrypting);
    case CryptStep::NotWritable:
      return ShowRefusal(line, outcome, texts.NotWiped, false, true);
    case CryptStep::HardLinks:
      return ShowRefusal(line, outcome, "  Datei hat weitere Namen (harte Links).", false, true);
    case CryptStep::TrailingBytes: {
      const std::string text = "  " + FormatThousands(static_cast<int64_t>(outcome.TrailingBytes)) +
                               " Bytes nach den Daten: nur mit /d.";
      return ShowRefusal(line, outcome, text.c_str(), false, true);
    }
    case CryptStep::TooLarge:
      return ShowRefusal(line, outcome, "  Datei ist zu groß (höchstens 2.147.483.647 Bytes).",
                         false, true);
    case CryptStep::TempNotOpened:
      return ShowRefusal(line, outcome, "kann Temporärdatei nicht öffnen.", false, true);
    case CryptStep::Break:
      return ShowBreak(outcome);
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
      WriteLine("Dateien konnten nicht geschlossen werden.");
      return Fatal;
    default:
      return ShowReplaceFailure(line, outcome, texts, style, encrypting);
  }
}

using Operation = CryptOutcome (*)(const CryptContext&, const FilePlace&, CryptProgress&);

FileResult RunFileLine(const CryptContext& context, const FilePlace& place,
                       const FileLineStyle& style, std::string_view counter,
                       const DirectionTexts& texts, Operation operation, bool encrypting) {
  if (style.ConfirmEach && !ConfirmFile(texts.Question, place.Name)) return Declined;
  FileLine line(style, counter, texts.BarChar);
  line.Start(texts.Verb, place.Name);
  const CryptOutcome outcome = operation(context, place, line);
  return ShowOutcome(line, outcome, texts, style, encrypting);
}

}  // namespace

FileLine::FileLine(const FileLineStyle& style, std::string_view counter, uint8_t barChar)
    : style_(style), counter_(counter), barChar_(barChar) {}

namespace {

// The counter without the blanks that pad it to its column.
std::string_view Trimmed(std::string_view counter) {
  return counter.substr(0, counter.find_last_not_of(' ') + 1);
}

}  // namespace

// The line is laid out as it always was (the name right-aligned in 12
// cells, the counter padded to its column); on a console too narrow for
// that, the counter's padding goes first, then the name's, then the name
// is shortened in its middle, and on the narrowest the counter, the target
// directory and the blanks go too, so that the line never reaches the last
// column: a wrapped line would carry the bar onto the wrong row.
void FileLine::Start(std::string_view verb, std::string_view name) {
  std::string head = "  " + std::string(verb) + " ";
  std::string target = style_.ToTargetDir
                           ? " nach " + Shown(FirstCharacters(style_.TargetDirText, 4)) + "..  "
                           : std::string("  ");
  std::string counter = "  " + std::string(counter_);
  int nameField = std::max(12, Cells(name));
  const int room = Con().Width() - 1;
  const auto excess = [&] {
    return Cells(head) + nameField + Cells(target) + SizeDisplayWidth + Cells(counter) - room;
  };
  const int padding = Cells(counter) - Cells(Trimmed(counter));
  counter.resize(counter.size() - std::clamp(excess(), 0, padding));
  nameField -= std::clamp(excess(), 0, nameField - 3);
  if (excess() > 0) counter.clear();
  if (excess() > 0) target = "  ";
  if (excess() > 0) head = std::string(verb) + " ";
  if (excess() > 0) target.clear();
  std::string shownName = Shown(name);
  if (nameField < Cells(name)) shownName = ShortenMiddle(shownName, nameField);
  shownCounter_ = counter;
  WriteText(head + Blanks(nameField - Cells(shownName)) + shownName + target);
  sx_ = Con().WhereX();
  sy_ = Con().WhereY();
}

void FileLine::End() const {
  if (style_.NoScroll) {
    Con().GotoXY(1, sy_);
  } else {
    WriteLine();
  }
}

void FileLine::Notice(std::string_view text) const {
  WriteText(text);
  End();
}

void FileLine::ToStatus() const {
  Con().GotoXY(sx_, sy_);
}

void FileLine::BodyStarts(uint32_t size) {
  std::string display = "[";
  display += RightAligned(FormatThousands(size), 13);
  display += " Bytes ]";
  display += shownCounter_;
  WriteText(display);
  Con().GotoXY(sx_ + 1, sy_);
  bar_ = StatusLine(FileBarWidth, barChar_, size);
}

void FileLine::BodyAdvanced(int64_t bytesDone) {
  bar_.Advance(bytesDone);
}

void FileLine::BodyComplete() {
  bar_.Fill();
}

bool FileLine::BreakRequested() {
  return BreakPending();
}

void FileLine::WipeStarts() {
  Con().GotoXY(sx_ + 1, sy_);
}

void FileLine::WipePassStarts(int pass, uint64_t size) {
  bar_ = StatusLine(FileBarWidth, pass % 2 == 1 ? OddPassChar : EvenPassChar,
                    static_cast<int64_t>(size));
}

void FileLine::WipeAdvanced(int64_t bytesDone) {
  bar_.Advance(bytesDone);
}

void FileLine::WipePassEnds(int /*pass*/, bool last) {
  bar_.Fill();
  if (!last) bar_.MoveToStart();
}

FileResult EncryptFileLine(const CryptContext& context, const FilePlace& place,
                           const FileLineStyle& style, std::string_view counter) {
  return RunFileLine(context, place, style, counter, EncryptTexts, EncryptFile, true);
}

FileResult DecryptFileLine(const CryptContext& context, const FilePlace& place,
                           const FileLineStyle& style, std::string_view counter) {
  return RunFileLine(context, place, style, counter, DecryptTexts, DecryptFile, false);
}

FileResult StatusFileLine(FileSystem& fs, const FilePlace& place, std::string& reportText) {
  WriteText("  prüfe " + Blanks(12 - static_cast<int>(CharacterCount(place.Name))) +
            Shown(place.Name));
  const FileStatus status = ReadFileStatus(fs, place.SourceDir, place.Name);
  if (!status.Opened) {
    WriteLine("Kann Datei nicht öffnen.");
    return Failed;
  }
  switch (status.Kind) {
    case HeaderKind::Current:
      WriteLine("  VERSCHLÜSSELT.");
      reportText = "CBC-VERSCHLÜSSELT -> ";
      break;
    case HeaderKind::Old:
      WriteLine("  VERSCHLÜSSELT, altes Format.");
      reportText = "EBC-VERSCHLÜSSELT -> ";
      break;
    default:
      WriteLine("  Datei ist nicht verschlüsselt.");
      reportText = "Unverschlüsselt->";
  }
  if (status.CloseFailed) {
    WriteLine("Datei konnte nicht geschlossen werden.");
    return Fatal;
  }
  return Succeeded;
}
