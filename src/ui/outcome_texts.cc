#include "ui/outcome_texts.h"

#include "ui/console_routines.h"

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
    true,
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
    false,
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

const char* CauseWords(IoCause cause) {
  switch (cause) {
    case IoCause::None:
      break;
    case IoCause::Open:
      return "öffnen";
    case IoCause::Read:
      return "lesen";
    case IoCause::Write:
      return "schreiben";
    case IoCause::Sync:
      return "auf die Platte sichern";
    case IoCause::Rename:
      return "umbenennen";
    case IoCause::Delete:
      return "löschen";
    case IoCause::CopyMetadata:
      return "Rechte/Attribute übertragen";
    case IoCause::Changed:
      return "von anderem Programm geändert";
    case IoCause::Replaced:
      return "von anderem Programm ersetzt";
    case IoCause::Unreadable:
      return "nicht mehr lesbar";
    case IoCause::Damaged:
      return "beschädigt";
  }
  return "";
}

}  // namespace

std::string ReasonWords(FsError error) {
  switch (error) {
    case FsError::Io:
      return "Datenträgerfehler";
    case FsError::ReadOnly:
      return "Datenträger schreibgeschützt";
    case FsError::NoSpace:
      return "Datenträger voll";
    case FsError::QuotaExceeded:
      return "Kontingent erschöpft";
    case FsError::Access:
    case FsError::NotPermitted:
      return "keine Berechtigung";
    case FsError::NotFound:
      return "nicht mehr vorhanden";
    case FsError::Stale:
      return "auf dem Server nicht mehr vorhanden";
    case FsError::NotConnected:
    case FsError::NoDevice:
    case FsError::NoDeviceAddress:
      return "Datenträger getrennt";
    case FsError::TimedOut:
      return "Zeitüberschreitung";
    case FsError::TooLarge:
      return "Datei zu groß";
    case FsError::NotSupported:
      return "nicht unterstützt";
    case FsError::Exists:
      return "Name schon vergeben";
    case FsError::NotDirectory:
      return "kein Verzeichnis";
    case FsError::SymbolicLink:
      return "ein symbolischer Link";
    default:
      break;
  }
  return ErrorName(error);
}

std::string ReasonAfter(const IoFailure& failure) {
  if (failure.Error == FsError::None) return {};
  std::string words = ReasonWords(failure.Error);
  if (words[0] >= 'a' && words[0] <= 'z') words[0] = static_cast<char>(words[0] - 'a' + 'A');
  return words;
}

std::string PassedText(uint64_t trailing) {
  if (trailing == 0) return "in Ordnung.";
  return "in Ordnung, dahinter " + FormatThousands(static_cast<int64_t>(trailing)) +
         " Bytes Anhang.";
}

namespace {

// The words all three say a file cut short with, without an ending.
std::string MissingWords(uint64_t missing) {
  return "unvollständig: " + FormatThousands(static_cast<int64_t>(missing)) + " Bytes fehlen";
}

}  // namespace

std::string MissingText(uint64_t missing) {
  return MissingWords(missing) + ".";
}

std::string PartialText(uint64_t missing) {
  return MissingWords(missing) + " - Teil entschlüsselt.";
}

std::string PartialReportText(uint64_t missing, uint64_t decrypted) {
  return MissingWords(missing) + ", " + FormatThousands(static_cast<int64_t>(decrypted)) +
         " Bytes entschlüsselt";
}

std::string IoFailureText(const IoFailure& failure) {
  if (failure.File == IoFile::None) return {};
  std::string text = std::string(FileWord(failure.File)) + " " + CauseWords(failure.Cause);
  if (failure.Error != FsError::None) text += ": " + ReasonWords(failure.Error);
  return text;
}
