#include "ui/file_line.h"

#include <errno.h>
#include <string.h>

#include <algorithm>

#include "ops/file_status.h"
#include "platform/console.h"
#include "platform/cp437.h"
#include "platform/line_break.h"
#include "ui/console_routines.h"
#include "ui/fit_line.h"
#include "ui/progress_bar.h"

namespace {

constexpr uint8_t OddPassChar = 219;   // full block
constexpr uint8_t EvenPassChar = 178;  // dark shade

}  // namespace

constexpr DirectionTexts EncryptTexts{
    "Verschlüssele ",
    "verschlüssele",
    "  Datei ist bereits verschlüsselt.",
    "I/O FEHLER AUFGETRETEN.        ",
    "Wiederherstelltung missglückt.",
    "Kann Originaldatei nicht löschen.",
    "Kann Originaldatei nicht überschreiben.",
    "Originaldatei wurde inzwischen ersetzt - nicht gelöscht.",
    "Originaldatei wurde inzwischen geändert - nicht gelöscht.",
    "Originaldatei wurde inzwischen geändert - nicht ersetzt.",
    "Originaldatei wurde inzwischen geändert - Änderung verloren.",
    "Originaldatei bleibt unverändert.",
    "Die Originaldatei steht in ",
    "Ergebnis steht, Originaldatei ersetzt.",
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
    "Verschlüsselte Datei wurde inzwischen geändert - nicht gelöscht.",
    "Verschlüsselte Datei wurde inzwischen geändert - nicht ersetzt.",
    "Verschlüsselte Datei wurde inzwischen geändert - Änderung verloren.",
    "Verschlüsselte Datei bleibt unverändert.",
    "Die verschlüsselte Datei steht in ",
    "Ergebnis steht, verschlüsselte Datei ersetzt.",
    "entschlüsselten",
    DecryptBarChar,
};

namespace {

const char* FileWord(IoFile file) {
  switch (file) {
    case IoFile::None:
      break;
    case IoFile::Source:
      return "Originaldatei";
    case IoFile::Temp:
      return "VK.TMP";
    case IoFile::Result:
      return "Ergebnisdatei";
    case IoFile::Directory:
      return "Verzeichnis";
  }
  return "";
}

const char* CallWords(IoCall call) {
  switch (call) {
    case IoCall::None:
      break;
    case IoCall::Read:
      return "lesen";
    case IoCall::Write:
      return "schreiben";
    case IoCall::Sync:
      return "auf die Platte sichern";
    case IoCall::Rename:
      return "umbenennen";
    case IoCall::Delete:
      return "löschen";
    case IoCall::CopyMetadata:
      return "Rechte/Attribute übertragen";
    case IoCall::Changed:
      return "von anderem Programm geändert";
    case IoCall::Replaced:
      return "von anderem Programm ersetzt";
    case IoCall::Unreadable:
      return "nicht mehr lesbar";
    case IoCall::Damaged:
      return "beschädigt";
  }
  return "";
}

}  // namespace

std::string ReasonWords(FsError error) {
  switch (error) {
    case EIO:
      return "Datenträgerfehler";
    case EROFS:
      return "Datenträger schreibgeschützt";
    case ENOSPC:
      return "Datenträger voll";
    case EDQUOT:
      return "Kontingent erschöpft";
    case EACCES:
    case EPERM:
      return "keine Berechtigung";
    case ENOENT:
      return "nicht mehr vorhanden";
    case ESTALE:
      return "auf dem Server nicht mehr vorhanden";
    case ENOTCONN:
    case ENODEV:
    case ENXIO:
      return "Datenträger getrennt";
    case ETIMEDOUT:
      return "Zeitüberschreitung";
    case EFBIG:
      return "Datei zu groß";
    case EOPNOTSUPP:
      return "nicht unterstützt";
    case EEXIST:
      return "Name schon vergeben";
    case ENOTDIR:
      return "kein Verzeichnis";
    case ELOOP:
      return "ein symbolischer Link";
  }
  const char* name = strerrorname_np(error);
  return name != nullptr ? name : "Fehler " + std::to_string(error);
}

// The reason of a failed call as a sentence of its own after a DOS text
// (without its full stop, which the line adds); empty where none is known.
std::string ReasonAfter(const IoFailure& failure) {
  if (failure.Error == 0) return {};
  std::string words = ReasonWords(failure.Error);
  if (words[0] >= 'a' && words[0] <= 'z') words[0] = static_cast<char>(words[0] - 'a' + 'A');
  return words;
}
namespace {

// The first count characters (not bytes) of UTF-8 text.
std::string_view FirstCharacters(std::string_view text, int count) {
  std::size_t pos = 0;
  for (int i = 0; i < count && pos < text.size(); ++i) NextCodePoint(text, pos);
  return text.substr(0, pos);
}

int Cells(std::string_view text) {
  return static_cast<int>(CellCount(text));
}

std::string RightAligned(std::string_view text, int width) {
  return Blanks(width - Cells(text)) + Shown(text);
}

// text at the cursor as far as it fits (see FileLine::Message), and the
// reason after it, then a line end.
void SayLine(FileLine& line, std::string_view text, std::string_view reason = {}) {
  line.Message(text, reason);
  WriteLine();
}

// A file that stays: the command that decrypts it into a directory instead.
const std::string DecryptInto = "vk d /dZIEL DATEI";

// A refusal's message, with its detail (else the reason where a call
// failed) after it or below; the source's failed close makes it Fatal.
FileResult ShowRefusal(FileLine& line, const CryptOutcome& outcome, std::string_view text,
                       bool toStatus, bool newLine, std::string_view detail = {}) {
  const std::string words = detail.empty() ? ReasonAfter(outcome.Failure) : std::string(detail);
  const bool below = line.Message(text, words);
  line.End();
  if (!outcome.SourceNotClosed) return FileResult::Failed;
  if (toStatus) line.ToStatus();
  if (newLine && !below) WriteText("\r\n");  // below the reason a line is begun already
  SayLine(line, "kann Originaldatei nicht schließen.");
  return FileResult::Fatal;
}

FileResult ShowBreak(FileLine& line, const CryptOutcome& outcome) {
  WriteText("\r\n");
  WriteLine();
  if (outcome.Abandon == Cleanup::CloseFailed)
    SayLine(line, "Dateien konnten nicht geschlossen werden.");
  if (outcome.Abandon == Cleanup::TempNotDeleted)
    SayLine(line, "kann Temporärdatei nicht löschen.");
  return ResultOf(outcome);
}

// A rejected body: the message at the status position, then how the
// temporary file was abandoned.
FileResult ShowRejection(FileLine& line, const CryptOutcome& outcome, const DirectionTexts& texts,
                         bool encrypting) {
  line.ToStatus();
  bool below = false;  // what failed went to a line of its own
  if (outcome.Step == CryptStep::ChecksumDiffers) {
    line.Message("PRÜFSUMMENFEHLER - falsches Passwort ?");
  } else if (outcome.Step == CryptStep::ChecksumBlind) {
    below = line.Message("Prüfsumme ohne Aussage - Datei bleibt.",
                         "Sie passt zu jedem Passwort: mit /d entschlüsseln, z. B. " + DecryptInto);
  } else if (outcome.Step == CryptStep::DiskFull) {
    line.Message("Datenträger voll - Datei nicht bearbeitet.");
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
  return ResultOf(outcome);
}

// The names changed, but their sync failed: what failed, then where the
// source stands, on lines as a rejection's.
FileResult ShowNotSynced(FileLine& line, const CryptOutcome& outcome, const DirectionTexts& texts,
                         const FileLineStyle& style, bool encrypting) {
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
      SayLine(line, texts.InTemp + Shown(style.OutputDirText + TempFileName) + ".");
      break;
    case SourceLeft::Replaced:
      SayLine(line, texts.Superseded);
      break;
    case SourceLeft::Unwiped:
      SayLine(line, texts.NotWiped);
      break;
  }
  return ResultOf(outcome);
}

// A complete result that did not take the source's place.
FileResult ShowReplaceFailure(FileLine& line, const CryptOutcome& outcome,
                              const DirectionTexts& texts, const FileLineStyle& style,
                              bool encrypting) {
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
  const FileResult result = ResultOf(outcome);
  if (result == FileResult::Fatal && outcome.Step != CryptStep::TempDenied) {
    SayLine(line, "Die " + std::string(texts.DataWord) + " Daten stehen in " +
                      Shown(style.OutputDirText + TempFileName) + ".");
  }
  return result;
}

FileResult ShowOutcome(FileLine& line, const CryptOutcome& outcome, const DirectionTexts& texts,
                       const FileLineStyle& style, bool encrypting) {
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
      return FileResult::Succeeded;
    case CryptStep::TargetExists:
      line.Notice("Datei existiert bereits.");
      return FileResult::Failed;
    case CryptStep::SourceNotOpened:
      line.Notice("  kann Originaldatei nicht öffnen.");
      return FileResult::Failed;
    case CryptStep::WrongKind:
      // Encrypting writes the close failure on the status line itself.
      return ShowRefusal(line, outcome, texts.WrongKind, true, !encrypting);
    case CryptStep::NotWritable:
      return ShowRefusal(line, outcome, texts.NotWiped, false, true);
    case CryptStep::HardLinks:
      return ShowRefusal(line, outcome, "  Datei hat weitere Namen (harte Links).", false, true);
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
      line.Result("unvollständig: " + FormatThousands(static_cast<int64_t>(outcome.MissingBytes)) +
                  " Bytes fehlen - Teil entschlüsselt.");
      return FileResult::Failed;
    case CryptStep::TooLarge:
      return ShowRefusal(line, outcome, "  Datei ist zu groß (höchstens 2.147.483.647 Bytes).",
                         false, true);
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
      return FileResult::Fatal;
    case CryptStep::NotSynced:
      return ShowNotSynced(line, outcome, texts, style, encrypting);
    default:
      return ShowReplaceFailure(line, outcome, texts, style, encrypting);
  }
}

using Operation = CryptOutcome (*)(const CryptContext&, const FilePlace&, CryptProgress&);

FileResult RunFileLine(const CryptContext& context, const FilePlace& place,
                       const FileLineStyle& style, std::string_view counter, std::string& failed,
                       const DirectionTexts& texts, Operation operation, bool encrypting) {
  if (style.ConfirmEach && !ConfirmFile(texts.Question, place.Name)) return FileResult::Declined;
  FileLine line(style, counter, texts.BarChar);
  line.Start(texts.Verb, place.Name);
  const CryptOutcome outcome = operation(context, place, line);
  if (outcome.Step == CryptStep::IoError || outcome.Step == CryptStep::NotSynced)
    failed = IoFailureText(outcome.Failure);
  if (outcome.Step == CryptStep::Partial) {
    failed = "unvollständig: " + FormatThousands(static_cast<int64_t>(outcome.MissingBytes)) +
             " Bytes fehlen, " + FormatThousands(static_cast<int64_t>(outcome.PartialBytes)) +
             " Bytes entschlüsselt";
  }
  if (outcome.Step == CryptStep::Done && line.WipeCutAfter() > 0) {
    failed = "Überschreiben nach Durchgang " + std::to_string(line.WipeCutAfter()) + " von " +
             std::to_string(style.WipePasses) + " abgebrochen";
  }
  return ShowOutcome(line, outcome, texts, style, encrypting);
}

constexpr int KeptEnds = 6;  // a shortened name keeps its first and last 6 characters
constexpr int MinNameCells = 2 * KeptEnds + 1;
constexpr int MinBarWidth = 8;
constexpr int MessageIndent = 4;       // a message on a line of its own
constexpr int LongestStatusText = 32;  // "  Datei ist nicht verschlüsselt." of mode v

// text without its trailing blanks (the counter's padding, a message's cover).
std::string_view Trimmed(std::string_view text) {
  return text.substr(0, text.find_last_not_of(' ') + 1);
}

// A file's line, as it fits the console.
struct Layout {
  std::string Head;  // "  verschlüssele "
  int Field = 12;    // cells of the name, right-aligned in them
  std::string Target;
  int Frame = 1;           // "[" and "]" around the bar: 1, or 0 when they gave way
  int Bar = FileBarWidth;  // 0: no size display (mode v)
  std::string Counter;

  int CellCount() const {
    return Cells(Head) + Field + Cells(Target) + (Bar > 0 ? Bar + 2 * Frame : 0) + Cells(Counter);
  }
};

// Wider than 80 columns: the target whole when it fits beside the name's
// place, else the two share the room, the target shortened in its middle;
// the name's place is that of the pattern's longest name, as far as the
// line leaves room.
void Widen(Layout& l, const FileLineStyle& style, bool display, int room) {
  l.Field = std::max(l.Field, style.NameField);
  if (display && style.ToTargetDir) {
    const std::string dir = Shown(style.TargetDirText);
    const int spare = room - (l.CellCount() - l.Field) - 8;  // " nach " and "  "
    int dirCells = Cells(dir);
    if (l.Field + dirCells > spare)
      dirCells = std::clamp(std::max(spare / 2, spare - l.Field), std::min(dirCells, 4), dirCells);
    l.Target = " nach " + ShortenMiddle(dir, dirCells) + "  ";
  }
  const int reserve = display ? 0 : LongestStatusText;
  const int limit = room - reserve - (l.CellCount() - l.Field);
  l.Field = std::max(12, std::min(l.Field, limit));
}

// Takes cells from the line until it fits room, in this order: the
// counter's padding, the name's, the name down to its first and last
// characters, the counter, the target, the indent, the bar's frame, cells
// of the bar, and last more of the name.
void GiveWay(Layout& l, std::string_view verb, int nameCells, bool display, int room) {
  int excess = l.CellCount() - room;
  const auto take = [&excess](int available) {
    const int taken = std::clamp(excess, 0, std::max(available, 0));
    excess -= taken;
    return taken;
  };
  l.Counter.resize(l.Counter.size() - take(Cells(l.Counter) - Cells(Trimmed(l.Counter))));
  l.Field -= take(l.Field - std::min(nameCells, MinNameCells));
  if (excess > 0) {
    excess -= Cells(l.Counter);
    l.Counter.clear();
  }
  if (excess > 0 && display) {
    excess -= Cells(l.Target) - 2;
    l.Target = std::string(2, ' ');
  }
  if (excess > 0) {
    excess -= 2;
    l.Head = std::string(verb) + " ";
  }
  if (excess > 0 && display) {
    excess -= 3;  // the frame, and one of the two blanks before it
    l.Frame = 0;
    l.Target = std::string(1, ' ');
  }
  if (display) l.Bar -= take(l.Bar - MinBarWidth);
  l.Field -= take(l.Field - 3);
}

// The line for a console of width columns. At 80 columns and names of up
// to 12 characters it is laid out as it always was: the name right-aligned
// in 12 cells, the counter padded to its column, the target's first four
// characters. So it is, with names never shortened, where the console has
// no edge (a log).
Layout LayOut(const FileLineStyle& style, std::string_view verb, std::string_view name,
              std::string_view counter, bool display, int width) {
  const int room = width;
  const bool wide = width > 80 && Con().HasEdge();
  Layout l;
  l.Head = "  " + std::string(verb) + " ";
  l.Bar = display ? FileBarWidth : 0;
  if (display) {
    l.Counter = "  " + std::string(counter);
    if (!style.ToTargetDir) {
      l.Target = "  ";
    } else if (!wide) {
      l.Target = " nach " + Shown(FirstCharacters(style.TargetDirText, 4)) + "..  ";
    }
  }
  l.Field = std::max(12, Cells(name));
  if (wide) Widen(l, style, display, room);
  GiveWay(l, verb, Cells(name), display, room);
  return l;
}

// What the bar's cells stand on: "[", the size in 13 columns and
// " Bytes ]" at full width; on a narrower bar what fits of them.
std::string SizeDisplay(uint32_t size, int bar, int frame) {
  const std::string number = FormatThousands(size);
  std::string inner;
  if (bar >= FileBarWidth) {
    inner = RightAligned(number, 13) + " Bytes ";
  } else if (Cells(number) + 6 <= bar) {
    inner = RightAligned(number + " Bytes", bar);
  } else {
    inner = Cells(number) <= bar ? RightAligned(number, bar) : Blanks(bar);
  }
  return frame == 1 ? "[" + inner + "]" : inner;
}

uint8_t PassChar(int pass) {
  return pass % 2 == 1 ? OddPassChar : EvenPassChar;
}

// text broken at blanks into lines of room cells, each indented.
std::string OnLinesOfItsOwn(std::string_view text, int indent, int room) {
  std::string lines = BreakAtBlanks(text, room - indent);
  for (std::size_t at = 0; (at = lines.find("\r\n", at)) != std::string::npos; at += 2)
    lines.insert(at + 2, Blanks(indent));
  return Blanks(indent) + lines;
}

}  // namespace

FileLine::FileLine(const FileLineStyle& style, std::string_view counter, uint8_t barChar)
    : style_(style), counter_(counter), barChar_(barChar) {}

void FileLine::Start(std::string_view verb, std::string_view name) {
  verb_ = verb;
  name_ = name;
  held_ = !style_.Progress;
  if (!held_) Draw(0);
}

void FileLine::Draw(int cut) {
  width_ = Con().Width();
  cut_ = cut;
  const Layout l = LayOut(style_, verb_, name_, counter_, barChar_ != 0, width_);
  const int field = l.Field - cut_;
  std::string shown = Shown(name_);
  if (field < Cells(name_)) shown = ShortenMiddle(shown, field);
  WriteText(l.Head + Blanks(field - Cells(shown)) + shown + l.Target);
  sx_ = Con().WhereX();
  sy_ = Con().WhereY();
  frame_ = l.Frame;
  barWidth_ = l.Bar;
  shownCounter_ = l.Counter;
}

void FileLine::Show() {
  if (!held_) return;
  held_ = false;
  Draw(0);
}

void FileLine::End() const {
  if (held_) return;
  if (noteBelow_ && Con().WhereY() <= sy_ + 1) {  // on to the row after the break's words
    Con().GotoXY(1, sy_ + 1);
    WriteLine();
    return;
  }
  // A line that stays: one with a message below it, or the failure of a
  // run that shows no progress.
  if (ownLine_ || noteBelow_ || !style_.Progress) {
    if (Con().WhereX() > 1) WriteLine();
  } else if (style_.NoScroll) {
    Con().GotoXY(1, sy_);
  } else {
    WriteLine();
  }
}

void FileLine::Notice(std::string_view text) {
  Message(text);
  End();
}

void FileLine::Message(std::string_view text) {
  Show();
  const std::string_view words = Trimmed(text);
  const int room = RowCells();
  int need = Con().WhereX() - 1 + Cells(words) - room;
  // A log gets each line once, as it stands: its name is never redrawn.
  if (need > 0 && Con().HasEdge() && Con().WhereX() == sx_ && Con().WhereY() == sy_) {
    const Layout l = LayOut(style_, verb_, name_, counter_, barChar_ != 0, Con().Width());
    if (l.Field - cut_ - need >= std::min(Cells(name_), MinNameCells)) {
      Con().GotoXY(1, sy_);
      Draw(cut_ + need);
      need = 0;
    }
  }
  if (need <= 0) {
    const int left = room - Con().WhereX() + 1;  // trailing blanks as far as they fit
    WriteText(std::string(words) + Blanks(std::min(Cells(text), left) - Cells(words)));
  } else if (Con().WhereX() == 1) {
    WriteText(BreakAtBlanks(words, room));
  } else {
    MessageBelow(words, Cells(text));
  }
}

void FileLine::MessageBelow(std::string_view words, int covers) {
  // Blanks over the rest of the row first: with NoScroll it may still
  // show the line of the file before. A log's row may be longer than
  // the room: what the message was to cover goes all the same.
  const int room = RowCells();
  int cover = room - Con().WhereX() + 1;
  if (!Con().HasEdge()) cover = std::max(cover, covers);
  WriteText(Blanks(cover) + "\r\n" + OnLinesOfItsOwn(words, MessageIndent, room));
  ownLine_ = true;
}

bool FileLine::Message(std::string_view text, std::string_view detail) {
  if (detail.empty()) {
    Message(text);
    return false;
  }
  Show();
  const std::string joined = std::string(Trimmed(text)) + " " + std::string(detail) + ".";
  if (Con().WhereX() - 1 + Cells(joined) <= RowCells()) {
    Message(joined + Blanks(Cells(text) - Cells(joined)));
    return false;
  }
  Message(text);
  MessageBelow(std::string(detail) + ".", 0);
  return true;
}

void FileLine::Result(std::string_view text) {
  ToStatus();
  const int cover = barWidth_ + 2 * frame_ + Cells(Trimmed(shownCounter_));
  Message(std::string(text) + Blanks(cover - Cells(text)));
  End();
}

void FileLine::ToStatus() {
  Show();
  Con().GotoXY(sx_, sy_);
}

void FileLine::DrawBody() {
  WriteText(SizeDisplay(bodySize_, barWidth_, frame_) + shownCounter_);
  Con().GotoXY(sx_ + frame_, sy_);
  bar_ = ProgressBar(barWidth_, barChar_, bodySize_);
  if (stage_ == Stage::Wipe) {
    bar_.Fill();
    Con().GotoXY(sx_ + frame_, sy_);
    bar_ = ProgressBar(barWidth_, PassChar(pass_), total_);
  }
  bar_.Advance(done_);
}

// The line in progress drawn anew for the new width, over what it was.
void FileLine::Redraw() {
  Con().GotoXY(1, sy_);
  Draw(0);
  WriteText(Blanks(Con().Width() - Con().WhereX()));
  Con().GotoXY(sx_, sy_);
  DrawBody();
}

void FileLine::BodyStarts(uint32_t size) {
  stage_ = Stage::Body;
  bodySize_ = size;
  total_ = size;
  done_ = 0;
  if (style_.Progress) DrawBody();
}

bool FileLine::Resized() const {
  return width_ != 0 && Con().Width() != width_;  // 0: never drawn
}

void FileLine::BodyAdvanced(int64_t bytesDone) {
  done_ = bytesDone;
  if (!style_.Progress) return;
  if (Resized()) return Redraw();
  bar_.Advance(bytesDone);
}

void FileLine::BodyComplete() {
  done_ = total_;
  if (!style_.Progress) return;
  if (Resized()) Redraw();
  bar_.Fill();
}

bool FileLine::BreakRequested() {
  return BreakPending();
}

void FileLine::WipeStarts() {
  if (style_.Progress) Con().GotoXY(sx_ + frame_, sy_);
}

void FileLine::WipePassStarts(int pass, uint64_t size) {
  stage_ = Stage::Wipe;
  pass_ = pass;
  total_ = static_cast<int64_t>(size);
  done_ = 0;
  if (style_.Progress) bar_ = ProgressBar(barWidth_, PassChar(pass), total_);
}

void FileLine::WipeAdvanced(int64_t bytesDone) {
  BodyAdvanced(bytesDone);
  AcknowledgeBreak();
}

bool FileLine::WipeShouldStop() {
  AcknowledgeBreak();
  if (!BreakWaiting()) return false;
  wipeCutAfter_ = pass_;
  return true;
}

// The wipe goes on to the end of its pass, which may take a while: the
// user learns at once that the break was seen and what it will do: in
// the counter's place, else on the row below, indented (a log has room).
void FileLine::AcknowledgeBreak() {
  if (breakSaid_ || !BreakWaiting() || !style_.Progress) return;
  breakSaid_ = true;
  const std::string words = "Abbruch nach dieser Datei ...";
  const int x = Con().WhereX();
  int y = Con().WhereY();
  const int at = sx_ + barWidth_ + 2 * frame_;
  const int room = Con().Width() - at + 1;
  if (Cells(words) + 2 <= room) {
    shownCounter_ = "  " + words;
    Con().GotoXY(at, sy_);
    WriteText(shownCounter_);  // longer than any counter it covers
  } else {
    Con().GotoXY(1, sy_);
    WriteText("\r\n");
    const bool scrolled = Con().WhereY() == sy_;  // the line moved up a row
    const std::string below = Blanks(MessageIndent) + words;
    WriteText(below + Blanks(Con().Width() - Cells(below)));
    noteBelow_ = true;
    if (scrolled) {
      --sy_;
      --y;
      Con().GotoXY(sx_, sy_);
      DrawBody();  // the bars where the row now is
    }
  }
  Con().GotoXY(x, y);
}

void FileLine::WipePassEnds(int /*pass*/, bool last) {
  done_ = total_;
  if (!style_.Progress) return;
  if (Resized()) Redraw();
  bar_.Fill();
  if (!last) bar_.MoveToStart();
}

bool ConfirmFile(std::string_view question, std::string_view name) {
  WriteText("\r\n");
  constexpr int AnswerCells = 8;  // " <j/n> ?"
  const int room = Con().Width() - Cells(question) - AnswerCells;
  WriteLine(std::string(question) + ShortenMiddle(Shown(name), std::max(room, 3)) + " <j/n> ?");
  return AskYesNo();
}

std::string MissingText(uint64_t missing) {
  return "unvollständig: " + FormatThousands(static_cast<int64_t>(missing)) + " Bytes fehlen.";
}

FileResult EncryptFileLine(const CryptContext& context, const FilePlace& place,
                           const FileLineStyle& style, std::string_view counter,
                           std::string& failed) {
  return RunFileLine(context, place, style, counter, failed, EncryptTexts, EncryptFile, true);
}

std::string IoFailureText(const IoFailure& failure) {
  if (failure.File == IoFile::None) return {};
  std::string text = std::string(FileWord(failure.File)) + " " + CallWords(failure.Call);
  if (failure.Error != 0) text += ": " + ReasonWords(failure.Error);
  return text;
}

FileResult DecryptFileLine(const CryptContext& context, const FilePlace& place,
                           const FileLineStyle& style, std::string_view counter,
                           std::string& failed) {
  return RunFileLine(context, place, style, counter, failed, DecryptTexts, DecryptFile, false);
}

FileResult StatusFileLine(FileSystem& fs, const FilePlace& place, const FileLineStyle& style,
                          std::string& reportText) {
  FileLine line(style, {}, 0);
  line.Start("prüfe", place.Name);
  const FileStatus status = ReadFileStatus(fs, place.SourceDir, place.Name);
  if (!status.Opened) {
    SayLine(line, "Kann Datei nicht öffnen.");
    return FileResult::Failed;
  }
  switch (status.Kind) {
    case HeaderKind::Current:
      SayLine(line, status.Truncated ? "  VERSCHLÜSSELT, aber unvollständig." : "  VERSCHLÜSSELT.");
      reportText = "CBC-VERSCHLÜSSELT -> ";
      break;
    case HeaderKind::Old:
      SayLine(line, status.Truncated ? "  VERSCHLÜSSELT, aber unvollständig."
                                     : "  VERSCHLÜSSELT, altes Format.");
      reportText = "EBC-VERSCHLÜSSELT -> ";
      break;
    default:
      SayLine(line, "  Datei ist nicht verschlüsselt.");
      reportText = "Unverschlüsselt->";
  }
  if (status.CloseFailed) {
    SayLine(line, "Datei konnte nicht geschlossen werden.");
    return FileResult::Fatal;
  }
  return FileResult::Succeeded;
}
