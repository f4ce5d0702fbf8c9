#include "app/batch_run.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/batch_fixture.h"
#include "fs/file_faults.h"
#include "app/program.h"
#include "app/run_settings.h"
#include "platform/console.h"

namespace {

const char Question[] = "■ Dateien jetzt anzeigen <j/n> ?\n";

class BatchRunTest : public BatchTest {
 protected:
  void SetUp() override {
    BatchTest::SetUp();
    WriteFileBytes(Path("new.dat"), HeaderBytes(0x0507) + "body");
    WriteFileBytes(Path("old.dat"), HeaderBytes(0x0500));
    WriteFileBytes(Path("plain.txt"), "hello");
    mkdir(Path("sub").c_str(), 0700);
    WriteFileBytes(Path("sub/x.dat"), HeaderBytes(0x0505));
  }

  void SetPassword(const std::string& password) {
    RunSettings.Password.Length = static_cast<uint8_t>(password.size());
    std::copy(password.begin(), password.end(), RunSettings.Password.Chars);
  }
};

TEST_F(BatchRunTest, StatusRunShowsAndReportsEveryFile) {
  RunSettings.WriteReport = 1;
  RunSettings.StartConfirm = 0;
  Arguments args({"*.*", "sub/*.dat"});
  EXPECT_TRUE(RunBatch(1));
  // The report file is found (it exists once the run starts) but never examined.
  EXPECT_EQ(screen->Text(),
            "■ suche nach '*.*' ...\n"
            "■ 4 Dateien gefunden.\n"
            "■ 3 Dateien können bearbeitet werden.\n"
            "  prüfe      new.dat  VERSCHLÜSSELT.\n"
            "  prüfe      old.dat  VERSCHLÜSSELT, altes Format.\n"
            "  prüfe    plain.txt  Datei ist nicht verschlüsselt.\n"
            "\n"
            "■ suche nach 'sub/*.dat' ...\n"
            "■ 1 Dateien gefunden.\n"
            "■ 1 Dateien können bearbeitet werden.\n"
            "  prüfe        x.dat  VERSCHLÜSSELT.\n");
  EXPECT_EQ(Report(), std::string(ReportHeader) +
                          "CBC-VERSCHL\x9ASSELT -> new.dat      -> erfolgreich fertig.\r\n"
                          "EBC-VERSCHL\x9ASSELT -> old.dat      -> erfolgreich fertig.\r\n"
                          "Unverschl\x81sselt->plain.txt    -> erfolgreich fertig.\r\n"
                          "CBC-VERSCHL\x9ASSELT -> sub/x.dat        -> erfolgreich fertig.\r\n"
                          "\r\nVelkaris beendet.\r\n");
}

// A pattern declined at the question leaves no trace in the report; the
// next one is asked about in its turn. A file named twice is examined twice.
TEST_F(BatchRunTest, GoAheadQuestionPerPattern) {
  RunSettings.WriteReport = 1;
  screen->TypeKeys("xnJ");
  Arguments args({"*.dat", "plain.txt"});
  EXPECT_TRUE(RunBatch(1));
  EXPECT_EQ(screen->Text(), std::string("■ suche nach '*.dat' ...\n"
                                        "■ 2 Dateien gefunden.\n"
                                        "■ 2 Dateien können bearbeitet werden.\n") +
                                Question +
                                "\n"
                                "■ suche nach 'plain.txt' ...\n"
                                "■ 1 Dateien gefunden.\n"
                                "■ 1 Dateien können bearbeitet werden.\n" +
                                Question +
                                "  prüfe    plain.txt  Datei ist nicht verschlüsselt.\n");
  EXPECT_EQ(Report(), std::string(ReportHeader) +
                          "Unverschl\x81sselt->plain.txt    -> erfolgreich fertig.\r\n"
                          "\r\nVelkaris beendet.\r\n");
}

TEST_F(BatchRunTest, NoFileArgument) {
  RunSettings.WriteReport = 1;
  Arguments args({});
  EXPECT_TRUE(RunBatch(1));
  EXPECT_EQ(screen->Text(), "keine Dateien gefunden.\n");
  EXPECT_EQ(Report(), std::string(ReportHeader) + "Keine Dateien gefunden.\r\n");
}

// An empty argument and one that looks like an option are patterns too;
// a pattern over the limit shows only the limit message.
TEST_F(BatchRunTest, PatternsThatSelectNothing) {
  RunSettings.WriteReport = 1;
  mkdir(Path("many").c_str(), 0700);
  for (int i = 0; i <= 5000; ++i) WriteFileBytes(Path("many/f" + std::to_string(i)), "");
  Arguments args({"", "/x", "many/*"});
  EXPECT_TRUE(RunBatch(1));
  EXPECT_EQ(screen->Text(),
            "■ suche nach '' ...\n"
            "■ keine Dateien gefunden.\n"
            "\n"
            "■ suche nach '/x' ...\n"
            "■ keine Dateien gefunden.\n"
            "\n"
            "■ suche nach 'many/*' ...\n"
            "■ es können nicht mehr als 5000 Dateien auf einmal verarbeitet werden.\n");
  EXPECT_EQ(Report(), std::string(ReportHeader) + "\r\nVelkaris beendet.\r\n");
}

// Fatal: the status text stays at the start of the report line, the fatal
// line completes it, and nothing more is examined or written.
TEST_F(BatchRunTest, CloseFailureStopsTheRun) {
  RunSettings.WriteReport = 1;
  RunSettings.StartConfirm = 0;
  FailCallsOnPath(CallClose, "old.dat");
  StartRecordingFileCalls();
  Arguments args({"*.*", "sub/*"});
  EXPECT_FALSE(RunBatch(1));
  EXPECT_EQ(screen->Text(),
            "■ suche nach '*.*' ...\n"
            "■ 4 Dateien gefunden.\n"
            "■ 3 Dateien können bearbeitet werden.\n"
            "  prüfe      new.dat  VERSCHLÜSSELT.\n"
            "  prüfe      old.dat  VERSCHLÜSSELT, altes Format.\n"
            "Datei konnte nicht geschlossen werden.\n");
  EXPECT_EQ(Report(), std::string(ReportHeader) +
                          "CBC-VERSCHL\x9ASSELT -> new.dat      -> erfolgreich fertig.\r\n"
                          "EBC-VERSCHL\x9ASSELT -> SCHWERER I/O FEHLER AUFGETRETEN.\r\n");
  for (const FileCall& call : RecordedFileCalls())
    EXPECT_EQ(call.Path.find("plain.txt"), std::string::npos);
}

TEST_F(BatchRunTest, UnopenableFileIsAFailureWithoutStatusText) {
  RunSettings.WriteReport = 1;
  RunSettings.StartConfirm = 0;
  FailCallsOnPath(CallOpen, "new.dat");
  Arguments args({"*.dat"});
  EXPECT_TRUE(RunBatch(1));
  EXPECT_EQ(screen->Row(4), "  prüfe      new.datKann Datei nicht öffnen.");
  EXPECT_EQ(Report(), std::string(ReportHeader) +
                          "new.dat      -> FEHLER\r\n"
                          "EBC-VERSCHL\x9ASSELT -> old.dat      -> erfolgreich fertig.\r\n"
                          "\r\nVelkaris beendet.\r\n");
}

// A break seen while the question waited takes effect at the first file:
// its line ends in the break suffix, and the program ends with code 0.
TEST_F(BatchRunTest, BreakEndsTheProgramAfterTheFile) {
  RunSettings.WriteReport = 1;
  RunSettings.StartConfirm = 0;
  Arguments args({"*.dat"});
  EXPECT_EXIT(
      {
        BreakFlag = 1;
        RunBatch(1);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(Report(), std::string(ReportHeader) +
                          "CBC-VERSCHL\x9ASSELT -> new.dat      -> BENUTZERABBRUCH.\r\n");
}

TEST_F(BatchRunTest, EncryptAndDecryptRunsCountAndSummarise) {
  ASSERT_TRUE(AllocateWorkBuffers(1));
  RunSettings.WriteReport = 1;
  RunSettings.StartConfirm = 0;
  RunSettings.WipeSource = 0;
  SetPassword("Geheimnis");
  WriteFileBytes(Path("locked.txt"), "abc");
  chmod(Path("locked.txt").c_str(), 0444);
  const std::string plain = ReadFileBytes(Path("plain.txt"));
  // The total is the size of the selected file: 5 plain bytes, then the
  // 39 of the encrypted file.
  for (const auto& [mode, total] : {std::pair{ModeEncrypt, "5"}, std::pair{ModeDecrypt, "39"}}) {
    SCOPED_TRACE(mode == ModeEncrypt ? "encrypting" : "decrypting");
    RunSettings.Mode = mode;
    Arguments args({"*.txt", "none.*"});
    ScreenConsole runScreen;  // each run's text on its own, not after the other's
    SetConsole(&runScreen);
    EXPECT_TRUE(RunBatch(1));
    SetConsole(&*screen);
    const std::string text = runScreen.Text();
    EXPECT_NE(text.find(std::string("■ 2 Dateien gefunden.\n■ 1 Dateien können bearbeitet werden.\n"
                                    "■ ") +
                        total + " Bytes zusammen.\n"),
              std::string::npos)
        << text;
    EXPECT_TRUE(
        text.ends_with("■ keine Dateien gefunden.\n\n\n\n"
                       "■ Velkaris bearbeitete 1 Dateien, davon 1 erfolgreich.\n"))
        << text;
    const char* suffix = mode == ModeEncrypt ? "verschl\x81sselt." : "entschl\x81sselt.";
    EXPECT_EQ(Report(), std::string(ReportHeader) + "plain.txt    -> erfolgreich " + suffix +
                            "\r\n\r\nVelkaris beendet.\r\n");
  }
  EXPECT_EQ(ReadFileBytes(Path("plain.txt")), plain);
  FreeWorkBuffers();
}

// Totals past 32 bits are shown whole; the user then declines.
TEST_F(BatchRunTest, TotalSizeBeyondTwoGigabytes) {
  RunSettings.Mode = ModeEncrypt;
  SetPassword("Geheimnis");
  for (const char* name : {"big1", "big2"}) {
    const int fd = open(Path(name).c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_EQ(ftruncate(fd, 2500000003), 0);  // sparse: no disk space
    close(fd);
  }
  Arguments args({"big*"});
  EXPECT_TRUE(RunBatch(1));
  EXPECT_EQ(screen->Row(4), "■ 5.000.000.006 Bytes zusammen.");
  EXPECT_EQ(screen->Row(5), "■ Bearbeitung jetzt beginnen <j/n> ?");
  EXPECT_EQ(screen->Row(9), "■ Velkaris bearbeitete 0 Dateien, davon 0 erfolgreich.");
}

// A password that begins with an extended key gives no key: the run ends
// before the report and before any file.
TEST_F(BatchRunTest, PasswordWithoutKeyProcessesNothing) {
  RunSettings.Mode = ModeEncrypt;
  RunSettings.WriteReport = 1;
  RunSettings.StartConfirm = 0;
  SetPassword(std::string("\0;abcd", 6));
  Arguments args({"plain.txt"});
  EXPECT_EXIT(RunBatch(1), ::testing::ExitedWithCode(0), "");
  EXPECT_FALSE(PathExists(Path("VELKARIS.RPT")));
  EXPECT_EQ(ReadFileBytes(Path("plain.txt")), "hello");
}

TEST(BatchCounterTest, PadsTo25Or12WithATargetDirectory) {
  struct Case {
    int I, Count;
    uint8_t TargetDirGiven;
    const char* Text;
  };
  const Case cases[] = {
      {1, 1, 0, "1/1                      "},
      {1, 1, 1, "1/1         "},
      {1000, 5000, 0, "1.000/5.000              "},
      {1000, 5000, 1, "1.000/5.000 "},
      {4999, 5000, 1, "4.999/5.000 "},
  };
  for (const Case& c : cases) {
    RunSettings.TargetDirGiven = c.TargetDirGiven;
    EXPECT_EQ(BatchCounter(c.I, c.Count), c.Text);
  }
  RunSettings.TargetDirGiven = 0;
}

}  // namespace
