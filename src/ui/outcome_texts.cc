#include "ui/outcome_texts.h"

#include <errno.h>
#include <string.h>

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

std::string ReasonAfter(const IoFailure& failure) {
  if (failure.Error == 0) return {};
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
  if (failure.Error != 0) text += ": " + ReasonWords(failure.Error);
  return text;
}
