/*
 * Checks how single files are encrypted: EncryptLine runs on files in the file system in memory,
 * and the result is compared with a model of the format that knows nothing of buffers or cycles,
 * or is decrypted again. Further tests look at the screen line, the break flag, the target
 * directory, times and attributes, and the wiping of the source. A table breaks the run at one
 * step after another and names the message, the result and what is left on the disk. Settings,
 * faults and the console are shared, so loops set them again in each round.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>

#include "format/file_header.h"
#include "ops/crypt_file.h"
#include "ops/crypt_fixture.h"
#include "platform/byte_order.h"
#include "platform/process.h"

namespace {

// A code of the system that no kind stands for (EUCLEAN on Linux): the
// line names it as the system does.
const FsError Unnamed = OtherSystemError(117);
// At namespace scope because a row of the failure table keeps only a const char* into it: the
// string has to outlive the table. It is defined after Unnamed, from which it is built.
const std::string UnnamedText = "\n    Originaldatei lesen: " + ErrorName(Unnamed) + ".\n";

class EncryptFileTest : public CryptTest {};

const uint8_t* Bytes(const std::string& s) {
  return reinterpret_cast<const uint8_t*>(s.data());
}

constexpr uint32_t B = 65024;  // one work buffer

TEST_F(EncryptFileTest, CycleScheduleAtItsEdgesInBothFormats) {
  struct Case {
    int buffers;
    uint32_t size;
  };
  // With n buffers a cycle is n * 65024 bytes. The row of 2 * 2 * B + B + 100 gives two whole
  // cycles of two buffers, then one full buffer and 100 bytes, 325220 in sum. The last row gives
  // one cycle and a buffer that lacks a single block.
  const Case cases[] = {
      {1, 0},
      {1, 1},
      {1, 100},
      {2, B},
      {3, 3 * B},
      {3, 3 * B + 1},
      {2, 2 * 2 * B + B + 100},
      {1, 2 * B - 8},
  };
  for (const bool old : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message()
                   << "old " << old << ", n " << c.buffers << ", size " << c.size);
      ASSERT_TRUE((UseBuffers(c.buffers), true));
      Settings().OldFormat = old;
      // The buffer count is the seed of the pattern, so rows with different counts do not share
      // their plaintext.
      const std::string plain = Patterned(c.size, static_cast<uint8_t>(c.buffers));
      const std::string path = PathOf("DATEN.TXT");
      PutFile(path, plain);
      ASSERT_EQ(EncryptLine("DATEN.TXT", Dir(), "1/1"), FileResult::Succeeded);
      const std::string file = FileBytes(path);
      const std::size_t headerSize = old ? OldHeaderSize : CurrentHeaderSize;
      // The body is rounded up to whole blocks of 8: 100 bytes become 104, which makes a file of
      // 127 bytes in the old format and 135 in the current one; 195073 become 195080.
      ASSERT_EQ(file.size(), headerSize + BodyLength(c.size));
      // Written as zeros, although decrypting does not look at these four bytes.
      EXPECT_EQ(Load32(Bytes(file)), 0u);
      EXPECT_EQ(Load32(Bytes(file) + 4), c.size);
      EXPECT_EQ(Load16(Bytes(file) + 12), old ? 0x0500 : 0x0507);
      EXPECT_EQ(file.substr(14, 9), "\x08VELKARIS");
      // Assembled block by block from the chaining words stored at offsets
      // 23 (right half) and 27 (left half): the division into buffers must
      // not show, and the filler bytes are zeros.
      const uint32_t initRight = old ? 0 : Load32(Bytes(file) + 23);
      const uint32_t initLeft = old ? 0 : Load32(Bytes(file) + 27);
      EXPECT_EQ(file, ModelEncrypt(plain, old, initRight, initLeft));
      // Decrypts the result under the same name, so this also shows that the true size in the
      // header cuts the filler off again.
      ASSERT_EQ(DecryptLine("DATEN.TXT", Dir(), "1/1"), FileResult::Succeeded);
      EXPECT_EQ(FileBytes(path), plain);
      EXPECT_FALSE(FileExists(PathOf("VK.TMP")));
    }
  }
}

TEST_F(EncryptFileTest, EveryFileGetsFreshChainingWords) {
  // Same bytes, same length and same key for both files, so a difference from offset 23 on can
  // only come from the chaining words.
  const std::string plain = Patterned(64);
  PutFile(PathOf("A"), plain);
  PutFile(PathOf("B"), plain);
  ASSERT_EQ(EncryptLine("A", Dir(), ""), FileResult::Succeeded);
  ASSERT_EQ(EncryptLine("B", Dir(), ""), FileResult::Succeeded);
  const std::string a = FileBytes(PathOf("A")), b = FileBytes(PathOf("B"));
  EXPECT_NE(a.substr(23), b.substr(23));
  EXPECT_EQ(a.substr(4, 4), b.substr(4, 4));  // same size
}

TEST_F(EncryptFileTest, LineShowsPrefixSizeAndFullBar) {
  PutFile(PathOf("BRIEF.TXT"), Patterned(100000));
  // The counter carries two blanks at its end, which the row read back does not show.
  ASSERT_EQ(EncryptLine("BRIEF.TXT", Dir(), "1/2  "), FileResult::Succeeded);
  EXPECT_EQ(screen->Row(1), "  verschlüssele    BRIEF.TXT  [" + Cells("░", 20) + "]  1/2");
  EXPECT_EQ(screen->WhereX(), 1);  // not scrolling: the next file writes over this line
  EXPECT_EQ(screen->WhereY(), 1);

  Settings().NoScroll = 0;
  // An empty file has no cycle that could move the bar, and yet the bar must end full. The Ä takes
  // two bytes in UTF-8 but one column, so a width counted in bytes would shift the bracket against
  // the line of BRIEF.TXT.
  PutFile(PathOf("ÄPFEL.TXT"), "");
  ASSERT_EQ(EncryptLine("ÄPFEL.TXT", Dir(), "2/2  "), FileResult::Succeeded);
  EXPECT_EQ(screen->Row(1), "  verschlüssele    ÄPFEL.TXT  [" + Cells("░", 20) + "]  2/2");
  EXPECT_EQ(screen->WhereY(), 2);
}

TEST_F(EncryptFileTest, SizeDisplayBeforeTheBarGrows) {
  // A break seen at the first cycle leaves the size display as written.
  PutFile(PathOf("BRIEF.TXT"), Patterned(1234567));
  // The file is larger than one buffer, so there is a whole cycle at which the break is seen. The
  // size display is 20 cells wide, as the bar is; the counter after it stands in the same column
  // in both.
  BreakFlag = 1;
  ASSERT_EQ(EncryptLine("BRIEF.TXT", Dir(), "3/10"), FileResult::Aborted);
  EXPECT_EQ(screen->Row(1), "  verschlüssele    BRIEF.TXT  [    1.234.567 Bytes ]  3/10");
}

TEST_F(EncryptFileTest, BreakIsPolledOnlyAtWholeCycles) {
  // No whole cycle: the break waits for the batch run's own poll.
  PutFile(PathOf("DATEN.TXT"), Patterned(B - 8));
  BreakFlag = 1;
  EXPECT_EQ(EncryptLine("DATEN.TXT", Dir(), ""), FileResult::Succeeded);
  EXPECT_EQ(BreakFlag, 1);
}

TEST_F(EncryptFileTest, FailureTable) {
  // 130148 bytes make a body of 130152: two writes of 65024 and one of 104. The fourth write is
  // then the header's, which is what the write numbers in the table rely on.
  const std::string plain = Patterned(2 * B + 100);
  const std::vector<FailureCase> cases = {
      {"N answered to the confirmation",
       [](const std::string&, ScreenConsole& s) {
         Settings().ConfirmEach = 1;
         s.TypeKeys("n");
       },
       "\nVerschlüssele DATEN.TXT <j/n> ?\n", FileResult::Declined, SourceUntouched},
      {"source already encrypted",
       [](const std::string& dir, ScreenConsole&) {
         PutFile(dir + "DATEN.TXT", ModelEncrypt("Brief", false));
       },
       "DATEN.TXT    Datei ist bereits verschlüsselt.", FileResult::Failed, SourceUntouched},
      {"already encrypted, then the close fails",
       [](const std::string& dir, ScreenConsole&) {
         PutFile(dir + "DATEN.TXT", ModelEncrypt("Brief", true));
         // The first close is that of the source after the test for an existing header. Its
         // failure outranks the refusal: Fatal, not Failed.
         Faults().FailNthCall(FsCall::Close, 1);
       },
       "DATEN.TXT  kann Originaldatei nicht schließen.", FileResult::Fatal, SourceUntouched},
      {"a user's vk.tmp on a medium whose names ignore case is named as theirs",
       [](const std::string& dir, ScreenConsole&) {
         // The file system in memory tells the two spellings apart, so the clash is staged: the
         // lower-case file is there, and creating VK.TMP answers Exists. The message must give the
         // name as it stands in the directory.
         PutFile(dir + "vk.tmp", "eigene Notizen");
         Faults().FailNthCall(FsCall::Open, 1, "VK.TMP", FsError::Exists);
       },
       "DATEN.TXT\n    Die Datei vk.tmp belegt den Namen VK.TMP: bitte umbenennen.",
       FileResult::Failed, SourceUntouched},
      {"VK.TMP cannot be created on a read-only mount: the reason follows",
       [](const std::string&, ScreenConsole&) {
         Faults().FailCallsOnPath(FsCall::Open, "VK.TMP", FsError::ReadOnly);
       },
       "DATEN.TXT  kann Temporärdatei nicht öffnen.\n    Datenträger schreibgeschützt.",
       FileResult::Failed, SourceUntouched},
      // An I/O error names the file, the step and the system's reason,
      // below the DOS text when the two do not fit one row.
      {"a body read fails",
       [](const std::string&, ScreenConsole&) { Faults().FailNthCall(FsCall::Read, 3); },
       "DATEN.TXT  I/O FEHLER AUFGETRETEN.\n    Originaldatei lesen: Datenträgerfehler.\n",
       FileResult::Failed, SourceUntouched},
      {"a body read finds the file gone from the server",
       [](const std::string&, ScreenConsole&) {
         Faults().FailNthCall(FsCall::Read, 3, "", FsError::Stale);
       },
       "\n    Originaldatei lesen: auf dem Server nicht mehr vorhanden.\n", FileResult::Failed,
       SourceUntouched},
      {"a reason without words of its own goes by its name",
       [](const std::string&, ScreenConsole&) {
         // Unlike the kinds with German words of their own, this code must still end up as
         // readable text, taken from ErrorName.
         Faults().FailNthCall(FsCall::Read, 3, "", Unnamed);
       },
       UnnamedText.c_str(), FileResult::Failed, SourceUntouched},
      {"a write fails",
       [](const std::string&, ScreenConsole&) { Faults().FailNthCall(FsCall::Write, 4); },
       "DATEN.TXT  I/O FEHLER AUFGETRETEN.\n    VK.TMP schreiben: Datenträgerfehler.\n",
       FileResult::Failed, SourceUntouched},
      {"a write meets a file system remounted read-only",
       [](const std::string&, ScreenConsole&) {
         // The second buffer of the body, so one write has already gone through and VK.TMP holds a
         // part that must be removed.
         Faults().FailNthCall(FsCall::Write, 2, "", FsError::ReadOnly);
       },
       "\n    VK.TMP schreiben: Datenträger schreibgeschützt.\n", FileResult::Failed,
       SourceUntouched},
      {"the header write fails",
       // After the body's three writes; the header has no write before them.
       [](const std::string&, ScreenConsole&) { Faults().FailNthCall(FsCall::Write, 4); },
       "\n    VK.TMP schreiben: Datenträgerfehler.\n", FileResult::Failed, SourceUntouched},
      {"the date copy fails",
       [](const std::string&, ScreenConsole&) {
         Settings().KeepDateTime = 1;
         Faults().FailNthCall(FsCall::CopyTimes, 1);
       },
       "\n    VK.TMP Rechte/Attribute übertragen: Datenträgerfehler.\n", FileResult::Failed,
       SourceUntouched},
      {"the flush to the disk fails",
       [](const std::string&, ScreenConsole&) { Faults().FailNthCall(FsCall::Sync, 1); },
       "\n    VK.TMP auf die Platte sichern: Datenträgerfehler.\n", FileResult::Failed,
       SourceUntouched},
      {"the flush finds the disk full",
       [](const std::string&, ScreenConsole&) {
         Faults().FailNthCall(FsCall::Sync, 1, "", FsError::NoSpace);
       },
       "\n    VK.TMP auf die Platte sichern: Datenträger voll.\n", FileResult::Failed,
       SourceUntouched},
      {"on a wide console what failed stays on the file's line",
       [](const std::string&, ScreenConsole& s) {
         // In 132 columns the text and the reason fit on one row. The same fault at the usual
         // width, in the row \"a write fails\", puts the reason on an indented row below.
         s.SetWidth(132);
         Faults().FailNthCall(FsCall::Write, 4);
       },
       "DATEN.TXT  I/O FEHLER AUFGETRETEN. VK.TMP schreiben: Datenträgerfehler.\n",
       FileResult::Failed, SourceUntouched},
      // A sync after the names changed stops the file before the source is
      // wiped or deleted; the line says where the source stands.
      {"the directory flush after the exchange fails: the exchange is undone",
       [](const std::string&, ScreenConsole&) {
         // Wiping cannot be taken back, so the exchange must be on the disk before it starts. When
         // that sync fails, the names are swapped back and the source is as it was.
         Settings().WipeSource = 1;
         Faults().FailNthCall(FsCall::SyncDirectory, 1);
       },
       "DATEN.TXT  I/O FEHLER AUFGETRETEN.\n    Verzeichnis auf die Platte sichern: "
       "Datenträgerfehler.\n",
       FileResult::Failed, SourceUntouched},
      {"the directory flush fails, and the exchange cannot be undone",
       [](const std::string&, ScreenConsole&) {
         Settings().WipeSource = 1;
         Faults().FailNthCall(FsCall::SyncDirectory, 1);
         // The second rename is the one that would undo the exchange. The result then keeps the
         // source's name and the unwiped source stays under VK.TMP; the screen tells where, as the
         // user could not find it otherwise.
         Faults().FailNthCall(FsCall::Rename, 2);
       },
       "    Verzeichnis auf die Platte sichern: Datenträgerfehler.\nDie Originaldatei steht in ",
       FileResult::Failed, ResultSourceAside},
      {"metadata not known in order: the result's own entry fails to reach the disk",
       [](const std::string&, ScreenConsole&) {
         Faults().FailCallsOnPath(FsCall::OrdersMetadata, "");
         Faults().PretendMedium(Medium::Fat);  // the medium not known to keep order
         // Counted on DATEN.TXT, so that the earlier flush of the work file under VK.TMP does not
         // use the fault up. Here the exchange is not undone, as the expected text and
         // ResultInPlace show.
         Faults().FailNthCall(FsCall::Sync, 1, "DATEN.TXT");
       },
       "    Ergebnisdatei auf die Platte sichern: Datenträgerfehler.\n"
       "Ergebnis steht, Originaldatei ersetzt.\n",
       FileResult::Failed, ResultInPlace},
      {"metadata not known in order, /o: the replaced source is not wiped after a failed flush",
       [](const std::string&, ScreenConsole&) {
         Settings().WipeSource = 1;
         Faults().FailCallsOnPath(FsCall::OrdersMetadata, "");
         Faults().PretendMedium(Medium::Fat);  // the medium not known to keep order
         // The result stays under the source's name, and the line must say that the old contents
         // were not overwritten: with /o the user would otherwise count on it.
         Faults().FailNthCall(FsCall::SyncDirectory, 1);
       },
       "    Verzeichnis auf die Platte sichern: Datenträgerfehler.\n"
       "Kann Originaldatei nicht überschreiben.\n",
       FileResult::Failed, ResultInPlace},
      {"/t /d: the target directory's flush fails, the source stays",
       [](const std::string& dir, ScreenConsole&) {
         EXPECT_EQ(Memory().MakeDirectories(dir + "aus"), FsError::None);
         Settings().TargetDirGiven = true;
         Settings().TargetDir = dir + "aus/";
         Settings().KeepSources = false;
         // The source would be deleted after this flush, as KeepSources is off. Until the
         // directory entry of the result is known to be on the disk, the source is the only sure
         // copy, so the failure must leave it alone.
         Faults().FailNthCall(FsCall::SyncDirectory, 1, "aus");
       },
       "    Verzeichnis auf die Platte sichern: Datenträgerfehler.\n"
       "Originaldatei bleibt unverändert.\n",
       FileResult::Failed, SourceUntouched},
      {"I/O error, then a close fails",
       [](const std::string&, ScreenConsole&) {
         // Two faults in a row: the read starts the cleanup, and the close breaks it off. What was
         // written so far stays in VK.TMP, hence PartialTempLeft and Fatal.
         Faults().FailNthCall(FsCall::Read, 2);
         Faults().FailNthCall(FsCall::Close, 2);
       },
       "I/O FEHLER AUFGETRETEN.\n    Originaldatei lesen: Datenträgerfehler.\n"
       "Wiederherstelltung missglückt.",
       FileResult::Fatal, PartialTempLeft},
      {"I/O error, then VK.TMP cannot be deleted",
       [](const std::string&, ScreenConsole&) {
         Faults().FailNthCall(FsCall::Read, 2);
         Faults().FailCallsOnPath(FsCall::Unlink, "VK.TMP");
       },

       "I/O FEHLER AUFGETRETEN.\n    Originaldatei lesen: Datenträgerfehler.\n"
       "kann Temporärdatei nicht löschen.\n",
       FileResult::Fatal, PartialTempLeft},
      {"a close after the complete body fails",
       [](const std::string&, ScreenConsole&) { Faults().FailNthCall(FsCall::Close, 1, "VK.TMP"); },
       "DATEN.TXT  Dateien konnten nicht geschlossen werden.", FileResult::Fatal, CompleteTempLeft},
      {"the source may not be replaced (another user's file in a sticky directory)",
       [](const std::string&, ScreenConsole&) {
         // A refusal by permission is told apart from other rename errors: the message speaks of
         // the source that may not be deleted, not of the work file, and VK.TMP is cleared away.
         Faults().FailNthCall(FsCall::Rename, 1, "", FsError::NotPermitted);
       },
       "DATEN.TXT  Kann Originaldatei nicht löschen.\n    Keine Berechtigung.", FileResult::Failed,
       SourceUntouched},
      {"the source may not be replaced, nor VK.TMP removed",
       [](const std::string&, ScreenConsole&) {
         Faults().FailNthCall(FsCall::Rename, 1, "", FsError::NotPermitted);
         Faults().FailCallsOnPath(FsCall::Unlink, "VK.TMP", FsError::Access);
       },
       "DATEN.TXT  Zugriff auf Temporärdatei verweigert.", FileResult::Fatal, CompleteTempLeft},
      {"the attributes find the disk full",
       [](const std::string&, ScreenConsole&) {
         // A full disk is a real failure and stops the file. The next row shows the other side: a
         // target that does not permit or support attributes only loses them, and the file still
         // succeeds.
         Faults().FailNthCall(FsCall::CopyAttributes, 1, "", FsError::NoSpace);
       },
       "Datenträger voll", FileResult::Failed, SourceUntouched},
      {"the target refuses the attributes: the result stands without them",
       [](const std::string&, ScreenConsole&) {
         Faults().FailNthCall(FsCall::CopyAttributes, 1, "", FsError::NotPermitted);
         Faults().FailNthCall(FsCall::CopyPermissions, 1, "", FsError::NotSupported);
       },
       "DATEN.TXT  [", FileResult::Succeeded, ResultInPlace},
      {"the source may not be replaced, and the file system fails (shut down)",
       [](const std::string&, ScreenConsole&) {
         Faults().FailNthCall(FsCall::Rename, 1, "", FsError::NotPermitted);
         // The rename fails as two rows before, but the delete now fails with Io, not Access. That
         // changes the text: the rename's reason is shown first and the failed delete after it.
         // The state on the disk is the same.
         Faults().FailCallsOnPath(FsCall::Unlink, "VK.TMP", FsError::Io);
       },
       "I/O FEHLER AUFGETRETEN.\n    VK.TMP umbenennen: keine Berechtigung.\n"
       "kann Temporärdatei nicht löschen.",
       FileResult::Fatal, CompleteTempLeft},
      {"the exchange fails",
       [](const std::string&, ScreenConsole&) { Faults().FailNthCall(FsCall::Rename, 1); },
       "DATEN.TXT  Kann Temporärdatei nicht umbenennen.", FileResult::Failed, SourceUntouched},
      {"a file system without an exchange or rename(2)",
       [](const std::string&, ScreenConsole&) {
         // Both ways to put the result under the source's name are closed. The operation must give
         // up with the source in place, not delete it first to make room.
         Faults().RefuseRenames(RenameHow::Exchange);
         Faults().RefuseRenames(RenameHow::Replace);
       },
       "DATEN.TXT  Kann Temporärdatei nicht umbenennen.", FileResult::Failed, SourceUntouched},
      {"the wiped source cannot be deleted",
       [](const std::string&, ScreenConsole&) {
         Settings().WipeSource = 1;
         // The disk state ResultWipedAside expects zeros, which random passes would not leave.
         Settings().WipeRandom = 0;
         Faults().FailCallsOnPath(FsCall::Unlink, "VK.TMP");
       },
       "DATEN.TXT  Kann Originaldatei nicht löschen.\n    Datenträgerfehler.", FileResult::Failed,
       ResultWipedAside},
      {"the source, swapped aside, cannot be looked at after a shutdown: the reason follows",
       [](const std::string&, ScreenConsole&) {
         // With /o the exchange is synced before the wipe: the look after
         // that sync, the one after the exchange passed.
         Settings().WipeSource = 1;
         // The source lies under VK.TMP after the exchange. When it cannot be looked at there, it
         // is neither wiped nor deleted: ResultSourceAside expects it with its old contents.
         Faults().RunBeforeNthCall(FsCall::StatAt, 1, "VK.TMP", [] {
           Faults().FailCallsOnPath(FsCall::StatAt, "VK.TMP", FsError::Io);
         });
       },
       "DATEN.TXT  Kann Originaldatei nicht löschen.\n    Datenträgerfehler.", FileResult::Failed,
       ResultSourceAside},
      {"the source cannot be opened for writing",
       [](const std::string&, ScreenConsole&) {
         // Write access is needed for the wipe. A refusal has to leave the source under its own
         // name, whereas a pass that fails later, as in the next row, finds the result already
         // there.
         Settings().WipeSource = 1;
         Faults().FailNthCall(FsCall::Open, 1, "DATEN.TXT", FsError::Access);
       },
       "DATEN.TXT  Kann Originaldatei nicht überschreiben.", FileResult::Failed, SourceUntouched},
      {"a wiping pass fails",
       [](const std::string&, ScreenConsole&) {
         Settings().WipeSource = 1;
         Faults().FailNthCall(FsCall::Write, 1, "DATEN.TXT");
       },
       "DATEN.TXT  Kann Originaldatei nicht überschreiben.", FileResult::Failed, ResultInPlace},
  };
  // Source and plain are the same string here: the complete result is checked by decrypting it and
  // comparing it with what went in.
  RunFailureCases(cases, EncryptLine, plain, plain, true);
}

TEST_F(EncryptFileTest, StatusTestRefusesTwiceUnlessSkipped) {
  const std::string once = ModelEncrypt(Patterned(300), false);
  PutFile(PathOf("DATEN.TXT"), once);
  EXPECT_EQ(EncryptLine("DATEN.TXT", Dir(), ""), FileResult::Failed);
  Settings().SkipStatusCheck = 1;
  // With the test skipped, the encrypted file is treated as ordinary data and gets a second header
  // and a second layer. One decryption must take off exactly one layer and give back the first
  // encrypted file, byte for byte.
  ASSERT_EQ(EncryptLine("DATEN.TXT", Dir(), ""), FileResult::Succeeded);
  std::string inner;
  ASSERT_TRUE(ModelDecrypt(FileBytes(PathOf("DATEN.TXT")), inner));
  EXPECT_EQ(inner, once);
  ASSERT_EQ(DecryptLine("DATEN.TXT", Dir(), ""), FileResult::Succeeded);
  EXPECT_EQ(FileBytes(PathOf("DATEN.TXT")), once);
}

TEST_F(EncryptFileTest, TargetDirectoryKeepsOrReplacesSource) {
  const std::string plain = Patterned(5000);
  ASSERT_EQ(Memory().MakeDirectories(PathOf("aus")), FsError::None);
  Settings().TargetDirGiven = 1;
  Settings().TargetDir = PathOf("aus") + "/";
  Settings().WipeSource = 1;  // never wipes a kept source
  std::string decrypted;
  for (const bool keep : {true, false}) {
    SCOPED_TRACE(keep);
    Settings().KeepSources = keep;
    // Written anew in each round, as the round without keep removes it. The result of the earlier
    // round is taken away as well, since a name in use there would make the operation fail.
    PutFile(PathOf("DATEN.TXT"), plain);
    (void)Memory().Remove(PathOf("aus") + "/DATEN.TXT");
    Faults().ForgetCalls();
    ScreenConsole caseScreen;  // not the line of the earlier case
    SetConsole(&caseScreen);
    const FileResult result = EncryptLine("DATEN.TXT", Dir(), "");
    SetConsole(&*screen);
    ASSERT_EQ(result, FileResult::Succeeded);
    // The work file has to be created in the target directory, not beside the source, so that
    // giving it the final name is a rename within one directory. Exactly one such open is
    // expected.
    const RecordedCall create{FsCall::Open, PathOf("aus") + "/VK.TMP", ""};
    const std::vector<RecordedCall> calls = Faults().Calls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), create), 1);
    Faults().Clear();
    EXPECT_EQ(FileExists(PathOf("DATEN.TXT")), keep);
    if (keep) {
      EXPECT_EQ(FileBytes(PathOf("DATEN.TXT")), plain);
    }
    ASSERT_TRUE(ModelDecrypt(FileBytes(PathOf("aus") + "/DATEN.TXT"), decrypted));
    EXPECT_EQ(decrypted, plain);
    // The line shows the target path cut after four characters, with two dots for the rest; the
    // expected text holds for a scratch directory below /tmp.
    EXPECT_NE(caseScreen.Text().find("DATEN.TXT nach /tmp..  ["), std::string::npos);
  }
}

// Any entry under the final name takes it, and whether one is there is
// asked of the directory, never by opening the name: a link there may lead
// to a FIFO or a device (a serial line raises its control lines at an
// open). A link that leads nowhere takes the name too. Both directions.
TEST_F(EncryptFileTest, TargetNameTakenByAnyEntryIsNeverOpened) {
  const std::string out = PathOf("aus") + "/";
  ASSERT_EQ(Memory().MakeDirectories(out), FsError::None);
  ASSERT_EQ(Memory().MakeFifo(PathOf("fifo")), FsError::None);
  Settings().TargetDirGiven = 1;
  Settings().TargetDir = out;
  const std::string plain = Patterned(300);
  // The first link leads to a FIFO that exists; the second leads to a name that is not made
  // anywhere, so a check that follows links would take the place for free.
  for (const std::string& target : {PathOf("fifo"), PathOf("nirgends")}) {
    for (const bool encrypting : {true, false}) {
      SCOPED_TRACE(target + (encrypting ? ", encrypting" : ", decrypting"));
      const std::string source = encrypting ? plain : ModelEncrypt(plain, false);
      PutFile(PathOf("DATEN.TXT"), source);
      (void)Memory().Remove(out + "DATEN.TXT");
      ASSERT_EQ(Memory().MakeLink(target, out + "DATEN.TXT"), FsError::None);
      Faults().ForgetCalls();
      ScreenConsole caseScreen;
      SetConsole(&caseScreen);
      const FileResult result =
          encrypting ? EncryptLine("DATEN.TXT", Dir(), "") : DecryptLine("DATEN.TXT", Dir(), "");
      SetConsole(&*screen);
      EXPECT_EQ(result, FileResult::Failed);
      EXPECT_NE(caseScreen.Text().find("Datei existiert bereits."), std::string::npos)
          << caseScreen.Text();
      // The prefix covers the whole target directory, not only the final name. VK.TMP may not be
      // opened there either, so the name has to be checked before any work file is made.
      for (const RecordedCall& call : Faults().Calls())
        EXPECT_FALSE(call.Kind == FsCall::Open && call.Path.starts_with(out)) << call.Path;
      EXPECT_EQ(FileBytes(PathOf("DATEN.TXT")), source);
      EXPECT_EQ(Memory().LinkTarget(out + "DATEN.TXT"), target);
      EXPECT_FALSE(FileExists(out + "VK.TMP"));
    }
  }
}

TEST_F(EncryptFileTest, KeepDateTimeAndPermissionsFollowTheSource) {
  const std::string path = PathOf("DATEN.TXT");
  for (const bool keepDate : {true, false}) {
    SCOPED_TRACE(keepDate);
    PutFile(path, Patterned(700));
    // Differs from the 0644 that PutFile gives, so the mode of the result shows that it was copied
    // from the source and is not merely the usual one.
    ASSERT_EQ(Memory().SetMode(path, 0640), FsError::None);
    constexpr int64_t Stamp = 946684800LL * 1000000000;  // 1 January 2000
    ASSERT_EQ(Memory().SetTimes(path, Stamp, Stamp), FsError::None);
    Settings().KeepDateTime = keepDate;
    ASSERT_EQ(EncryptLine("DATEN.TXT", Dir(), ""), FileResult::Succeeded);
    const FileInfo result = Memory().InfoOf(path);
    // The mask removes the bits for the file type and leaves the permissions with setuid, setgid
    // and sticky.
    EXPECT_EQ(result.Mode & 07777, 0640u);
    // Compares two truth values: with keepDate the old time must be there, without it the time
    // must be a different one.
    EXPECT_EQ(result.ModifiedNs == Stamp, keepDate);
  }
}

// On FAT the result is a new file as the DOS version made it: normal,
// with the archive bit set, whatever the source had; /m keeps only the times.
TEST_F(EncryptFileTest, ResultOnFatIsANormalFileWithTheArchiveBit) {
  for (const bool keepDate : {false, true}) {
    SCOPED_TRACE(keepDate);
    Faults().FakeFatAttributes();
    Faults().SetFatAttributesOf(PathOf("DATEN.TXT"), 0);  // backed up: the archive bit cleared
    PutFile(PathOf("DATEN.TXT"), Patterned(300));
    Settings().KeepDateTime = keepDate;
    ASSERT_EQ(EncryptLine("DATEN.TXT", Dir(), ""), FileResult::Succeeded);
    // Asked under VK.TMP although the result now has the source's name: the faked attributes are
    // kept by path, and the result got its own while it was still the work file.
    EXPECT_EQ(Faults().FatAttributesOf(PathOf("VK.TMP")), FatArchive);
    Faults().Clear();
  }
}

TEST_F(EncryptFileTest, AskedFileGoesAheadOnJ) {
  Settings().ConfirmEach = 1;
  // The x is no answer and must be passed over; the J that follows is taken, in upper case too.
  screen->TypeKeys("xJ");
  PutFile(PathOf("DATEN.TXT"), "Lieber Hans");
  ASSERT_EQ(EncryptLine("DATEN.TXT", Dir(), ""), FileResult::Succeeded);
  EXPECT_EQ(screen->Row(2), "Verschlüssele DATEN.TXT <j/n> ?");
  EXPECT_EQ(screen->Row(3), "  verschlüssele    DATEN.TXT  [" + Cells("░", 20) + "]");
}

TEST_F(EncryptFileTest, WipingPassesDrawOverTheBarAndOverwriteBeforeTheDelete) {
  struct Case {
    uint8_t random, passes;
    const char* lastBar;
  };
  // The passes alternate between two characters, so the last bar depends on whether their number
  // is odd or even: one or three passes end in the full block, two in the dark shade, with zeros
  // and with random bytes alike.
  const Case cases[] = {{0, 1, "█"}, {0, 2, "▓"}, {1, 3, "█"}, {1, 2, "▓"}};
  // One full buffer and 300 bytes, so a pass has to go round its loop twice and must also reach
  // the short rest at the end.
  const std::string plain = Patterned(65024 + 300);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "random " << int{c.random} << ", passes " << int{c.passes});
    Settings().WipeSource = 1;
    Settings().WipeRandom = c.random;
    Settings().WipePasses = c.passes;
    PutFile(PathOf("DATEN.TXT"), plain);
    ScreenConsole caseScreen;
    SetConsole(&caseScreen);
    // The source, moved aside under VK.TMP by the exchange, kept to be looked at.
    Faults().FailCallsOnPath(FsCall::Unlink, "VK.TMP");
    EXPECT_EQ(EncryptLine("DATEN.TXT", Dir(), "1/1"), FileResult::Failed);
    Faults().Clear();
    SetConsole(&*screen);
    const std::string wiped = FileBytes(PathOf("VK.TMP"));
    // A pass overwrites in place: a shorter or longer file would mean that bytes of the source
    // were left out or that it was written anew.
    ASSERT_EQ(wiped.size(), plain.size());
    if (c.random) {
      // After random passes the contents cannot be foretold, so only the two wrong outcomes are
      // excluded: the source left as it was and a file of zeros.
      EXPECT_NE(wiped, plain);
      EXPECT_NE(wiped, std::string(plain.size(), '\0'));
    } else {
      EXPECT_EQ(wiped, std::string(plain.size(), '\0'));
    }
    std::string decrypted;
    ASSERT_TRUE(ModelDecrypt(FileBytes(PathOf("DATEN.TXT")), decrypted));
    EXPECT_EQ(decrypted, plain);
    ASSERT_EQ(Memory().Remove(PathOf("VK.TMP")), FsError::None);

    // The same without the fault: the wiping bars stand in the file's bar.
    PutFile(PathOf("DATEN.TXT"), plain);
    ScreenConsole doneScreen;
    SetConsole(&doneScreen);
    EXPECT_EQ(EncryptLine("DATEN.TXT", Dir(), "1/1"), FileResult::Succeeded);
    SetConsole(&*screen);
    EXPECT_EQ(doneScreen.Row(1),
              "  verschlüssele    DATEN.TXT  [" + Cells(c.lastBar, 20) + "]  1/1");
  }
}

TEST_F(EncryptFileTest, SourceOfTwoGigabytesIsRefusedUntouched) {
  const std::string path = PathOf("GROSS.DAT");
  PutFile(path, "");
  // 2^31 bytes, one more than the 2147483647 allowed. No byte is written to reach that length, and
  // the check of the allocated space below shows that the refusal did not change this.
  ASSERT_EQ(Memory().Resize(path, uint64_t{1} << 31), FsError::None);  // sparse: no space used
  EXPECT_EQ(EncryptLine("GROSS.DAT", Dir(), ""), FileResult::Failed);
  // Two columns too long after the name's field: its padding gives way.
  EXPECT_EQ(screen->Text(),
            "  verschlüssele  GROSS.DAT    Datei ist zu groß (höchstens 2.147.483.647 Bytes).\n");
  EXPECT_EQ(Memory().InfoOf(path).Size, uint64_t{1} << 31);
  EXPECT_EQ(Memory().Allocated(path), 0u);
  EXPECT_FALSE(FileExists(PathOf("VK.TMP")));
}

// A screen that appends to a file when the first bar cell is drawn: the
// source grows while its body is being read.
class GrowingScreen : public ScreenConsole {
 public:
  // Hooks into the drawing to change the file in the middle of an encryption, without a second
  // thread: the operation itself calls Write between its reads.
  explicit GrowingScreen(std::string path) : path_(std::move(path)) {}
  void Write(std::string_view text) override {
    if (!grown_ && text.find("░") != std::string_view::npos) {
      // Set before the file is touched and not reset, so the sentence is added once although later
      // bar cells match too.
      grown_ = true;
      PutFile(path_, FileBytes(path_) + "noch ein Satz");
    }
    // The text still goes to the real screen, so the test can read the line afterwards.
    ScreenConsole::Write(text);
  }

 private:
  std::string path_;
  bool grown_ = false;
};

TEST_F(EncryptFileTest, SourceThatChangesLengthIsNotReplaced) {
  // Three cycles of one buffer each: when the first cell is drawn, part of the body is still
  // unread and the growth falls within the operation.
  const std::string plain = Patterned(3 * 65024);
  PutFile(PathOf("DATEN.TXT"), plain);
  GrowingScreen growing(PathOf("DATEN.TXT"));
  SetConsole(&growing);
  EXPECT_EQ(EncryptLine("DATEN.TXT", Dir(), ""), FileResult::Failed);
  SetConsole(&*screen);
  // No system call failed here, so the line has the error text alone, without a step or a reason.
  // The added sentence must survive: replacing the source now would lose it.
  EXPECT_EQ(growing.Row(1), "  verschlüssele    DATEN.TXT  I/O FEHLER AUFGETRETEN.");
  EXPECT_EQ(FileBytes(PathOf("DATEN.TXT")), plain + "noch ein Satz");
  EXPECT_FALSE(FileExists(PathOf("VK.TMP")));
}

}  // namespace
