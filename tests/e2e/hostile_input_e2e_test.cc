// Hostile input through the real program: damaged encrypted files, odd
// names, things that are no files, and too many files. Each case has one
// clear outcome on the screen, and nothing on the disk is lost: what is
// not processed stays byte for byte, and no VK.TMP is left behind.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/run_vk.h"

namespace {

namespace fs = std::filesystem;

const std::string Password = "/pGeheimnis";

bool HasLine(const std::string& output, const std::string& line) {
  return ("\n" + output).find("\n" + line + "\n") != std::string::npos;
}

// Every entry under dir with what it holds: bytes, a link's target, or its kind.
std::map<std::string, std::string> Snapshot(const std::string& dir) {
  std::map<std::string, std::string> entries;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    const std::string name = e.path().lexically_relative(dir).string();
    const fs::file_status status = e.symlink_status();
    if (fs::is_symlink(status)) {
      entries[name] = "-> " + fs::read_symlink(e.path()).string();
    } else if (fs::is_regular_file(status)) {
      entries[name] = ReadFileBytes(e.path().string());
    } else {
      entries[name] = fs::is_directory(status) ? "(directory)" : "(special)";
    }
  }
  return entries;
}

std::string Plain(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>('a' + i * 7 % 26);
  return bytes;
}

// An encrypted file of the program's own making, in either format.
std::string Encrypted(const std::string& plain, bool oldFormat) {
  TempDir work;
  WriteFileBytes(work / "q", plain);
  std::vector<std::string> args = {"e", "/n", Password, "q"};
  if (oldFormat) args.insert(args.begin() + 1, "/x");
  RunVk(args, work.path());
  return ReadFileBytes(work / "q");
}

std::string WithField(std::string file, std::size_t offset, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) file[offset + i] = static_cast<char>(value >> (8 * i));
  return file;
}

const std::string Source = Plain(100000);  // one whole work buffer and part of the next

std::string Line(const char* verb, const std::string& message) {
  return std::string("  ") + verb + "    brief.dat  " + message;
}

TEST(HostileInput, DamagedEncryptedFilesStayAsTheyWere) {
  const std::string Current = Encrypted(Source, false), Old = Encrypted(Source, true);
  ASSERT_EQ(Current.size(), 31 + Source.size());
  ASSERT_EQ(Old.size(), 23 + Source.size());
  const std::string io = "I/O FEHLER AUFGETRETEN. Originaldatei beschädigt.";
  const std::string notEncrypted = "  Datei nicht verschlüsselt.";
  const std::string cut = "VERSCHLÜSSELT, aber unvollständig.";
  const struct {
    const char* situation;
    std::string file;
    std::string decrypting;  // the message of mode d
    std::string viewing;     // the message of mode v
  } cases[] = {
      {"empty", "", notEncrypted, "Datei ist nicht verschlüsselt."},
      {"one byte", Current.substr(0, 1), notEncrypted, "Datei ist nicht verschlüsselt."},
      {"one byte short of the signature", Current.substr(0, 22), notEncrypted,
       "Datei ist nicht verschlüsselt."},
      // Cut short: how much is missing, not a failing disk.
      {"common header only", Current.substr(0, 23), "unvollständig: 100.008 Bytes fehlen.", cut},
      {"one byte short of the header", Current.substr(0, 30),
       "unvollständig: 100.001 Bytes fehlen.", cut},
      {"header without body", Current.substr(0, 31), "unvollständig: 100.000 Bytes fehlen.", cut},
      {"one block of body", Current.substr(0, 39), "unvollständig: 99.992 Bytes fehlen.", cut},
      {"one work buffer of body", Current.substr(0, 31 + 65024),
       "unvollständig: 34.976 Bytes fehlen.", cut},
      {"one byte short", Current.substr(0, Current.size() - 1), "unvollständig: 1 Bytes fehlen.",
       cut},
      {"old format one byte short", Old.substr(0, Old.size() - 1), "unvollständig: 1 Bytes fehlen.",
       cut},
      {"signature length byte", WithField(Current, 14, 7, 1), notEncrypted,
       "Datei ist nicht verschlüsselt."},
      {"signature letter", WithField(Current, 22, 'Z', 1), notEncrypted,
       "Datei ist nicht verschlüsselt."},
      // Read as the old format, the body ends 8 bytes before the file.
      {"version 0x0000: read as the old format", WithField(Current, 12, 0x0000, 2),
       "  8 Bytes nach den Daten - Datei bleibt.", "VERSCHLÜSSELT, altes Format."},
      {"size far beyond the file", WithField(Current, 4, 0x7FFFFFF8, 4),
       "unvollständig: 2.147.383.640 Bytes fehlen.", cut},
      {"size 2^31", WithField(Current, 4, 0x80000000, 4), io, "VERSCHLÜSSELT."},
      {"size 0xFFFFFFFF", WithField(Current, 4, 0xFFFFFFFF, 4), io, "VERSCHLÜSSELT."},
      {"size below the body", WithField(Current, 4, 10, 4),
       "  99.984 Bytes nach den Daten - Datei bleibt.", "VERSCHLÜSSELT."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.situation);
    TempDir work;
    WriteFileBytes(work / "brief.dat", c.file);
    const auto before = Snapshot(work.path());
    const VkRun decrypting = RunVk({"d", "/n", Password, "brief.dat"}, work.path());
    EXPECT_EQ(decrypting.exitCode, 1);
    EXPECT_TRUE(HasLine(decrypting.output, Line("entschlüssele", c.decrypting)))
        << decrypting.output;
    EXPECT_TRUE(
        HasLine(decrypting.output, "■ Velkaris bearbeitete 1 Dateien, davon 0 erfolgreich."));
    const VkRun viewing = RunVk({"v", "/n", "brief.dat"}, work.path());
    EXPECT_EQ(viewing.exitCode, 1);
    EXPECT_TRUE(HasLine(viewing.output, "  prüfe    brief.dat  " + c.viewing)) << viewing.output;
    EXPECT_TRUE(Snapshot(work.path()) == before);
  }
}

// The fields the format never checks: any version from 0x0505 up is the
// current format, so 0xFFFF decrypts; encrypting refuses any file with a
// signature, however damaged its body.
TEST(HostileInput, HeadersTheFormatAccepts) {
  const std::string Current = Encrypted(Source, false);
  TempDir work;
  WriteFileBytes(work / "brief.dat", WithField(Current, 12, 0xFFFF, 2));
  const VkRun decrypting = RunVk({"d", "/n", Password, "brief.dat"}, work.path());
  EXPECT_TRUE(HasLine(decrypting.output, "■ Velkaris bearbeitete 1 Dateien, davon 1 erfolgreich."))
      << decrypting.output;
  EXPECT_TRUE(ReadFileBytes(work / "brief.dat") == Source);

  const std::string cut = Current.substr(0, 23);
  WriteFileBytes(work / "brief.dat", cut);
  const VkRun encrypting = RunVk({"e", "/n", Password, "brief.dat"}, work.path());
  EXPECT_TRUE(
      HasLine(encrypting.output, Line("verschlüssele", "  Datei ist bereits verschlüsselt.")))
      << encrypting.output;
  EXPECT_EQ(ReadFileBytes(work / "brief.dat"), cut);
  EXPECT_FALSE(PathExists(work / "VK.TMP"));
}

// Names the shell hands over whole: each is encrypted and decrypted back
// under its own name, with control characters shown as "?".
TEST(HostileInput, AnyNameRoundTrips) {
  const struct {
    std::string name;
    std::string shown;  // the name on the screen
  } cases[] = {
      {"mit Leerzeichen.txt", "mit Leerzeichen.txt"},
      {"zeile\nzwei.txt", "zeile?zwei.txt"},
      {"wagen\rruecklauf", "wagen?ruecklauf"},
      {"-neu.txt", "-neu.txt"},
      {"latin1-\xe4\xf6\xfc.txt", "latin1-???.txt"},
      {std::string(255, 'L'), std::string(255, 'L')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    TempDir work;
    const std::string content = "Inhalt von " + c.name;
    WriteFileBytes(work / c.name, content);
    const VkRun encrypting = RunVk({"e", "/n", "/r", Password, "--", c.name}, work.path());
    EXPECT_EQ(encrypting.exitCode, 1);
    EXPECT_TRUE(HasLine(encrypting.output, "■ suche nach '" + c.shown + "' ..."))
        << encrypting.output;
    const std::string field = c.shown.size() < 12 ? std::string(12 - c.shown.size(), ' ') : "";
    EXPECT_NE(encrypting.output.find("  verschlüssele " + field + c.shown + "  [ "),
              std::string::npos);
    EXPECT_EQ(ReadFileBytes(work / c.name).size(), 31 + (content.size() + 7) / 8 * 8);
    const std::string report = ReadFileBytes(work / "VELKARIS.RPT");
    EXPECT_NE(report.find("\r\n" + c.shown + field + " -> erfolgreich verschl\x81sselt.\r\n"),
              std::string::npos)
        << report;
    std::remove((work / "VELKARIS.RPT").c_str());
    const VkRun decrypting = RunVk({"d", "/n", Password, "--", c.name}, work.path());
    EXPECT_TRUE(
        HasLine(decrypting.output, "■ Velkaris bearbeitete 1 Dateien, davon 1 erfolgreich."));
    EXPECT_EQ(ReadFileBytes(work / c.name), content);
    EXPECT_EQ(Snapshot(work.path()).size(), 1u);
  }
}

// A leading "-" makes an option of the first file argument unless "--"
// comes before it; after the first file it is a name like any other.
TEST(HostileInput, LeadingHyphenBeforeAndAfterTheFirstFile) {
  TempDir work;
  WriteFileBytes(work / "-neu.txt", "neu");
  WriteFileBytes(work / "alt.txt", "alt");
  // Before the first file it reads as the option /n and names a file here: refused.
  const VkRun asOption = RunVk({"e", Password, "-neu.txt"}, work.path());
  EXPECT_TRUE(HasLine(asOption.output,
                      "'-neu.txt' ist Option und Dateiname zugleich: '--' vor die Dateinamen "
                      "setzen."))
      << asOption.output;
  EXPECT_EQ(ReadFileBytes(work / "-neu.txt"), "neu");
  const VkRun asFile = RunVk({"e", "/n", Password, "alt.txt", "-neu.txt"}, work.path());
  EXPECT_TRUE(HasLine(asFile.output, "■ Velkaris bearbeitete 2 Dateien, davon 2 erfolgreich."))
      << asFile.output;
  EXPECT_EQ(ReadFileBytes(work / "-neu.txt").size(), 31 + 8u);
}

// Directories, FIFOs and links are never selected, whatever the mode: no
// run can hang on a FIFO or follow a link out of the directory.
TEST(HostileInput, WhatIsNoFileIsNotTouched) {
  TempDir work;
  ASSERT_EQ(mkdir((work / "ordner").c_str(), 0700), 0);
  WriteFileBytes(work / "ordner/innen.txt", "innen");
  ASSERT_EQ(mkfifo((work / "rohr").c_str(), 0600), 0);
  ASSERT_EQ(symlink("fehlt", (work / "tot").c_str()), 0);
  ASSERT_EQ(symlink("rohr", (work / "zumrohr").c_str()), 0);
  ASSERT_EQ(symlink("ordner/innen.txt", (work / "verweis").c_str()), 0);
  const auto before = Snapshot(work.path());
  for (const char* mode : {"e", "d", "v"}) {
    SCOPED_TRACE(mode);
    const std::vector<std::string> patterns = {"ordner",  "ordner/", "rohr", "tot",
                                               "zumrohr", "verweis", "*"};
    std::vector<std::string> args = {mode, "/n", Password};
    args.insert(args.end(), patterns.begin(), patterns.end());
    const VkRun run = RunVk(args, work.path());
    EXPECT_EQ(run.exitCode, 1);
    for (const std::string& p : patterns) {
      EXPECT_NE(run.output.find("■ suche nach '" + p + "' ...\n■ keine Dateien gefunden.\n"),
                std::string::npos)
          << p << "\n"
          << run.output;
    }
    EXPECT_TRUE(Snapshot(work.path()) == before);
  }
}

// The limit counts entries in the search's order (by name): an entry that
// would be skipped still counts when it comes as the 5001st.
TEST(HostileInput, MoreThan5000FilesDropThePatternUntouched) {
  TempDir work;
  char name[8];
  for (int i = 0; i < 5000; ++i) {
    std::snprintf(name, sizeof name, "D%04d", i);
    WriteFileBytes(work / name, "x");
  }
  const VkRun limit = RunVk({"v", "/n", "*"}, work.path());
  EXPECT_TRUE(HasLine(limit.output, "■ 5.000 Dateien können bearbeitet werden.")) << limit.output;
  WriteFileBytes(work / "VELKARIS.RPT", "Bericht");  // after "D4999"
  const auto before = Snapshot(work.path());
  for (const char* mode : {"e", "v"}) {
    SCOPED_TRACE(mode);
    const VkRun run = RunVk({mode, "/n", Password, "*", "D0001"}, work.path());
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.output.find("■ suche nach '*' ...\n"
                              "■ es können nicht mehr als 5000 Dateien auf einmal verarbeitet "
                              "werden.\n\n■ suche nach 'D0001' ..."),
              std::string::npos)
        << run.output.substr(0, 2000);
  }
  EXPECT_EQ(ReadFileBytes(work / "D0001").size(), 31 + 8u);  // the next pattern still runs
  auto after = Snapshot(work.path());
  after["D0001"] = before.at("D0001");
  EXPECT_TRUE(after == before);
}

}  // namespace
