// The screens as output that is no console shows them in each code page
// a Windows console may use: one byte per cell, each one the code page
// defines, read back as the character the screen has or its stand-in.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "app/command_tokens.h"
#include "app/slash_options.h"
#include "platform/code_page.h"
#include "platform/cp437.h"
#include "support/screen_console.h"
#include "ui/file_line.h"
#include "ui/outcome_texts.h"
#include "ui/screens.h"

namespace {

void ShowDirectionTexts(const DirectionTexts& t) {
  for (const char* text : {t.Question, t.Verb, t.WrongKind, t.IoError, t.CloseFailed, t.NotDeleted,
                           t.NotWiped, t.Replaced, t.Changed, t.ChangedBack, t.ChangeLost, t.Kept,
                           t.InTemp, t.Superseded, t.DataWord})
    WriteLine(text);
}

// Every row of the title, the help, the batch's lines, a file's line with
// its bar, and the outcomes' texts.
std::vector<std::string> ScreenRows() {
  ScopedScreen screen;
  ShowTitle();
  ShowUsage(SlashOptionUsage());
  std::vector<LongOptionHelp> longOptions;
  for (const LongOption& option : KnownLongOptions())
    longOptions.push_back({option.Name, option.ValueName, option.Help});
  ShowLongOptions(longOptions);
  ShowSearch("/home/jürgen/" + std::string(80, 'x') + "/*.txt");  // shortened with "…"
  ShowReadOnlySkipped({"Übersicht.txt"});
  ShowHiddenSkipped({"größe.dat"});
  ShowSummary(1000, 999);
  FileLineStyle style;
  style.NoScroll = false;
  for (const uint8_t bar : {EncryptBarChar, DecryptBarChar}) {
    FileLine line(style, "1/2                      ", bar);
    line.Start(bar == EncryptBarChar ? EncryptTexts.Verb : DecryptTexts.Verb, "bär.txt");
    line.BodyStarts(100000);
    line.BodyAdvanced(60000);
    line.Result(ChecksumDiffersText);
  }
  ShowDirectionTexts(EncryptTexts);
  ShowDirectionTexts(DecryptTexts);
  for (const char* text : {NotOpenedText, NotClosedText, TargetExistsText, HardLinksText,
                           DiskFullText, TooLargeText, ChecksumBlindText, ChangedInOutputText})
    WriteLine(text);
  WriteLine(MissingText(3) + PassedText(5));
  std::vector<std::string> rows;
  std::istringstream text(screen->Text());
  for (std::string row; std::getline(text, row);) rows.push_back(row);
  return rows;
}

// What a person reads in each code page: the glyphs it lacks replaced.
char32_t AsRead(char32_t c, unsigned codePage) {
  static const std::map<char32_t, char32_t> oem = {{U'╒', U'╔'}, {U'╜', U'╝'}};
  static const std::map<char32_t, char32_t> ansi = {
      {U'╒', U'+'}, {U'╗', U'+'}, {U'└', U'+'}, {U'╜', U'+'}, {U'═', U'='},
      {U'─', U'-'}, {U'│', U'|'}, {U'║', U'|'}, {U'■', U'•'}, {U'░', U'#'},
      {U'▒', U'#'}, {U'▓', U'#'}, {U'█', U'#'}};
  if (c == U'…') return codePage == 1252 ? c : U'~';
  if (codePage == 437) return c;
  const auto& standIns = codePage == 850 || codePage == 858 ? oem : ansi;
  if (standIns.count(c) != 0) c = standIns.at(c);
  if (codePage == 852) c = c == U'•' ? U'*' : c < 0x80 ? c : U'?';  // ASCII alone
  return c;
}

std::u32string AsRead(const std::string& row, unsigned codePage) {
  std::u32string read;
  for (std::size_t pos = 0; pos < row.size();) read += AsRead(NextCodePoint(row, pos), codePage);
  return read;
}

TEST(CodePageScreens, EveryCellReadsAsOnTheScreenOrItsStandIn) {
  const std::vector<std::string> rows = ScreenRows();
  ASSERT_GT(rows.size(), 60u);
  for (const unsigned codePage : {437u, 850u, 858u, 1252u, 852u}) {
    for (const std::string& row : rows) {
      const std::string bytes = EncodeForCodePage(row, codePage);
      std::u32string read;
      for (const char b : bytes) {
        const char32_t c = CodePageCharacter(codePage, static_cast<unsigned char>(b));
        ASSERT_NE(c, InvalidCodePoint) << codePage << ": " << row;
        read += c;
      }
      EXPECT_EQ(read, AsRead(row, codePage)) << codePage << ": " << row;
    }
  }
}

TEST(CodePageScreens, TheTitleBox) {
  const std::vector<std::string> rows = ScreenRows();
  const auto box = [&](unsigned codePage) {
    std::string shown;
    for (int y = 1; y <= 4; ++y) {
      for (const char b : EncodeForCodePage(rows[y], codePage))
        AppendUtf8(shown, CodePageCharacter(codePage, static_cast<unsigned char>(b)));
      shown += "\n";
    }
    return shown;
  };
  EXPECT_EQ(box(850),
            "╔══════════════════════════════════════════════════╗\n"
            "│                    Velkaris                      ║\n"
            "│  Der Hochleistungs-Dateiverschlüsseler für DOS.  ║\n"
            "└──────────────────────────────────────────────────╝\n");
  EXPECT_EQ(box(1252), "+" + std::string(50, '=') +
                           "+\n"
                           "|                    Velkaris                      |\n"
                           "|  Der Hochleistungs-Dateiverschlüsseler für DOS.  |\n"
                           "+" +
                           std::string(50, '-') + "+\n");
}

}  // namespace
