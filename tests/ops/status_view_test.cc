#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "app/file_work.h"
#include "app/report_file.h"
#include "fs/directory.h"
#include "platform/cp437.h"
#include "support/fault_file_system.h"
#include "support/run_vk.h"
#include "support/screen_console.h"

namespace {

// 12 bytes of reserved, size and checksum, the version, then the signature:
// the first 23 bytes of a header, of an empty source unless size says more.
std::string Header(uint16_t version, char reservedByte = '\0', char signatureLength = 8,
                   char size = 0) {
  std::string bytes(4, reservedByte);
  bytes += std::string(1, size) + std::string(3, '\0');
  bytes += std::string(4, '\x11');
  bytes += static_cast<char>(version & 0xFF);
  bytes += static_cast<char>(version >> 8);
  bytes += signatureLength;
  return bytes + "VELKARIS";
}

class StatusViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    before = std::filesystem::current_path();
    ASSERT_EQ(chdir(dir.path().c_str()), 0);  // the report file lies in the current directory
    report.Open({2000, 3, 1, 0, 0});
  }
  void TearDown() override { std::filesystem::current_path(before); }

  // The file's screen row and the report text it left, after the header.
  FileResult Show(const std::string& name) {
    Directory opened;
    EXPECT_EQ(opened.Open(fs, CurrentDirectory, dir.path()), FsError::None);
    std::string reportText, failed;
    const DirHandle handle = opened.Handle();
    const FileResult result = StatusFileLine(fs, {handle, handle, name}, {}, reportText, failed);
    if (writeReport) report.AddText(reportText);
    EXPECT_EQ(opened.Close(), FsError::None);
    return result;
  }
  std::string ReportText() {
    report.Close();
    const std::string bytes = ReadFileBytes(dir / "VELKARIS.RPT");
    const std::size_t headerEnd = bytes.find("\r\n\r\n") + 4;
    return bytes.substr(headerEnd);
  }

  ScopedScreen screen;
  TempDir dir;
  std::filesystem::path before;
  FaultFileSystem fs{SystemFileSystem()};
  ReportFile report{fs};
  bool writeReport = true;
};

TEST_F(StatusViewTest, TellsTheFormatAndWhetherTheFileIsWhole) {
  struct Case {
    const char* Name;
    std::string Bytes;
    const char* Screen;
    const char* Report;
  };
  const char* plain = "  Datei ist nicht verschlüsselt.";
  const char* current = "  VERSCHLÜSSELT.";
  const char* old = "  VERSCHLÜSSELT, altes Format.";
  const char* cut = "  VERSCHLÜSSELT, aber unvollständig.";
  const std::string chain = "initwort";  // the current format's 8 more header bytes
  const Case cases[] = {
      {"enc507", Header(0x0507) + chain, current, "CBC-VERSCHLÜSSELT -> "},
      // Shorter than the header and body claimed: cut short, in either format.
      {"cut507", Header(0x0507) + "body", cut, "CBC-VERSCHLÜSSELT -> "},
      {"cut500", Header(0x0500, '\0', 8, 9) + std::string(8, 'x'), cut, "EBC-VERSCHLÜSSELT -> "},
      {"whole500", Header(0x0500, '\0', 8, 9) + std::string(16, 'x'), old, "EBC-VERSCHLÜSSELT -> "},
      // A short file right after an encrypted one: nothing of that one is left.
      {"short22", Header(0x0507).substr(0, 22), plain, "Unverschlüsselt->"},
      {"empty", "", plain, "Unverschlüsselt->"},
      {"enc500", Header(0x0500), old, "EBC-VERSCHLÜSSELT -> "},
      {"enc504", Header(0x0504), old, "EBC-VERSCHLÜSSELT -> "},
      {"enc505", Header(0x0505) + chain, current, "CBC-VERSCHLÜSSELT -> "},
      {"enc506", Header(0x0506) + chain, current, "CBC-VERSCHLÜSSELT -> "},
      {"enc000", Header(0x0000), old, "EBC-VERSCHLÜSSELT -> "},
      {"reserved", Header(0x0507, '\xFF') + chain, current, "CBC-VERSCHLÜSSELT -> "},
      {"badlength", Header(0x0507, '\0', 7), plain, "Unverschlüsselt->"},
      {"text", std::string(40, 'a'), plain, "Unverschlüsselt->"},
  };
  std::string expectedReport;
  for (const Case& c : cases) {
    WriteFileBytes(dir / c.Name, c.Bytes);
    screen->Write("\r\n");
    EXPECT_EQ(Show(c.Name), FileResult::Succeeded) << c.Name;
    EXPECT_EQ(screen->Row(screen->WhereY() - 1),
              "  prüfe " + std::string(12 - std::string(c.Name).size(), ' ') + c.Name + c.Screen)
        << c.Name;
    expectedReport += c.Report;
  }
  std::string expectedBytes;
  ASSERT_TRUE(Utf8ToCp437(expectedReport, expectedBytes));
  EXPECT_EQ(ReportText(), expectedBytes);
}

TEST_F(StatusViewTest, NameFieldCountsCharactersAndGrowsForLongNames) {
  WriteFileBytes(dir / "grüße.txt", "");
  WriteFileBytes(dir / "a-very-long-name.txt", "");
  Show("grüße.txt");
  Show("a-very-long-name.txt");
  EXPECT_EQ(screen->Row(1), "  prüfe    grüße.txt  Datei ist nicht verschlüsselt.");
  EXPECT_EQ(screen->Row(2), "  prüfe a-very-long-name.txt  Datei ist nicht verschlüsselt.");
}

TEST_F(StatusViewTest, UnopenableFileFailsAndLeavesNoReportText) {
  EXPECT_EQ(Show("missing"), FileResult::Failed);
  EXPECT_EQ(screen->Text(), "  prüfe      missingKann Datei nicht öffnen. Nicht mehr vorhanden.\n");
  EXPECT_EQ(ReportText(), "");
}

// A name chosen as a file may lead elsewhere by the time it is read: a link
// (to an encrypted file outside, say), a FIFO or a directory is not opened.
TEST_F(StatusViewTest, ANameSwappedForALinkFifoOrDirectoryIsNotOpened) {
  TempDir outside;
  WriteFileBytes(outside / "enc", Header(0x0507));
  ASSERT_EQ(symlink((outside / "enc").c_str(), (dir / "link").c_str()), 0);
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
  ASSERT_EQ(mkdir((dir / "subdir").c_str(), 0700), 0);
  // The link's open fails, and says why; the others open, and are no file.
  for (const auto& [name, reason] :
       {std::pair<std::string, std::string>{"link", " Ein symbolischer Link."},
        {"fifo", ""},
        {"subdir", ""}}) {
    SCOPED_TRACE(name);
    screen->Write("\r\n");
    EXPECT_EQ(Show(name), FileResult::Failed);
    EXPECT_EQ(screen->Row(screen->WhereY() - 1), "  prüfe " + std::string(12 - name.size(), ' ') +
                                                     name + "Kann Datei nicht öffnen." + reason);
  }
  EXPECT_EQ(ReportText(), "");
}

// The screen line and the report text are written before the close fails.
TEST_F(StatusViewTest, CloseFailureIsFatal) {
  WriteFileBytes(dir / "enc", Header(0x0500));
  fs.FailCallsOnPath(FsCall::Close, "/enc");
  EXPECT_EQ(Show("enc"), FileResult::Fatal);
  EXPECT_EQ(screen->Text(),
            "  prüfe          enc  VERSCHLÜSSELT, altes Format.\n"
            "Datei konnte nicht geschlossen werden.\n");
  EXPECT_EQ(ReportText(), "EBC-VERSCHL\x9ASSELT -> ");
}

TEST_F(StatusViewTest, WithoutReportOptionNothingIsAdded) {
  writeReport = false;
  WriteFileBytes(dir / "enc", Header(0x0507));
  EXPECT_EQ(Show("enc"), FileResult::Succeeded);
  EXPECT_EQ(ReportText(), "");
}

TEST_F(StatusViewTest, ChangesNothingOnDisk) {
  WriteFileBytes(dir / "enc", Header(0x0507) + "restlich");
  fs.ForgetCalls();
  Show("enc");
  const std::vector<RecordedCall> calls = fs.Calls();
  ASSERT_EQ(calls.size(), 7u);  // the test's own directory open and close around the file's
  for (std::size_t i = 1; i < 6; ++i) {
    EXPECT_TRUE(calls[i].Kind == FsCall::Open || calls[i].Kind == FsCall::Read ||
                calls[i].Kind == FsCall::Stat || calls[i].Kind == FsCall::Close);
  }
  EXPECT_EQ(ReadFileBytes(dir / "enc"), Header(0x0507) + "restlich");
}

}  // namespace
