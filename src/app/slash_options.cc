/*
 * Keeps one constant table of slash options and answers lookups on it: by typed letter, by byte
 * offset in the settings record, and as a list of usage lines. Each lookup scans the rows from the
 * top, so the order of rows is the order of the usage lines, and the first matching row wins. The
 * table is never changed at run time, so the span and the pointers handed out stay valid for the
 * whole run.
 */
#include "app/slash_options.h"

#include "app/command_tokens.h"

namespace {

using enum SlashAction;

// Letter, action, usage line; the setting, the value it is set to and
// VK.INI's byte for it, where it has them.
// clang-format off
constexpr SlashOption SlashOptionTable[] = {
    {'a', Flag, {"/a", "vor jeder Ver-/Entschlüsselung bestätigen"},
     &RunSettings::ConfirmEach, true, OffsetConfirmEach},
    {'c', Flag, {"/c", "Prüfsummen ignorieren (VORSICHT!)"},
     &RunSettings::IgnoreChecksums, true},
    {'d', TargetDir, {"/d#####", "Zielverzeichnis ##### deklarieren"}},
    {'f', Flag, {"/f", "Dateistatus nicht überprüfen"},
     &RunSettings::SkipStatusCheck, true, OffsetSkipStatusCheck},
    {'l', Flag, {"/l", "Bildschirm scrollen"},
     &RunSettings::NoScroll, false, OffsetNoScroll},
    {'m', Flag, {"/m", "Datum und Zeit der Dateien nicht ändern"},
     &RunSettings::KeepDateTime, true, OffsetKeepDateTime},
    {'n', Flag, {"/n", "keine zusätzliche Startbestätigung"},
     &RunSettings::StartConfirm, false, OffsetStartConfirm},
    {'o', Wipe, {"/o{r}{N}", "Originaldaten löschen {mit Zufallsdaten} {N=1..9mal}"},
     &RunSettings::WipeSource, true, OffsetWipeSource},
    {'p', Password, {"/p#####", "Passwort ##### (4..56 Zeichen) deklarieren"}},
    {'r', Flag, {"/r", "Report-Datei VELKARIS.RPT erzeugen"},
     &RunSettings::WriteReport, true, OffsetWriteReport},
    {'s', Echo, {"/sN", "N=0 Passw. zeigen / N=1 ...verdecken / N=2 ...verstecken"},
     nullptr, true, OffsetPasswordEcho},
    {'u', Flag, {"/u", "\"Sound\" abschalten"},
     &RunSettings::SoundOff, true, OffsetSoundOff},
    {'t', Flag, {"/t", "Ouelldateien löschen, nur in Verbindung mit Option '/d'"},
     &RunSettings::KeepSources, false},
    {'x', Flag, {"/x", "5.0-versionskompatible Dateien erzeugen (altes Format)"},
     &RunSettings::OldFormat, true, OffsetOldFormat},
    {'y', Flag, {"/y", "Optionen in VK.INI sichern"},
     &RunSettings::SaveSettings, true},
    {'?', Ignored},
};
// clang-format on

}  // namespace

std::span<const SlashOption> KnownSlashOptions() {
  return SlashOptionTable;
}

const SlashOption* FindSlashOption(std::string_view arg) {
  // Keeps arg[1] in range: an empty argument or a lone "/" names no option. The first character is
  // not checked here, so the caller must already know it for an introducer.
  if (arg.size() < 2) return nullptr;
  // Only the second character counts: "-or7" finds the row of 'o', and reading "r7" is left to the
  // caller.
  for (const SlashOption& option : SlashOptionTable)
    if (Upper(option.Letter) == Upper(arg[1])) return &option;
  return nullptr;
}

const SlashOption* SlashOptionKeptAt(int offset) {
  // Offsets 3, 4 and 7 have no row and give null; RecordOptions reads 3 and 4 along with /o at
  // offset 2. Do not pass NotInRecord: it would match the first row without a byte, /c.
  for (const SlashOption& option : SlashOptionTable)
    if (option.RecordOffset == offset) return &option;
  return nullptr;
}

std::vector<SlashOptionHelp> SlashOptionUsage() {
  std::vector<SlashOptionHelp> lines;
  // The row of '?' has no Syntax and so yields no line.
  for (const SlashOption& option : SlashOptionTable)
    if (!option.Usage.Syntax.empty()) lines.push_back(option.Usage);
  return lines;
}
