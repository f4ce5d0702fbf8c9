/*
 * Draws the title, the help and the notice of skipped files on a recording screen and compares
 * what lands there. The drawing functions take no console, so each test makes a ScopedScreen first
 * to catch their output. Text is then read as a whole or by row, and colours cell by cell, with
 * columns and rows counted from 1. SetWidth narrows the screen to show where lines break.
 */
#include "ui/screens.h"

#include <gtest/gtest.h>

#include "app/slash_options.h"
#include "platform/cp437.h"
#include "support/screen_console.h"

namespace {

TEST(ShowTitle, BoxVersionAndColours) {
  ScopedScreen screen;
  ShowTitle();
  EXPECT_EQ(screen->Text(),
            "\n"
            "╒══════════════════════════════════════════════════╗\n"
            "│                    Velkaris                      ║\n"
            "│  Der Hochleistungs-Dateiverschlüsseler für DOS.  ║\n"
            "└──────────────────────────────────────────────────╜\n"
            "\n"
            "Version 5.81.012\n");
  // Row 1 is the empty line the text opens with, so the box fills rows 2 to 5. Characters are
  // counted, not bytes, as the frame's take several each in UTF-8: 50 inside and two borders make
  // 52.
  for (int y = 2; y <= 5; ++y) {
    EXPECT_EQ(CharacterCount(screen->Row(y)), 52u);
    EXPECT_EQ(screen->At(1, y).Color, ColorLightGreen);
    EXPECT_EQ(screen->At(52, y).Background, ColorBlack);
  }
  EXPECT_EQ(screen->At(1, 7).Color, ColorGreen);
  EXPECT_EQ(screen->TextColor(), ColorLightGrey);
  EXPECT_EQ(screen->Background(), ColorBlack);
}

TEST(ShowUsage, TextColumnsAndColours) {
  ScopedScreen screen;
  ShowUsage(SlashOptionUsage());
  const std::string text = screen->Text();
  // 62 takes in both line breaks: 1 + 60 + 1.
  EXPECT_EQ(text.substr(0, 62), "\nVERWENDUNG : vk [Modus] {-/Optionen} [Dateien] {Dateien ...}\n");
  EXPECT_EQ(screen->Row(3),
            "MODI : e - verschlüsseln    d - entschlüsseln    v - Dateistatus anzeigen");
  EXPECT_EQ(screen->Row(4), "OPTIONEN :");
  EXPECT_EQ(screen->Row(16), "  /u       : \"Sound\" abschalten");
  EXPECT_EQ(screen->Row(17),
            "  /t       : Ouelldateien löschen, nur in Verbindung mit Option '/d'");
  EXPECT_EQ(screen->Row(20), "BEISPIELE : vk e /or7 *.jpg *.gif");
  EXPECT_EQ(screen->Row(21), "            vk e /t /o /dd:\\bak c:\\pers\\db\\1995\\verkauf.mdb");
  EXPECT_EQ(screen->Row(22), "            vk d /m /r /p\"Blaue Stunde !\" e:\\privat\\*.doc");
  // An option more or less moves the examples too, so this range and the row numbers around it
  // change together.
  for (int y = 5; y <= 19; ++y) {  // every option's colon in column 12
    EXPECT_EQ(screen->At(12, y).Char, U':') << screen->Row(y);
    EXPECT_EQ(screen->At(3, y).Color, ColorLightGrey);
  }
  // This heading has 13 characters, so its text starts in column 14; the one on row 20 has 12,
  // hence column 13 there.
  EXPECT_EQ(screen->At(1, 2).Color, ColorGreen);  // "VERWENDUNG : "
  EXPECT_EQ(screen->At(14, 2).Color, ColorLightGrey);
  EXPECT_EQ(screen->At(1, 20).Color, ColorGreen);
  EXPECT_EQ(screen->At(13, 20).Color, ColorLightGrey);
  EXPECT_EQ(screen->TextColor(), ColorLightGrey);
}

// At 40 columns the examples and the long options go on under themselves,
// as the slash options' descriptions do; a quoted password stays whole.
TEST(ShowUsage, ExamplesAndLongOptionsIndentedAtFortyColumns) {
  ScopedScreen screen;
  screen->SetWidth(40);
  ShowUsage(SlashOptionUsage());
  const LongOptionHelp options[] = {
      {"--password-file", "DATEI", "Passwort aus der 1. Zeile von DATEI (chmod 600)"},
      {"--help", {}, "diese Hilfe"}};
  ShowLongOptions(options);
  const std::string text = screen->Text();
  // No wrap means that every break below is the code's own. After "vk d /m /r", which ends in
  // column 22, a blank and the 18 characters of the quoted password would reach column 41, so it
  // moves down whole.
  EXPECT_EQ(screen->Wraps(), 0) << text;
  const std::size_t examples = text.find("BEISPIELE : ");
  ASSERT_NE(examples, std::string::npos) << text;
  EXPECT_EQ(text.substr(examples),
            "BEISPIELE : vk e /or7 *.jpg *.gif\n"
            "            vk e /t /o /dd:\\bak\n"
            "            c:\\pers\\db\\1995\\verkauf.mdb\n"
            "            vk d /m /r\n"
            "            /p\"Blaue Stunde !\"\n"
            "            e:\\privat\\*.doc\n"
            "LINUX-OPTIONEN :\n"
            "  --password-file DATEI : Passwort aus\n"
            "                          der 1. Zeile\n"
            "                          von DATEI\n"
            "                          (chmod 600)\n"
            "  --help                : diese Hilfe\n");
}

// A skipped file's name stays on the screen however narrow it is: on the
// row below the text where the text leaves it no room.
TEST(ShowReadOnlySkipped, NamesEveryFileAtEveryWidth) {
  for (const int width : {80, 50, 40}) {
    SCOPED_TRACE(width);
    ScopedScreen screen;
    screen->SetWidth(width);
    ShowReadOnlySkipped({"vertrag.txt"});
    EXPECT_NE(screen->Text().find("vertrag.txt"), std::string::npos) << screen->Text();
  }
}

}  // namespace
