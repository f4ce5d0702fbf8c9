#include "ui/screens.h"

#include <string>

#include "platform/console.h"

namespace {

std::string Repeat(std::string_view cell, int count) {
  std::string line;
  for (int i = 0; i < count; ++i) line += cell;
  return line;
}

void Colored(uint8_t color, std::string_view text) {
  Con().SetTextColor(color);
  WriteText(text);
}

constexpr const char* OptionLines[] = {
    "  /a       : vor jeder Ver-/Entschlüsselung bestätigen",
    "  /c       : Prüfsummen ignorieren (VORSICHT!)",
    "  /d#####  : Zielverzeichnis ##### deklarieren",
    "  /f       : Dateistatus nicht überprüfen",
    "  /l       : Bildschirm scrollen",
    "  /m       : Datum und Zeit der Dateien nicht ändern",
    "  /n       : keine zusätzliche Startbestätigung",
    "  /o{r}{N} : Originaldaten löschen {mit Zufallsdaten} {N=1..9mal}",
    "  /p#####  : Passwort ##### (4..56 Zeichen) deklarieren",
    "  /r       : Report-Datei VELKARIS.RPT erzeugen",
    "  /sN      : N=0 Passw. zeigen / N=1 ...verdecken / N=2 ...verstecken",
    "  /u       : \"Sound\" abschalten",
    "  /t       : Ouelldateien löschen, nur in Verbindung mit Option '/d'",
    "  /x       : 5.0-versionskompatible Dateien erzeugen (altes Format)",
    "  /y       : Optionen in VK.INI sichern",
};

}  // namespace

void ShowTitle() {
  WriteLine();
  Con().SetTextColor(ColorLightGreen);
  Con().SetBackground(ColorBlack);
  WriteLine("╒" + Repeat("═", 50) + "╗");
  WriteLine("│" + Repeat(" ", 20) + "Velkaris" + Repeat(" ", 22) + "║");
  WriteLine("│  Der Hochleistungs-Dateiverschlüsseler für DOS.  ║");
  WriteLine("└" + Repeat("─", 50) + "╜");
  WriteLine();
  Con().SetTextColor(ColorGreen);
  WriteLine(std::string("Version ") + ProgramVersion);
  WriteLine();
  Con().SetTextColor(ColorLightGrey);
  Con().SetBackground(ColorBlack);
}

void ShowUsage() {
  WriteLine();
  Con().SetBackground(ColorBlack);
  Colored(ColorGreen, "VERWENDUNG : ");
  Colored(ColorLightGrey, "vk [Modus] {-/Optionen} [Dateien] {Dateien ...}");
  WriteLine();
  Colored(ColorGreen, "MODI : ");
  Colored(ColorLightGrey, "e - verschlüsseln    d - entschlüsseln    v - Dateistatus anzeigen");
  WriteLine();
  Colored(ColorGreen, "OPTIONEN : ");
  WriteLine();
  Con().SetTextColor(ColorLightGrey);
  for (const char* line : OptionLines) WriteLine(line);
  Colored(ColorGreen, "BEISPIELE : ");
  Colored(ColorLightGrey, "vk e /or7 *.jpg *.gif");
  WriteLine();
  WriteLine("            vk e /t /o /dd:\\bak c:\\pers\\db\\1995\\verkauf.mdb");
  WriteLine("            vk d /m /r /p\"Blaue Stunde !\" e:\\privat\\*.doc");
}
