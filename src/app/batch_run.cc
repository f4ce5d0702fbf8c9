#include "app/batch_run.h"

#include <cstdint>
#include <cstring>
#include <string_view>

#include "app/file_selection.h"
#include "app/report_file.h"
#include "ui/console_routines.h"
#include "cipher/cipher.h"
#include "ops/decrypt_file.h"
#include "ops/encrypt_file.h"
#include "ops/status_view.h"
#include "app/command_line.h"
#include "app/program.h"
#include "app/run_settings.h"
#include "platform/console.h"
#include "platform/cp437.h"
#include "platform/secure_zero.h"

namespace {

struct BatchCounts {
  int Processed = 0;
  int Succeeded = 0;
};

// The key is the password up to its first zero byte (an extended key's code).
bool KeyFromPassword() {
  uint8_t key[PasswordMaxLength + 1];
  const std::size_t length = RunSettings.Password.Length < PasswordMaxLength
                                 ? RunSettings.Password.Length
                                 : PasswordMaxLength;
  std::memcpy(key, RunSettings.Password.Chars, length);
  key[length] = 0;
  RunKey = KeySetup(key);
  SecureZero(key, sizeof key);
  return RunKey != nullptr;
}

std::string_view ReportSuffix(FileResult result) {
  switch (result) {
    case Succeeded:
      return RunSettings.Mode == ModeEncrypt   ? " -> erfolgreich verschlüsselt."
             : RunSettings.Mode == ModeDecrypt ? " -> erfolgreich entschlüsselt."
                                               : " -> erfolgreich fertig.";
    case Declined:
      return " -> DURCH BENUTZER ABGEBROCHEN";
    case Aborted:
      return " -> BENUTZERABBRUCH.";
    default:
      return " -> FEHLER";
  }
}

FileResult ProcessFile(std::string_view name, const std::string& counter, ReportFile& report) {
  switch (RunSettings.Mode) {
    case ModeEncrypt:
      return EncryptFile(name, PatternDir, counter);
    case ModeDecrypt:
      return DecryptFile(name, PatternDir, counter);
    default:
      return ShowFileStatus(name, PatternDir, counter, report);
  }
}

// One file: the break test, then the fatal test, then the report line,
// then the end of the program on a break. False after Fatal.
bool RunFile(int i, int count, BatchCounts& counts, ReportFile& report) {
  ++counts.Processed;  // also files that fail or are declined
  const std::string_view name = FileListEntry(i);
  FileResult result = ProcessFile(name, BatchCounter(i, count), report);
  if (BreakPending()) result = Aborted;
  if (result == Fatal) {
    report.AddLine("SCHWERER I/O FEHLER AUFGETRETEN.");
    report.Close();
    return false;
  }
  if (result == Succeeded) ++counts.Succeeded;
  report.AddLine(PatternDir + std::string(name) +
                 Blanks(12 - static_cast<int>(CharacterCount(name))) +
                 std::string(ReportSuffix(result)));
  if (result == Aborted) {
    WriteText("\r\n\r\n");
    WriteLine("BENUTZERABBRUCH.");
    report.Close();
    ExitProgram(0);
  }
  return true;
}

// The counts and the go-ahead question; false when the user says N.
bool GoAhead(uint16_t count, uint16_t found) {
  WriteLine("■ " + FormatThousands(found) + " Dateien gefunden.");
  WriteLine("■ " + FormatThousands(count) + " Dateien können bearbeitet werden.");
  if (RunSettings.Mode != ModeStatus)
    WriteLine("■ " + FormatThousands(SelectedBytes) + " Bytes zusammen.");
  if (RunSettings.StartConfirm == 0) return true;
  WriteLine(RunSettings.Mode == ModeStatus ? "■ Dateien jetzt anzeigen <j/n> ?"
                                           : "■ Bearbeitung jetzt beginnen <j/n> ?");
  return AskYesNo();
}

// One file argument; false after Fatal.
bool RunPattern(std::string_view pattern, BatchCounts& counts, ReportFile& report) {
  // "/" is the one separator here, so the directory is the one searched.
  PatternDir = std::string(pattern.substr(0, pattern.rfind('/') + 1));
  WriteLine("■ suche nach '" + Shown(pattern) + "' ...");
  uint16_t count, found;
  SelectFiles(pattern, count, found);
  if (count == 0) {
    if (found != FoundLimitMarker) WriteLine("■ keine Dateien gefunden.");
  } else if (GoAhead(count, found)) {
    for (int i = 1; i <= count; ++i)
      if (!RunFile(i, count, counts, report)) return false;
  }
  WriteLine();
  return true;
}

}  // namespace

std::string BatchCounter(int i, int count) {
  const std::string counter = FormatThousands(i) + "/" + FormatThousands(count);
  const int width = RunSettings.TargetDirGiven == 1 ? 12 : 25;
  return counter + Blanks(width - static_cast<int>(CharacterCount(counter)));
}

bool RunBatch(int firstFileArg) {
  if (RunSettings.Mode != ModeStatus && !KeyFromPassword()) {
    // Never a file under the cipher's initial tables.
    WriteLine("Das Passwort beginnt mit einer Sondertaste und ergibt keinen Schlüssel.");
    ExitProgram(0);
  }
  ReportFile report;
  if (RunSettings.WriteReport == 1) report.Open();
  if (firstFileArg > ArgumentCount()) {
    report.AddLine("Keine Dateien gefunden.");
    report.Close();
    WriteLine("keine Dateien gefunden.");
    return true;
  }
  BatchCounts counts;
  for (int arg = firstFileArg; arg <= ArgumentCount(); ++arg)
    if (!RunPattern(ArgumentAt(arg), counts, report)) return false;
  if (RunSettings.Mode != ModeStatus) {
    WriteText("\r\n\r\n");
    WriteLine("■ Velkaris bearbeitete " + FormatThousands(counts.Processed) + " Dateien, davon " +
              FormatThousands(counts.Succeeded) + " erfolgreich.");
  }
  report.AddLine("");
  report.AddLine("Velkaris beendet.");
  report.Close();
  return true;
}
