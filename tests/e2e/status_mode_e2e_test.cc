// Mode v through the real program, with its output on a pipe (the plain
// console): screen text, report file bytes and exit code.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <regex>
#include <string>

#include "support/run_vk.h"

namespace {

// What follows the title and the mode line.
std::string AfterModeLine(const std::string& output) {
  const std::string modeLine = "Anzeigemodus aktiviert.\n";
  const std::size_t at = output.find(modeLine);
  // If the mode line is missing, the whole output comes back with a marker in front, so an exact
  // comparison fails and shows what was printed instead.
  return at == std::string::npos ? "(no mode line) " + output : output.substr(at + modeLine.size());
}

// Builds the start of an encrypted file: 12 zero bytes, the version with its low byte first, a
// length byte and 8 letters, 23 bytes in all. From 0x0505 on 8 more follow, which makes 31.
// Version 0x0507 is stored as 07 05.
std::string Header(uint16_t version) {
  std::string bytes(12, '\0');
  bytes += static_cast<char>(version & 0xFF);
  bytes += static_cast<char>(version >> 8);
  bytes += "\x08VELKARIS";
  return version >= 0x0505 ? bytes + "initwort" : bytes;  // the chaining words
}

class StatusModeEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFileBytes(work / "brief.txt", "Hallo\n");
    WriteFileBytes(work / "neu.dat", Header(0x0507));
    WriteFileBytes(work / "alt.dat", Header(0x0500));
    WriteFileBytes(work / "README", "no dot");
    // The hidden file, the link and the folder would each change the count if "*.*" took them in;
    // the search test expects only the four regular visible files.
    WriteFileBytes(work / ".versteckt", Header(0x0507));
    symlink((work / "neu.dat").c_str(), (work / "verweis.dat").c_str());
    mkdir((work / "ordner").c_str(), 0700);
    WriteFileBytes(work / "ordner/innen.dat", Header(0x0507));
  }
  TempDir work;
};

TEST_F(StatusModeEndToEnd, QuotedPatternSearchesOnceAndExitsWithOne) {
  // No shell expands the pattern here; the program searches for it itself. README is found
  // although it has no dot, and stands first because capitals sort before small letters.
  const VkRun run = RunVk({"v", "/n", "*.*"}, work.path());
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(AfterModeLine(run.output),
            "■ suche nach '*.*' ...\n"
            "■ 4 Dateien gefunden.\n"
            "■ 4 Dateien können bearbeitet werden.\n"
            "  prüfe       README  Datei ist nicht verschlüsselt.\n"
            "  prüfe      alt.dat  VERSCHLÜSSELT, altes Format.\n"
            "  prüfe    brief.txt  Datei ist nicht verschlüsselt.\n"
            "  prüfe      neu.dat  VERSCHLÜSSELT.\n"
            "\n");
  EXPECT_FALSE(PathExists(work / "VELKARIS.RPT"));
}

TEST_F(StatusModeEndToEnd, ReportFileOfSeveralPatterns) {
  const VkRun run = RunVk({"v", "/r", "/n", "ordner/*.dat", "fehlt.txt", "alt.dat"}, work.path());
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(AfterModeLine(run.output),
            "■ suche nach 'ordner/*.dat' ...\n"
            "■ 1 Dateien gefunden.\n"
            "■ 1 Dateien können bearbeitet werden.\n"
            "  prüfe    innen.dat  VERSCHLÜSSELT.\n"
            "\n"
            "■ suche nach 'fehlt.txt' ...\n"
            "■ keine Dateien gefunden.\n"
            "\n"
            "■ suche nach 'alt.dat' ...\n"
            "■ 1 Dateien gefunden.\n"
            "■ 1 Dateien können bearbeitet werden.\n"
            "  prüfe      alt.dat  VERSCHLÜSSELT, altes Format.\n"
            "\n");
  const std::string report = ReadFileBytes(work / "VELKARIS.RPT");
  // The report is compared as a whole, with CR LF line ends and the Ü as the single byte 0x9A of
  // code page 437, unlike the UTF-8 screen text. Only the date, month first, and the time may
  // vary, both without leading zeros. The pattern that found nothing leaves no line.
  const std::regex layout(
      "Velkaris Report-Datei\r\n"
      "\\*\\*\\* erzeugt am ([1-9]|1[0-2])\\.([1-9]|[12][0-9]|3[01])\\.20[0-9]{2} / "
      "([0-9]|1[0-9]|2[0-3]):([0-9]|[1-5][0-9]) \\*\\*\\*\r\n"
      "\r\n"
      "CBC-VERSCHL\x9ASSELT -> ordner/innen.dat    -> erfolgreich fertig\\.\r\n"
      "EBC-VERSCHL\x9ASSELT -> alt.dat      -> erfolgreich fertig\\.\r\n"
      "\r\n"
      "Velkaris beendet\\.\r\n");
  EXPECT_TRUE(std::regex_match(report, layout)) << report;
}

// The go-ahead question reads its answer from the pipe; at the end of
// input the answer is no.
TEST_F(StatusModeEndToEnd, GoAheadAnswerFromInput) {
  // /n is left out so that the question comes; a single 'j' without a line end is enough to answer
  // it.
  const VkRun yes = RunVk({"v", "ordner/*"}, work.path(), "j");
  EXPECT_EQ(yes.exitCode, 1);
  EXPECT_EQ(AfterModeLine(yes.output),
            "■ suche nach 'ordner/*' ...\n"
            "■ 1 Dateien gefunden.\n"
            "■ 1 Dateien können bearbeitet werden.\n"
            "■ Dateien jetzt anzeigen <j/n> ?\n"
            "  prüfe    innen.dat  VERSCHLÜSSELT.\n"
            "\n");
  const VkRun no = RunVk({"v", "/r", "ordner/*"}, work.path());
  EXPECT_EQ(no.exitCode, 1);
  EXPECT_EQ(AfterModeLine(no.output).find("prüfe"), std::string::npos);
  // The empty lines before and after the file list meet here, because after a no there are no file
  // lines between them.
  EXPECT_TRUE(
      ReadFileBytes(work / "VELKARIS.RPT").ends_with(" ***\r\n\r\n\r\nVelkaris beendet.\r\n"));
}

TEST_F(StatusModeEndToEnd, NoFileArgument) {
  const VkRun run = RunVk({"v", "/r"}, work.path());
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(AfterModeLine(run.output), "keine Dateien gefunden.\n");
  // Without a file argument the report ends with this line in place of "Velkaris beendet.".
  EXPECT_TRUE(
      ReadFileBytes(work / "VELKARIS.RPT").ends_with(" ***\r\n\r\nKeine Dateien gefunden.\r\n"));
}

}  // namespace
