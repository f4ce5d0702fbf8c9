#include "app/batch_run.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "app/batch_fixture.h"
#include "app/program.h"
#include "app/read_only_run.h"
#include "ops/work_buffers.h"
#include "platform/console.h"
#include "platform/process.h"
#include "ui/console_routines.h"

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

  void TearDown() override {
    FreeWorkBuffers(buffers);
    BatchTest::TearDown();
  }

  // Keys the cipher as the frame does before a run of mode e or d.
  void SetPassword(const std::string& text) {
    PasswordText password{};
    password.Length = static_cast<uint8_t>(text.size());
    std::copy(text.begin(), text.end(), password.Chars);
    key = KeyFromPassword(password);
    ASSERT_NE(key, nullptr);
  }

  BatchEnd Run(const Arguments& args, BatchCounts* totals = nullptr,
               ReadOnlyRunner* runner = nullptr) {
    const BatchContext context{settings, fs,        key.get(), &workers,
                               buffers,  FixedDate, runner,    totals};
    std::vector<int> files;
    for (int n = 1; n <= args.Line().Count; ++n) files.push_back(n);
    return RunBatch(context, args.Line(), files);
  }

  WorkBufferSet buffers;
  KeyHandle key;
  CipherWorkers workers{2};
};

TEST_F(BatchRunTest, StatusRunShowsAndReportsEveryFile) {
  settings.WriteReport = true;
  settings.StartConfirm = false;
  Arguments args({"*.*", "sub/*.dat"});
  EXPECT_EQ(Run(args), BatchEnd::Completed);
  // The report file is found (it exists once the run starts), named, but
  // never examined.
  EXPECT_EQ(screen->Text(),
            "■ suche nach '*.*' ...\n"
            "■ 4 Dateien gefunden.\n"
            "■ 3 Dateien können bearbeitet werden.\n"
            "■ Report-Datei, bleibt unverändert: VELKARIS.RPT\n"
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
  settings.WriteReport = true;
  screen->TypeKeys("xnJ");
  Arguments args({"*.dat", "plain.txt"});
  EXPECT_EQ(Run(args), BatchEnd::Completed);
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
  settings.WriteReport = true;
  Arguments args({});
  EXPECT_EQ(Run(args), BatchEnd::Completed);
  EXPECT_EQ(screen->Text(), "keine Dateien gefunden.\n");
  EXPECT_EQ(Report(), std::string(ReportHeader) + "Keine Dateien gefunden.\r\n");
}

// FAT's hidden and system files are not found, but named under the counts,
// or under "no files found" where nothing else matched; the run's exit
// counts them as left out.
TEST_F(BatchRunTest, HiddenAndSystemFilesAreNamedNotProcessed) {
  settings.StartConfirm = false;
  fs.FakeFatAttributes();
  WriteFileBytes(Path("sub/y.dat"), HeaderBytes(0x0507));
  fs.SetFatAttributesOf("./plain.txt", FatHidden);
  fs.SetFatAttributesOf("sub/x.dat", FatSystem);
  fs.SetFatAttributesOf("sub/y.dat", FatHidden | FatSystem);
  Arguments args({"*.*", "sub/*.dat"});
  BatchCounts totals;
  EXPECT_EQ(Run(args, &totals), BatchEnd::Completed);
  EXPECT_EQ(totals.LeftOut, 3);
  EXPECT_EQ(screen->Text(),
            "■ suche nach '*.*' ...\n"
            "■ 2 Dateien gefunden.\n"
            "■ 2 Dateien können bearbeitet werden.\n"
            "■ versteckt oder System, übergangen: plain.txt\n"
            "  prüfe      new.dat  VERSCHLÜSSELT.\n"
            "  prüfe      old.dat  VERSCHLÜSSELT, altes Format.\n"
            "\n"
            "■ suche nach 'sub/*.dat' ...\n"
            "■ keine Dateien gefunden.\n"
            "■ versteckt oder System, übergangen: x.dat\n"
            "■ versteckt oder System, übergangen: y.dat\n");
}

// An empty argument and one that looks like an option are patterns too;
// a pattern over the limit shows only the limit message.
TEST_F(BatchRunTest, PatternsThatSelectNothing) {
  settings.WriteReport = true;
  mkdir(Path("many").c_str(), 0700);
  for (int i = 0; i <= 5000; ++i) WriteFileBytes(Path("many/f" + std::to_string(i)), "");
  Arguments args({"", "/x", "many/*"});
  EXPECT_EQ(Run(args), BatchEnd::Completed);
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

// A directory or a link named as a file is never selected: the line after
// "keine Dateien gefunden." says what it is and what to give instead.
TEST_F(BatchRunTest, DirectoryOrLinkNamedAsAFile) {
  ASSERT_EQ(symlink("plain.txt", Path("link.txt").c_str()), 0);
  const std::string dirNote =
      "■ 'sub' ist ein Verzeichnis: z. B. 'sub/*' angeben, mit --recursive auch die\n"
      "  Unterverzeichnisse.\n";
  Arguments args({"sub", "sub/", "./sub//", "link.txt", "sub*"});
  EXPECT_EQ(Run(args), BatchEnd::Completed);
  EXPECT_EQ(screen->Text(),
            "■ suche nach 'sub' ...\n■ keine Dateien gefunden.\n" + dirNote +
                "\n■ suche nach 'sub/' ...\n■ keine Dateien gefunden.\n" + dirNote +
                "\n■ suche nach './sub//' ...\n■ keine Dateien gefunden.\n"
                "■ './sub' ist ein Verzeichnis: z. B. './sub/*' angeben, mit --recursive auch die\n"
                "  Unterverzeichnisse.\n"
                "\n■ suche nach 'link.txt' ...\n■ keine Dateien gefunden.\n"
                "■ 'link.txt' ist ein symbolischer Link: Links werden nicht verfolgt.\n"
                "\n■ suche nach 'sub*' ...\n■ keine Dateien gefunden.\n");
}

// The directory part of a pattern is taken literally and relative to the
// current directory; one that cannot be opened selects nothing.
TEST_F(BatchRunTest, PatternDirectoryIsLiteral) {
  settings.StartConfirm = false;
  mkdir(Path("x*y").c_str(), 0700);
  WriteFileBytes(Path("x*y/in.dat"), HeaderBytes(0x0507));
  Arguments args({"x*y/*.dat", "x?y/*.dat", "./new.*", "missing/*", "plain.txt/*"});
  EXPECT_EQ(Run(args), BatchEnd::Completed);
  EXPECT_EQ(screen->Text(),
            "■ suche nach 'x*y/*.dat' ...\n"
            "■ 1 Dateien gefunden.\n"
            "■ 1 Dateien können bearbeitet werden.\n"
            "  prüfe       in.dat  VERSCHLÜSSELT.\n"
            "\n"
            "■ suche nach 'x?y/*.dat' ...\n"
            "■ keine Dateien gefunden.\n"
            "\n"
            "■ suche nach './new.*' ...\n"
            "■ 1 Dateien gefunden.\n"
            "■ 1 Dateien können bearbeitet werden.\n"
            "  prüfe      new.dat  VERSCHLÜSSELT.\n"
            "\n"
            "■ suche nach 'missing/*' ...\n"
            "■ keine Dateien gefunden.\n"
            "\n"
            "■ suche nach 'plain.txt/*' ...\n"
            "■ keine Dateien gefunden.\n");
}

// Fatal: the status text stays at the start of the report line, the fatal
// line completes it, and nothing more is examined or written.
TEST_F(BatchRunTest, CloseFailureStopsTheRun) {
  settings.WriteReport = true;
  settings.StartConfirm = false;
  fs.FailCallsOnPath(FsCall::Close, "old.dat");
  Arguments args({"*.*", "sub/*"});
  EXPECT_EQ(Run(args), BatchEnd::Fatal);
  EXPECT_EQ(screen->Text(),
            "■ suche nach '*.*' ...\n"
            "■ 4 Dateien gefunden.\n"
            "■ 3 Dateien können bearbeitet werden.\n"
            "■ Report-Datei, bleibt unverändert: VELKARIS.RPT\n"
            "  prüfe      new.dat  VERSCHLÜSSELT.\n"
            "  prüfe      old.dat  VERSCHLÜSSELT, altes Format.\n"
            "Datei konnte nicht geschlossen werden.\n");
  EXPECT_EQ(Report(), std::string(ReportHeader) +
                          "CBC-VERSCHL\x9ASSELT -> new.dat      -> erfolgreich fertig.\r\n"
                          "EBC-VERSCHL\x9ASSELT -> SCHWERER I/O FEHLER AUFGETRETEN.\r\n");
  for (const RecordedCall& call : fs.Calls())
    EXPECT_EQ(call.Path.find("plain.txt"), std::string::npos) << ::testing::PrintToString(call);
}

TEST_F(BatchRunTest, UnopenableFileIsAFailureWithoutStatusText) {
  settings.WriteReport = true;
  settings.StartConfirm = false;
  fs.FailCallsOnPath(FsCall::Open, "new.dat");
  Arguments args({"*.dat"});
  EXPECT_EQ(Run(args), BatchEnd::Completed);
  EXPECT_EQ(screen->Row(4), "  prüfe      new.datKann Datei nicht öffnen. Datenträgerfehler.");
  EXPECT_EQ(Report(), std::string(ReportHeader) +
                          "new.dat      -> FEHLER (Originaldatei \x94"
                          "ffnen: Datentr\x84gerfehler)\r\n"
                          "EBC-VERSCHL\x9ASSELT -> old.dat      -> erfolgreich fertig.\r\n"
                          "\r\nVelkaris beendet.\r\n");
}

// A break seen while the question waited takes effect at the first file
// before its operation starts: its line ends in the break suffix, and the
// run ends there (the frame then exits with code 0).
TEST_F(BatchRunTest, PendingBreakEndsTheRunBeforeTheFile) {
  settings.WriteReport = true;
  settings.StartConfirm = false;
  Arguments args({"*.dat"});
  BreakFlag = 1;
  EXPECT_EQ(Run(args), BatchEnd::Aborted);
  EXPECT_TRUE(screen->Text().ends_with("\n\nBENUTZERABBRUCH.\n")) << screen->Text();
  EXPECT_EQ(Report(), std::string(ReportHeader) + "new.dat      -> BENUTZERABBRUCH.\r\n");
}

// Encrypting and decrypting: a pending break leaves the file unchanged; a
// break during a small file's only cycle lets it finish, and it is
// reported and counted as done before the run ends.
TEST_F(BatchRunTest, BreakBeforeOrDuringASmallFile) {
  ASSERT_TRUE(AllocateWorkBuffers(buffers, 1));
  settings.WriteReport = true;
  settings.StartConfirm = false;
  SetPassword("Geheimnis");
  const std::string plain = ReadFileBytes(Path("plain.txt"));
  for (const RunMode mode : {RunMode::Encrypt, RunMode::Decrypt}) {
    settings.Mode = mode;
    const bool encrypting = mode == RunMode::Encrypt;
    SCOPED_TRACE(encrypting ? "encrypting" : "decrypting");
    const std::string before = ReadFileBytes(Path("plain.txt"));
    Arguments args({"plain.txt"});
    BreakFlag = 1;
    EXPECT_EQ(Run(args), BatchEnd::Aborted);
    EXPECT_EQ(ReadFileBytes(Path("plain.txt")), before);
    EXPECT_EQ(Report(), std::string(ReportHeader) + "plain.txt    -> BENUTZERABBRUCH.\r\n");

    fs.RunBeforeNthCall(FsCall::Write, 1, "VK.TMP", [] { BreakFlag = 1; });
    EXPECT_EQ(Run(args), BatchEnd::Aborted);
    fs.Clear();
    EXPECT_EQ(ReadFileBytes(Path("plain.txt")) == plain, !encrypting);
    const char* suffix = encrypting ? "verschl\x81sselt." : "entschl\x81sselt.";
    EXPECT_EQ(Report(),
              std::string(ReportHeader) + "plain.txt    -> erfolgreich " + suffix + "\r\n");
    EXPECT_TRUE(screen->Text().ends_with("\n\nBENUTZERABBRUCH.\n")) << screen->Text();
  }
}

TEST_F(BatchRunTest, EncryptAndDecryptRunsCountAndSummarise) {
  ASSERT_TRUE(AllocateWorkBuffers(buffers, 1));
  settings.WriteReport = true;
  settings.StartConfirm = false;
  settings.WipeSource = false;
  SetPassword("Geheimnis");
  WriteFileBytes(Path("locked.txt"), "abc");
  chmod(Path("locked.txt").c_str(), 0444);
  const std::string plain = ReadFileBytes(Path("plain.txt"));
  // The total is the size of the selected file: 5 plain bytes, then the
  // 39 of the encrypted file.
  for (const auto& [mode, total] :
       {std::pair{RunMode::Encrypt, "5"}, std::pair{RunMode::Decrypt, "39"}}) {
    SCOPED_TRACE(mode == RunMode::Encrypt ? "encrypting" : "decrypting");
    settings.Mode = mode;
    Arguments args({"*.txt", "none.*"});
    ScreenConsole runScreen;  // each run's text on its own, not after the other's
    SetConsole(&runScreen);
    EXPECT_EQ(Run(args), BatchEnd::Completed);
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
    const char* suffix = mode == RunMode::Encrypt ? "verschl\x81sselt." : "entschl\x81sselt.";
    EXPECT_EQ(Report(), std::string(ReportHeader) + "plain.txt    -> erfolgreich " + suffix +
                            "\r\n\r\nVelkaris beendet.\r\n");
  }
  EXPECT_EQ(ReadFileBytes(Path("plain.txt")), plain);
}

// /o with /d wipes nothing unless /t deletes the sources: a line says so
// before the run, which goes on as without /o; only then.
TEST_F(BatchRunTest, WipeWithTargetButWithoutDeleteIsSaidBeforeTheRun) {
  ASSERT_TRUE(AllocateWorkBuffers(buffers, 1));
  settings.StartConfirm = false;
  SetPassword("Geheimnis");
  mkdir(Path("bak").c_str(), 0700);
  const std::string note = "■ /o wirkt mit /d nur zusammen mit /t: die Quelldateien bleiben.\n";
  struct Case {
    RunMode mode;
    bool wipe, toTarget, keep, said;
  };
  for (const Case& c : {Case{RunMode::Encrypt, true, true, true, true},
                        Case{RunMode::Decrypt, true, true, true, true},
                        Case{RunMode::Encrypt, true, true, false, false},
                        Case{RunMode::Encrypt, true, false, true, false},
                        Case{RunMode::Encrypt, false, true, true, false}}) {
    SCOPED_TRACE(testing::Message() << "wipe " << c.wipe << ", /d " << c.toTarget << ", keep "
                                    << c.keep << ", mode " << static_cast<int>(c.mode));
    settings.Mode = c.mode;
    settings.WipeSource = c.wipe;
    settings.TargetDirGiven = c.toTarget;
    settings.TargetDir = c.toTarget ? Path("bak") + "/" : "";
    settings.KeepSources = c.keep;
    ScreenConsole runScreen;
    SetConsole(&runScreen);
    EXPECT_EQ(Run(Arguments({"none.*"})), BatchEnd::Completed);
    SetConsole(&*screen);
    EXPECT_EQ(runScreen.Text().starts_with(note + "■ suche nach 'none.*' ...\n"), c.said)
        << runScreen.Text();
    EXPECT_EQ(runScreen.Text().find("/o wirkt") != std::string::npos, c.said);
  }
}

// The report names what an I/O error hit after the " -> FEHLER" that
// scripts look for.
TEST_F(BatchRunTest, ReportNamesWhatFailed) {
  ASSERT_TRUE(AllocateWorkBuffers(buffers, 1));
  settings.WriteReport = true;
  settings.StartConfirm = false;
  settings.Mode = RunMode::Encrypt;
  SetPassword("Geheimnis");
  const struct {
    FsCall failing;  // its first call on VK.TMP fails with EROFS
    const char* reason;
  } cases[] = {{FsCall::Write, "VK.TMP schreiben"},
               {FsCall::Open,
                "VK.TMP \x94"
                "ffnen"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reason);
    fs.Clear();
    fs.FailNthCall(c.failing, 1, "VK.TMP", FsError::ReadOnly);
    EXPECT_EQ(Run(Arguments({"plain.txt"})), BatchEnd::Completed);
    EXPECT_EQ(Report(), std::string(ReportHeader) + "plain.txt    -> FEHLER (" + c.reason +
                            ": Datentr\x84ger schreibgesch\x81tzt)\r\n\r\nVelkaris beendet.\r\n");
    EXPECT_EQ(ReadFileBytes(Path("plain.txt")), "hello");
  }
}

// A read that fails while the file is recognised or its header read is an
// I/O error with its reason, counted as a failed file, in every mode: never
// "not encrypted" or "damaged", which would send the user the wrong way.
TEST_F(BatchRunTest, FailedHeaderReadIsAnIoErrorWithItsReason) {
  ASSERT_TRUE(AllocateWorkBuffers(buffers, 1));
  settings.WriteReport = true;
  settings.StartConfirm = false;
  SetPassword("Geheimnis");
  struct Case {
    const char* Name;
    RunMode Mode;
    ReadOnlyRun ReadOnly;
    const char* File;
    int FailedRead;  // 2: the current header's last 8 bytes
  };
  const Case cases[] = {
      {"e", RunMode::Encrypt, ReadOnlyRun::Off, "plain.txt", 1},
      {"d", RunMode::Decrypt, ReadOnlyRun::Off, "new.dat", 1},
      {"d, the header's rest", RunMode::Decrypt, ReadOnlyRun::Off, "new.dat", 2},
      {"v", RunMode::Status, ReadOnlyRun::Off, "new.dat", 1},
      {"v, the header's rest", RunMode::Status, ReadOnlyRun::Off, "new.dat", 2},
      {"--test", RunMode::Decrypt, ReadOnlyRun::Test, "new.dat", 1},
      {"--test, the header's rest", RunMode::Decrypt, ReadOnlyRun::Test, "new.dat", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string before = ReadFileBytes(Path(c.File));
    settings.Mode = c.Mode;
    settings.ReadOnly = c.ReadOnly;
    fs.Clear();
    fs.FailNthCall(FsCall::Read, c.FailedRead, c.File);
    ReadOnlyRunner runner(fs, ReadOnlyRun::Test, 1);
    ScreenConsole runScreen;
    SetConsole(&runScreen);
    BatchCounts totals;
    const BatchEnd end =
        Run(Arguments({c.File}), &totals, c.ReadOnly == ReadOnlyRun::Off ? nullptr : &runner);
    SetConsole(&*screen);
    EXPECT_EQ(end, BatchEnd::Completed);
    const std::string text = runScreen.Text();
    EXPECT_NE(text.find("I/O FEHLER AUFGETRETEN."), std::string::npos) << text;
    EXPECT_NE(text.find("Originaldatei lesen: Datenträgerfehler"), std::string::npos) << text;
    EXPECT_EQ(text.find("verschlüsselt."), std::string::npos) << text;
    EXPECT_EQ(text.find("beschädigt"), std::string::npos) << text;
    EXPECT_EQ(totals.Succeeded, 0);
    EXPECT_NE(Report().find(std::string(c.File) + Blanks(12 - static_cast<int>(strlen(c.File))) +
                            " -> FEHLER (Originaldatei lesen: Datentr\x84gerfehler)"),
              std::string::npos)
        << Report();
    EXPECT_EQ(ReadFileBytes(Path(c.File)), before);
  }
}

// A source that cannot be opened (or looked at once open) names the
// reason beside the text that says so, in every mode and in the report:
// a file vk may not read, a failing disk, and a link put in its place
// after it was selected.
TEST_F(BatchRunTest, FailedOpenNamesItsReason) {
  ASSERT_TRUE(AllocateWorkBuffers(buffers, 1));
  settings.WriteReport = true;
  settings.StartConfirm = false;
  SetPassword("Geheimnis");
  struct Mode {
    const char* Name;
    RunMode Run;
    ReadOnlyRun ReadOnly;
    const char* File;
    const char* Text;
    bool Wipe = false;  // /o: the open to write fails, then the open to read
  };
  const Mode modes[] = {
      {"e", RunMode::Encrypt, ReadOnlyRun::Off, "plain.txt", "kann Originaldatei nicht öffnen."},
      {"e /o", RunMode::Encrypt, ReadOnlyRun::Off, "plain.txt", "kann Originaldatei nicht öffnen.",
       true},
      {"d", RunMode::Decrypt, ReadOnlyRun::Off, "new.dat", "kann Originaldatei nicht öffnen."},
      {"v", RunMode::Status, ReadOnlyRun::Off, "new.dat", "Kann Datei nicht öffnen."},
      {"--test", RunMode::Decrypt, ReadOnlyRun::Test, "new.dat",
       "kann Originaldatei nicht öffnen."},
  };
  struct Failure {
    const char* Name;
    FsCall Call;  // Any: the file becomes a link before its open
    FsError Error;
    const char* Shown;
    const char* Reported;
  };
  const Failure failures[] = {
      {"not readable", FsCall::Open, FsError::Access, "Keine Berechtigung",
       "Originaldatei \x94"
       "ffnen: keine Berechtigung"},
      {"disk", FsCall::Open, FsError::Io, "Datenträgerfehler",
       "Originaldatei \x94"
       "ffnen: Datentr\x84gerfehler"},
      {"a link now", FsCall::Any, FsError::SymbolicLink, "Ein symbolischer Link",
       "Originaldatei \x94"
       "ffnen: ein symbolischer Link"},
      {"its look once open", FsCall::Stat, FsError::Io, "Datenträgerfehler",
       "Originaldatei nicht mehr lesbar: Datentr\x84gerfehler"},
  };
  for (const Mode& m : modes) {
    for (const Failure& f : failures) {
      // A check's failed look is an I/O error of the check, as its reads are.
      if (m.ReadOnly == ReadOnlyRun::Test && f.Call == FsCall::Stat) continue;
      SCOPED_TRACE(std::string(m.Name) + ", " + f.Name);
      const std::string before = ReadFileBytes(Path(m.File));
      settings.Mode = m.Run;
      settings.WipeSource = m.Wipe;
      settings.ReadOnly = m.ReadOnly;
      fs.Clear();
      if (f.Call == FsCall::Any) {
        fs.RunBeforeNthCall(FsCall::Open, 1, m.File, [&] {
          ASSERT_EQ(rename(Path(m.File).c_str(), Path("kept").c_str()), 0);
          ASSERT_EQ(symlink("kept", Path(m.File).c_str()), 0);
        });
      } else if (m.Wipe && f.Call == FsCall::Open) {
        fs.FailCallsOnPath(f.Call, m.File, f.Error);
      } else {
        fs.FailNthCall(f.Call, 1, m.File, f.Error);
      }
      ReadOnlyRunner runner(fs, ReadOnlyRun::Test, 1);
      ScreenConsole runScreen;
      SetConsole(&runScreen);
      BatchCounts totals;
      const BatchEnd end =
          Run(Arguments({m.File}), &totals, m.ReadOnly == ReadOnlyRun::Off ? nullptr : &runner);
      SetConsole(&*screen);
      if (f.Call == FsCall::Any) {
        ASSERT_EQ(unlink(Path(m.File).c_str()), 0);
        ASSERT_EQ(rename(Path("kept").c_str(), Path(m.File).c_str()), 0);
      }
      EXPECT_EQ(end, BatchEnd::Completed);
      const std::string text = runScreen.Text();
      const std::size_t said = text.find(m.Text);
      ASSERT_NE(said, std::string::npos) << text;
      EXPECT_NE(text.find(std::string(f.Shown) + ".", said), std::string::npos) << text;
      EXPECT_EQ(totals.Succeeded, 0);
      EXPECT_EQ(totals.Processed, 1);
      EXPECT_NE(Report().find(std::string(m.File) + Blanks(12 - static_cast<int>(strlen(m.File))) +
                              " -> FEHLER (" + f.Reported + ")"),
                std::string::npos)
          << Report();
      EXPECT_EQ(ReadFileBytes(Path(m.File)), before);
    }
  }
}

// On a file system that keeps its metadata in order, the deletes of a
// pattern's files reach the disk by one directory sync after the last of
// them, not one per file; on a file system not known to do so, the result
// replaces the source (no exchange), the directory is synced after each
// rename and then the result's own entry, through the result.
TEST_F(BatchRunTest, DirectoryIsSyncedOncePerPattern) {
  ASSERT_TRUE(AllocateWorkBuffers(buffers, 1));
  settings.Ahead = FilesInFlight::Off;  // each file's steps one after another's
  settings.StartConfirm = false;
  settings.Mode = RunMode::Encrypt;
  SetPassword("Geheimnis");
  for (const bool ordered : {true, false}) {
    SCOPED_TRACE(ordered ? "ordered" : "not known to be ordered");
    for (const char* name : {"a.txt", "b.txt", "c.txt"}) WriteFileBytes(Path(name), "Inhalt");
    fs.Clear();
    if (!ordered) {
      fs.FailCallsOnPath(FsCall::OrdersMetadata, "");
      fs.PretendMedium(Medium::Fat);  // the medium not known to keep order
    }
    ScreenConsole runScreen;
    SetConsole(&runScreen);
    EXPECT_EQ(Run(Arguments({"?.txt"})), BatchEnd::Completed);
    SetConsole(&*screen);
    std::vector<FsCall> steps;
    for (const RecordedCall& call : fs.Calls()) {
      if (call.Kind == FsCall::Unlink || call.Kind == FsCall::SyncDirectory ||
          call.Kind == FsCall::Rename || call.Kind == FsCall::Sync)
        steps.push_back(call.Kind);
    }
    const std::vector<FsCall> file =
        ordered ? std::vector{FsCall::Sync, FsCall::Rename, FsCall::Unlink}
                : std::vector{FsCall::Sync, FsCall::Rename, FsCall::SyncDirectory, FsCall::Sync};
    std::vector<FsCall> expected;
    for (int i = 0; i < 3; ++i) expected.insert(expected.end(), file.begin(), file.end());
    expected.push_back(FsCall::SyncDirectory);
    EXPECT_EQ(steps, expected);
  }
}

// Totals past 32 bits are shown whole; the user then declines.
TEST_F(BatchRunTest, TotalSizeBeyondTwoGigabytes) {
  settings.Mode = RunMode::Encrypt;
  SetPassword("Geheimnis");
  for (const char* name : {"big1", "big2"}) {
    const int fd = open(Path(name).c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_EQ(ftruncate(fd, 2500000003), 0);  // sparse: no disk space
    close(fd);
  }
  Arguments args({"big*"});
  EXPECT_EQ(Run(args), BatchEnd::Completed);
  EXPECT_EQ(screen->Row(4), "■ 5.000.000.006 Bytes zusammen.");
  EXPECT_EQ(screen->Row(5), "■ Bearbeitung jetzt beginnen <j/n> ?");
  EXPECT_EQ(screen->Row(9), "■ Velkaris bearbeitete 0 Dateien, davon 0 erfolgreich.");
}

// The key is the password up to its first zero byte: one that begins with
// an extended key gives none, and the frame then ends before the batch.
TEST(KeyFromPassword, NoKeyFromAnExtendedKeyFirst) {
  PasswordText password{6, {0, ';', 'a', 'b', 'c', 'd'}};
  EXPECT_EQ(KeyFromPassword(password), nullptr);
  password.Chars[0] = 'X';
  EXPECT_NE(KeyFromPassword(password), nullptr);
}

TEST(BatchCounterTest, PadsTo25Or12WithATargetDirectory) {
  struct Case {
    int I, Count;
    bool TargetDirGiven;
    const char* Text;
  };
  const Case cases[] = {
      {1, 1, false, "1/1                      "},
      {1, 1, true, "1/1         "},
      {1000, 5000, false, "1.000/5.000              "},
      {1000, 5000, true, "1.000/5.000 "},
      {4999, 5000, true, "4.999/5.000 "},
  };
  for (const Case& c : cases) EXPECT_EQ(BatchCounter(c.I, c.Count, c.TargetDirGiven), c.Text);
}

}  // namespace
