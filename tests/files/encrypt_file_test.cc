/*
 * Encrypts real files in a test directory through EncryptFile and checks the bytes, the screen
 * line, the result code and what is left on disk. The expected ciphertext comes from ModelEncrypt,
 * fed with the chaining words read back from the file just written, and DecryptFile then has to
 * restore the plain text. The later tests look at the progress line and run a table of failures.
 * Options, the break flag and the injected file errors are state outside the function under test,
 * so each has to be in place before the call it should affect.
 */
#include "files/encrypt_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/byte_order.h"
#include "engine/file_faults.h"
#include "files/crypt_fixture.h"
#include "files/decrypt_file.h"
#include "files/file_header.h"
#include "frame/program.h"
#include "frame/run_settings.h"

namespace {

// Adds nothing to CryptTest; it gives these tests their own suite name, while the directory, the
// screen and the helpers come from the base.
class EncryptFileTest : public CryptTest {};

// The pointer refers to the string's own storage, so it holds only while that string lives
// unchanged.
const uint8_t* Bytes(const std::string& s) {
  return reinterpret_cast<const uint8_t*>(s.data());
}

constexpr uint32_t B = 65024;  // one work buffer

TEST_F(EncryptFileTest, CycleScheduleAtItsEdgesInBothFormats) {
  struct Case {
    int buffers;
    uint32_t size;
  };
  // With n buffers a full cycle takes n * B bytes. The sizes sit on and around that edge: 3 * B
  // fills one cycle of three exactly, 3 * B + 1 leaves a single byte for a second, and 2 * 2 * B +
  // B + 100 with two buffers is two full cycles and a rest of more than one buffer. The last size
  // stops 8 bytes short of two full cycles of one buffer.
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
      ASSERT_TRUE(AllocateWorkBuffers(c.buffers));
      RunSettings.OldFormat = old;
      const std::string plain = Patterned(c.size, static_cast<uint8_t>(c.buffers));
      const std::string path = PathOf("DATEN.TXT");
      WriteFileBytes(path, plain);
      ASSERT_EQ(EncryptFile("DATEN.TXT", Dir(), "1/1"), Succeeded);
      const std::string file = ReadFileBytes(path);
      const std::size_t headerSize = old ? OldHeaderSize : CurrentHeaderSize;
      // The size is asserted, not just expected, because the checks below read at fixed offsets
      // and must not run past the end of a short file.
      ASSERT_EQ(file.size(), headerSize + BodyLength(c.size));
      EXPECT_EQ(Load32(Bytes(file)), 0u);
      EXPECT_EQ(Load32(Bytes(file) + 4), c.size);
      EXPECT_EQ(Load16(Bytes(file) + 12), old ? 0x0500 : 0x0507);
      // A length byte of 8 and eight letters take up offsets 14 to 22. The hex escape ends at V
      // only because V is no hex digit; a name starting with A to F would be swallowed by it.
      EXPECT_EQ(file.substr(14, 9), "\x08VELKARIS");
      // Block by block from the header's own chaining words: the division
      // into buffers must not show, and the filler bytes are zeros.
      const FileHeader header = DecodeHeader(Bytes(file), headerSize);
      // The right chaining word is passed before the left one.
      EXPECT_EQ(file, ModelEncrypt(plain, old, header.InitRight, header.InitLeft));
      // Decryption works on the same path, so the plain text read next can only have come from the
      // encrypted file.
      ASSERT_EQ(DecryptFile("DATEN.TXT", Dir(), "1/1"), Succeeded);
      EXPECT_EQ(ReadFileBytes(path), plain);
      EXPECT_FALSE(PathExists(PathOf("VK.TMP")));
    }
  }
}

TEST_F(EncryptFileTest, EveryFileGetsFreshChainingWords) {
  const std::string plain = Patterned(64);
  WriteFileBytes(PathOf("A"), plain);
  WriteFileBytes(PathOf("B"), plain);
  ASSERT_EQ(EncryptFile("A", Dir(), ""), Succeeded);
  ASSERT_EQ(EncryptFile("B", Dir(), ""), Succeeded);
  const std::string a = ReadFileBytes(PathOf("A")), b = ReadFileBytes(PathOf("B"));
  // Offset 23 is the first byte after the name string. Both inputs are identical, so equal bytes
  // from here on would mean that the chaining words had been reused.
  EXPECT_NE(a.substr(23), b.substr(23));
  EXPECT_EQ(a.substr(4, 4), b.substr(4, 4));  // same size
}

// The count is passed with trailing blanks, while the expected row ends right after it.
TEST_F(EncryptFileTest, LineShowsPrefixSizeAndFullBar) {
  WriteFileBytes(PathOf("BRIEF.TXT"), Patterned(100000));
  ASSERT_EQ(EncryptFile("BRIEF.TXT", Dir(), "1/2  "), Succeeded);
  EXPECT_EQ(screen->Row(1), "  verschlüssele    BRIEF.TXT  [" + Cells("░", 20) + "]  1/2");
  EXPECT_EQ(screen->WhereX(), 1);  // not scrolling: the next file writes over this line
  EXPECT_EQ(screen->WhereY(), 1);

  // With scrolling on, the line starts in row 1 again, over the first file's line, and afterwards
  // the cursor stands in row 2. The umlaut takes two bytes in UTF-8 but one screen cell, so the
  // columns match those of BRIEF.TXT. An empty file still ends with a full bar.
  RunSettings.NoScroll = 0;
  WriteFileBytes(PathOf("ÄPFEL.TXT"), "");
  ASSERT_EQ(EncryptFile("ÄPFEL.TXT", Dir(), "2/2  "), Succeeded);
  EXPECT_EQ(screen->Row(1), "  verschlüssele    ÄPFEL.TXT  [" + Cells("░", 20) + "]  2/2");
  EXPECT_EQ(screen->WhereY(), 2);
}

TEST_F(EncryptFileTest, SizeDisplayBeforeTheBarGrows) {
  // A break seen at the first cycle leaves the size display as written.
  WriteFileBytes(PathOf("BRIEF.TXT"), Patterned(1234567));
  BreakFlag = 1;
  ASSERT_EQ(EncryptFile("BRIEF.TXT", Dir(), "3/10"), Aborted);
  // The size text is as wide as the bar, 20 cells: four blanks, nine for 1.234.567 and seven for
  // the unit with its blanks.
  EXPECT_EQ(screen->Row(1), "  verschlüssele    BRIEF.TXT  [    1.234.567 Bytes ]  3/10");
}

TEST_F(EncryptFileTest, FailureTable) {
  // 2 * B + 100 is 130148 bytes, the number the break case expects on the screen. The ordinals
  // given to FailNthCall also depend on this size and on the order of file calls in EncryptFile:
  // write 4 belongs to the body and write 5 is the header. A change to either means counting
  // again.
  const std::string plain = Patterned(2 * B + 100);
  const std::vector<FailureCase> cases = {
      {"N answered to the confirmation",
       [](const std::string&, ScreenConsole& s) {
         RunSettings.ConfirmEach = 1;
         s.TypeKeys("n");
       },
       "\nVerschlüssele DATEN.TXT <j/n> ?\n", Declined, SourceUntouched},
      {"target directory holds the name",
       [](const std::string& dir, ScreenConsole&) {
         // The target is the source's own directory, so the name is already taken by the source
         // itself.
         RunSettings.TargetDirGiven = 1;
         RunSettings.TargetDir = dir;
       },
       "DATEN.TXT nach /tmp..  Datei existiert bereits.", Failed, SourceUntouched},
      {"source cannot be opened",
       [](const std::string&, ScreenConsole&) { FailCallsOnPath(CallOpen, "DATEN.TXT"); },
       "DATEN.TXT    kann Originaldatei nicht öffnen.", Failed, SourceUntouched},
      {"source already encrypted",
       [](const std::string& dir, ScreenConsole&) {
         WriteFileBytes(dir + "DATEN.TXT", ModelEncrypt("Brief", false));
       },
       "DATEN.TXT    Datei ist bereits verschlüsselt.", Failed, SourceUntouched},
      {"already encrypted, then the close fails",
       [](const std::string& dir, ScreenConsole&) {
         // This one is in the old format and the case before in the current one, so both must be
         // recognised. The failing close turns Failed into Fatal.
         WriteFileBytes(dir + "DATEN.TXT", ModelEncrypt("Brief", true));
         FailNthCall(CallClose, 1);
       },
       "DATEN.TXT  kann Originaldatei nicht schließen.", Fatal, SourceUntouched},
      {"a VK.TMP is there already, and survives",
       [](const std::string& dir, ScreenConsole&) {
         // After some failures below VK.TMP holds the only usable copy of the data, so a later run
         // must not overwrite one it finds.
         WriteFileBytes(dir + "VK.TMP", "die einzige Kopie");
       },
       "DATEN.TXT  kann Temporärdatei nicht öffnen.", Failed, SourceUntouched},
      {"temporary file cannot be created, then the close fails",
       [](const std::string&, ScreenConsole&) {
         // VK.TMP never opens, which leaves the source as the only open file; close 1 is therefore
         // the source's.
         FailCallsOnPath(CallOpen, "VK.TMP");
         FailNthCall(CallClose, 1);
       },
       "kann Temporärdatei nicht öffnen.\nkann Originaldatei nicht schließen.", Fatal,
       SourceUntouched},
      {"break at the first cycle", [](const std::string&, ScreenConsole&) { BreakFlag = 1; },
       "DATEN.TXT  [      130.148 Bytes ]  1/1", Aborted, SourceUntouched},
      {"break, then a close fails",
       [](const std::string&, ScreenConsole&) {
         // Both files are open at the break, so close 2 is the second of the pair. When it fails,
         // the partial VK.TMP stays on disk and the result is Fatal instead of Aborted.
         BreakFlag = 1;
         FailNthCall(CallClose, 2);
       },
       "\n\nDateien konnten nicht geschlossen werden.", Fatal, PartialTempLeft},
      {"break, then VK.TMP cannot be deleted",
       [](const std::string&, ScreenConsole&) {
         BreakFlag = 1;
         FailCallsOnPath(CallDelete, "VK.TMP");
       },
       "\n\nkann Temporärdatei nicht löschen.", Fatal, PartialTempLeft},
      {"a body read fails", [](const std::string&, ScreenConsole&) { FailNthCall(CallRead, 3); },
       "DATEN.TXT  I/O FEHLER AUFGETRETEN.\n", Failed, SourceUntouched},
      {"a write fails", [](const std::string&, ScreenConsole&) { FailNthCall(CallWrite, 4); },
       "DATEN.TXT  I/O FEHLER AUFGETRETEN.\n", Failed, SourceUntouched},
      {"the header write fails",
       [](const std::string&, ScreenConsole&) { FailNthCall(CallWrite, 5); },
       "DATEN.TXT  I/O FEHLER AUFGETRETEN.\n", Failed, SourceUntouched},
      {"the date copy fails",
       [](const std::string&, ScreenConsole&) {
         RunSettings.KeepDateTime = 1;
         FailNthCall(CallCopyDateTime, 1);
       },
       "DATEN.TXT  I/O FEHLER AUFGETRETEN.\n", Failed, SourceUntouched},
      {"the flush to the disk fails",
       [](const std::string&, ScreenConsole&) { FailNthCall(CallSync, 1); },
       "DATEN.TXT  I/O FEHLER AUFGETRETEN.\n", Failed, SourceUntouched},
      {"the directory flush fails",
       [](const std::string&, ScreenConsole&) { FailNthCall(CallSyncDirectory, 1); },
       "DATEN.TXT  I/O FEHLER AUFGETRETEN.\n", Failed, SourceUntouched},
      {"I/O error, then a close fails",
       [](const std::string&, ScreenConsole&) {
         // Read 2 causes the I/O error and close 2 then breaks the cleanup, so the message changes
         // from a plain error to a failed recovery.
         FailNthCall(CallRead, 2);
         FailNthCall(CallClose, 2);
       },
       "I/O FEHLER AUFGETRETEN.\nWiederherstelltung missglückt.", Fatal, PartialTempLeft},
      {"I/O error, then VK.TMP cannot be deleted",
       [](const std::string&, ScreenConsole&) {
         FailNthCall(CallRead, 2);
         FailCallsOnPath(CallDelete, "VK.TMP");
       },

       // Not scrolling, the line end returns to the file's line, and the
       // message is written over it.
       "kann Temporärdatei nicht löschen. FEHLER AUFGETRETEN.\n", Fatal, PartialTempLeft},
      {"a close after the complete body fails",
       [](const std::string&, ScreenConsole&) { FailNthCall(CallClose, 2); },
       "DATEN.TXT  Dateien konnten nicht geschlossen werden.", Fatal, CompleteTempLeft},
      {"source cannot be deleted",
       [](const std::string&, ScreenConsole&) { FailCallsOnPath(CallDelete, "DATEN.TXT"); },
       "DATEN.TXT  Kann Originaldatei nicht löschen.", Failed, SourceUntouched},
      {"source cannot be deleted, nor VK.TMP",
       [](const std::string&, ScreenConsole&) { FailCallsOnPath(CallDelete, ""); },
       "DATEN.TXT  Zugriff auf Temporärdatei verweigert.", Fatal, CompleteTempLeft},
      {"wiped source cannot be deleted",
       [](const std::string&, ScreenConsole&) {
         // Once the source is wiped, VK.TMP is the only copy left. It is kept and its place is
         // reported, whereas an unwiped source that cannot be deleted has VK.TMP removed and gives
         // just Failed.
         RunSettings.WipeSource = 1;
         RunSettings.WipeRandom = 0;
         FailCallsOnPath(CallDelete, "DATEN.TXT");
       },
       "DATEN.TXT  Kann Originaldatei nicht löschen.\nDie verschlüsselten Daten stehen in ", Fatal,
       WipedSourceTempLeft},
      {"source cannot be opened for wiping",
       [](const std::string&, ScreenConsole&) {
         RunSettings.WipeSource = 1;
         RunSettings.WipeRandom = 0;
         // Opens 1 and 2 are the source and VK.TMP; the third opens the source again for wiping.
         FailNthCall(CallOpen, 3);
       },
       "DATEN.TXT  Kann Originaldatei nicht überschreiben.\nDie verschlüsselten Daten stehen in ",
       Fatal, CompleteTempLeft},
      {"VK.TMP cannot be renamed",
       [](const std::string&, ScreenConsole&) { FailNthCall(CallRename, 1); },
       "DATEN.TXT  Kann Temporärdatei nicht umbenennen.\nBitte versuchen Sie ihre Originaldatei "
       "mittels UNDELETE wiederherzustellen.\nDie verschlüsselten Daten stehen in ",
       Fatal, SourceGoneTempLeft},
  };
  RunFailureCases(cases, EncryptFile, plain, plain, true);
}

}  // namespace
