#include "ui/screens.h"

#include <algorithm>
#include <string>

#include "platform/console.h"
#include "platform/cp437.h"
#include "platform/line_break.h"
#include "ui/console_routines.h"
#include "ui/fit_line.h"

namespace {

// Takes a string, not a char, because a box-drawing character is several bytes in UTF-8; count is
// the number of copies, not of bytes.
std::string Repeat(std::string_view cell, int count) {
  std::string line;
  for (int i = 0; i < count; ++i) line += cell;
  return line;
}

// The colour stays set afterwards, so the caller must choose the next one.
void Colored(uint8_t color, std::string_view text) {
  Con().SetTextColor(color);
  WriteText(text);
}

}  // namespace

// A line may fill the last column: its line end follows at once.
int LineRoom() {
  return Con().Width();
}

void ShowTitle() {
  constexpr int BoxWidth = 52;
  constexpr const char* Slogan = "Der Hochleistungs-Dateiverschlüsseler für DOS.";
  WriteLine();
  Con().SetTextColor(ColorLightGreen);
  Con().SetBackground(ColorBlack);
  // The frame is 50 cells plus two corners, so it needs a console of at least 53 columns.
  if (LineRoom() < BoxWidth) {
    WriteLine("Velkaris");
    WriteLine(BreakAtBlanks(Slogan, LineRoom()));
  } else {
    WriteLine("╒" + Repeat("═", 50) + "╗");
    WriteLine("│" + Repeat(" ", 20) + "Velkaris" + Repeat(" ", 22) + "║");
    WriteLine("│  " + std::string(Slogan) + "  ║");
    WriteLine("└" + Repeat("─", 50) + "╜");
  }
  WriteLine();
  Con().SetTextColor(ColorGreen);
  WriteLine(std::string("Version ") + ProgramVersion);
  WriteLine();
  Con().SetTextColor(ColorLightGrey);
  Con().SetBackground(ColorBlack);
}

void ShowSearch(std::string_view pattern) {
  constexpr int FixedCells = 19;  // "■ suche nach '" and "' ..."
  // At 80 columns the pattern gets 79 - 19 = 60 cells; at 20 or fewer it is left out entirely.
  WriteLine("■ suche nach '" + ShortenMiddle(Shown(pattern), LineRoom() - FixedCells) + "' ...");
}

namespace {

// One line for each of the first five names (lead + name), then "■ und N"
// + rest for the others.
void ShowSkipped(const std::vector<std::string>& names, std::string_view lead,
                 std::string_view rest) {
  constexpr std::size_t Named = 5;
  constexpr int NameCells = 13;  // a DOS name whole, a longer one by its first and last six
  const int fixedCells = static_cast<int>(CellCount(lead));
  // Where the text leaves less room than that, the name gets a row of its
  // own: WriteLine breaks the line at the blank before it.
  const int room = LineRoom() - fixedCells < NameCells ? LineRoom() : LineRoom() - fixedCells;
  for (std::size_t i = 0; i < names.size() && i < Named; ++i)
    WriteLine(std::string(lead) + ShortenMiddle(Shown(names[i]), room));
  if (names.size() > Named) {
    WriteLine(BreakAtBlanks(
        "■ und " + FormatThousands(static_cast<int64_t>(names.size() - Named)) + std::string(rest),
        LineRoom()));
  }
}

}  // namespace

void ShowReadOnlySkipped(const std::vector<std::string>& names) {
  ShowSkipped(names,
              "■ schreibgeschützt, bleibt unverändert: ", " weitere schreibgeschützte Dateien.");
}

void ShowHiddenSkipped(const std::vector<std::string>& names) {
  ShowSkipped(names,
              "■ versteckt oder System, übergangen: ", " weitere versteckte oder Systemdateien.");
}

void ShowNote(std::string_view text) {
  std::string rows = BreakAtBlanks(text, RowCells() - 2);
  for (std::size_t at = 0; (at = rows.find("\r\n", at)) != std::string::npos; at += 2)
    rows.insert(at + 2, "  ");
  WriteLine("■ " + rows);
}

void ShowSummary(int64_t processed, int64_t succeeded) {
  WriteLine(BreakAtBlanks("■ Velkaris bearbeitete " + FormatThousands(processed) +
                              " Dateien, davon " + FormatThousands(succeeded) + " erfolgreich.",
                          LineRoom()));
}

// A heading in green, then its text in grey, fitted from where the heading ends.
void Headed(std::string_view heading, std::string_view text) {
  Colored(ColorGreen, heading);
  Con().SetTextColor(ColorLightGrey);
  WriteLine(text);
}

// text broken at blanks into rows that start column cells in, the first
// after what the row holds already; a quoted part ("Blaue Stunde !")
// is never broken.
std::string UnderItself(std::string_view text, int column) {
  constexpr std::string_view Held = "\u00a0";  // a blank inside quotes: one cell, no break
  std::string words;
  bool quoted = false;
  for (const char c : text) {
    if (c == '"') quoted = !quoted;
    words += c == ' ' && quoted ? std::string(Held) : std::string(1, c);
  }
  std::string rows = BreakAtBlanks(words, LineRoom() - column);
  for (std::size_t at = 0; (at = rows.find("\r\n", at)) != std::string::npos; at += 2)
    rows.insert(at + 2, Blanks(column));
  std::string shown;
  for (std::size_t at = 0; at < rows.size();) {
    const bool held = rows.compare(at, Held.size(), Held) == 0;
    shown += held ? ' ' : rows[at];
    at += held ? Held.size() : 1;
  }
  return shown;
}

// An option line; where it does not fit, its description goes on below,
// under itself.
void OptionLine(std::string_view line, int description) {
  WriteLine(std::string(line.substr(0, description)) +
            UnderItself(line.substr(description), description));
}

void OptionLine(const SlashOptionHelp& option) {
  constexpr std::size_t SyntaxWidth = 9;  // "/o{r}{N} "
  std::string lead = "  " + std::string(option.Syntax);
  lead.resize(std::max(lead.size(), 2 + SyntaxWidth), ' ');
  lead += ": ";
  OptionLine(lead + std::string(option.Help), static_cast<int>(lead.size()));
}

void ShowUsage(std::span<const SlashOptionHelp> options) {
  WriteLine();
  Con().SetBackground(ColorBlack);
  Headed("VERWENDUNG : ", "vk [Modus] {-/Optionen} [Dateien] {Dateien ...}");
  Headed("MODI : ", "e - verschlüsseln    d - entschlüsseln    v - Dateistatus anzeigen");
  Headed("OPTIONEN : ", "");
  for (const SlashOptionHelp& option : options) OptionLine(option);
  // The examples line up under the first, twelve columns in, as do their
  // further rows on a narrow screen.
  constexpr int Example = 12;
  Headed("BEISPIELE : ", UnderItself("vk e /or7 *.jpg *.gif", Example));
  WriteLine(Blanks(Example) +
            UnderItself("vk e /t /o /dd:\\bak c:\\pers\\db\\1995\\verkauf.mdb", Example));
  WriteLine(Blanks(Example) +
            UnderItself("vk d /m /r /p\"Blaue Stunde !\" e:\\privat\\*.doc", Example));
}

void ShowLongOptions(std::span<const LongOptionHelp> options) {
  constexpr int NameWidth = 21;  // "--password-file DATEI"
  Colored(ColorGreen, "LINUX-OPTIONEN : ");
  WriteLine();
  Con().SetTextColor(ColorLightGrey);
  for (const LongOptionHelp& option : options) {
    std::string line = "  ";
    line.append(option.Name);
    if (!option.ValueName.empty()) line.append(" ").append(option.ValueName);
    line.resize(std::max(line.size(), std::size_t{2 + NameWidth}), ' ');
    line.append(" : ").append(option.Help);
    OptionLine(line, 2 + NameWidth + 3);
  }
}
