/*
 * Checks how single encrypted files are decrypted. Model-made files go into the file system in
 * memory, DecryptLine runs on them, and the bytes on the disk, the screen and a leftover VK.TMP
 * are compared with what must follow. Good files, padding, short files and a target directory have
 * tests of their own; refusals and system errors stand in one table, whose rows arrange a fault
 * and name the expected state of the disk. Settings, faults, the cipher's key and the console are
 * shared state, so a test sets them before the call and makes its file before it changes the key.
 */
#include <gtest/gtest.h>

#include <cerrno>

#include "format/file_header.h"
#include "ops/crypt_file.h"
#include "ops/crypt_fixture.h"
#include "platform/byte_order.h"
#include "platform/process.h"

namespace {

class DecryptFileTest : public CryptTest {};

// A whole number of 8-byte cipher blocks (8128), so a full buffer splits no block. A size that is
// a multiple of B ends exactly on a buffer's edge, and one byte more needs a further block.
constexpr uint32_t B = 65024;  // one work buffer

// Takes the file by value and returns the changed copy, so the caller's string stays as it was.
// The version fills offsets 12 and 13, directly before the signature at 14; the string must hold
// at least 14 bytes.
std::string WithVersion(std::string file, uint16_t version) {
  Store16(reinterpret_cast<uint8_t*>(file.data()) + 12, version);
  return file;
}

// Changes only the size claimed at offsets 4 to 7, while the body keeps its length: this is how a
// header comes to disagree with its file. Needs at least 8 bytes.
std::string WithSize(std::string file, uint32_t size) {
  Store32(reinterpret_cast<uint8_t*>(file.data()) + 4, size);
  return file;
}

// Files of the format written by other means decrypt to the exact bytes.
TEST_F(DecryptFileTest, ReadsEveryFileOfTheFormat) {
  struct Case {
    const char* what;
    int buffers;
    uint32_t size;
    bool old;
    uint16_t version;
    std::string extra;  // bytes after the body
  };
  // With n buffers a cycle holds n * 65024 bytes, so three buffers make 195072. The sizes cover an
  // empty body, part of a cycle, exactly one cycle, and one cycle with a last block for a single
  // byte. The versions stand on both sides of the change of format: up to 0x0504 a file is read as
  // old, from 0x0505 on as chained.
  const Case cases[] = {
      {"empty", 1, 0, false, 0x0507, ""},
      {"one byte", 1, 1, false, 0x0507, ""},
      {"100 bytes, old format", 1, 100, true, 0x0500, ""},
      {"one buffer with two", 2, B, false, 0x0507, ""},
      {"whole cycles", 3, 3 * B, true, 0x0500, ""},
      {"a cycle and one byte", 3, 3 * B + 1, false, 0x0507, ""},
      {"version 0x0504 is the old format", 1, 200, true, 0x0504, ""},
      {"version 0x0000 is the old format", 1, 200, true, 0x0000, ""},
      {"version 0x0505 chains", 1, 200, false, 0x0505, ""},
      {"version 0x0506 chains", 1, 200, false, 0x0506, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // UseBuffers returns nothing; the comma operator supplies the value that the assertion needs.
    ASSERT_TRUE((UseBuffers(c.buffers), true));
    const std::string plain = Patterned(c.size, 7);
    // The chaining words differ from the model's defaults, so a current-format file decrypts only
    // if they are taken from its header. The model writes its own version first, and the row's
    // then goes over it.
    std::string file = WithVersion(ModelEncrypt(plain, c.old, 0xCAFEF00D, 0x5EED1234), c.version);
    file[0] = '\x55';  // the reserved bytes are never read
    PutFile(PathOf("DATEN.TXT"), file + c.extra);
    ASSERT_EQ(DecryptLine("DATEN.TXT", Dir(), "1/1"), FileResult::Succeeded);
    EXPECT_EQ(FileBytes(PathOf("DATEN.TXT")), plain);
    EXPECT_FALSE(FileExists(PathOf("VK.TMP")));
  }
}

// Padding that a transfer or a DOS copy added after the body is left out
// in place, with a note; any other bytes there still need /d, and a read
// of them that fails is the I/O error it is.
TEST_F(DecryptFileTest, TransferPaddingIsLeftOut) {
  struct Case {
    const char* what;
    std::string extra;
    FileResult result;
    const char* screenText;
    int failedRead = 0;  // 3: the read of the bytes after the body
  };
  // What passes is a run of one single value, 0x1A or zero, of at most 1023 bytes. 1023 zeros are
  // left out, 1024 bytes of 0x1A are refused, and so are ten 0x1A followed by one zero, since the
  // two values do not mix.
  const Case cases[] = {
      {"XMODEM's 0x1A", std::string(127, '\x1A'), FileResult::Succeeded,
       "  127 Füllzeichen (1Ah) nach den Daten weggelassen."},
      {"1K-XMODEM's zero bytes", std::string(1023, '\0'), FileResult::Succeeded,
       "  1.023 Nullbytes nach den Daten weggelassen."},
      {"one 0x1A", "\x1A", FileResult::Succeeded,
       "  1 Füllzeichen (1Ah) nach den Daten weggelassen."},
      {"1024 bytes are too many", std::string(1024, '\x1A'), FileResult::Failed,
       "  1.024 Bytes nach den Daten - Datei bleibt."},
      {"0x1A and zero bytes mixed", std::string(10, '\x1A') + '\0', FileResult::Failed,
       "  11 Bytes nach den Daten - Datei bleibt."},
      {"padding, then text", std::string(5, '\x1A') + "x", FileResult::Failed,
       "  6 Bytes nach den Daten - Datei bleibt.\n"
       "    Mit /d entschlüsseln, z. B. vk d /dZIEL DATEI.\n"},
      {"the read of the padding fails", std::string(127, '\x1A'), FileResult::Failed,
       "I/O FEHLER AUFGETRETEN.\n    Originaldatei lesen: Datenträgerfehler.", 3},
  };
  // 1000 bytes are exactly 125 blocks, so the body has no filler of its own: it ends at offset 31
  // + 1000 = 1031, and what follows there is the row's extra.
  const std::string plain = Patterned(1000);
  const std::string encrypted = ModelEncrypt(plain, false);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScreenConsole caseScreen;
    SetConsole(&caseScreen);
    PutFile(PathOf("DATEN.TXT"), encrypted + c.extra);
    Faults().Clear();
    // Two reads fetch the header and the third looks at the bytes after the body, before the body
    // itself is read. Its failure has to show as an I/O error; a failed body read without /c ends
    // in the checksum message instead (see the failure table).
    if (c.failedRead != 0) Faults().FailNthCall(FsCall::Read, c.failedRead, "DATEN.TXT");
    const FileResult result = DecryptLine("DATEN.TXT", Dir(), "1/1");
    // caseScreen lives for one round only, so the console goes back to the fixture's screen before
    // it is destroyed.
    SetConsole(&*screen);
    EXPECT_EQ(result, c.result);
    // A refused file must still carry its extra bytes: cutting them off without decrypting would
    // count as damage.
    EXPECT_EQ(FileBytes(PathOf("DATEN.TXT")),
              c.result == FileResult::Succeeded ? plain : encrypted + c.extra);
    EXPECT_NE(caseScreen.Text().find(c.screenText), std::string::npos) << caseScreen.Text();
    EXPECT_FALSE(FileExists(PathOf("VK.TMP")));
  }
}

TEST_F(DecryptFileTest, LineShowsMediumShadeBar) {
  // One full buffer and a rest of 4976 bytes: the bar must reach its 20 cells although the size is
  // no multiple of a cycle.
  PutFile(PathOf("BRIEF.TXT"), ModelEncrypt(Patterned(70000), false));
  ASSERT_EQ(DecryptLine("BRIEF.TXT", Dir(), "1/1"), FileResult::Succeeded);
  EXPECT_EQ(screen->Row(1), "  entschlüssele    BRIEF.TXT  [" + Cells("▒", 20) + "]  1/1");
}

TEST_F(DecryptFileTest, IgnoringChecksumsReplacesWithWhatTheWrongKeyGives) {
  const std::string plain = Patterned(1000);
  PutFile(PathOf("DATEN.TXT"), ModelEncrypt(plain, false));
  // Only now, after the file was made: the model enciphers with whatever key the cipher holds at
  // that moment.
  KeyWith("Falsch");
  Settings().IgnoreChecksums = 1;
  ASSERT_EQ(DecryptLine("DATEN.TXT", Dir(), ""), FileResult::Succeeded);
  const std::string garbled = FileBytes(PathOf("DATEN.TXT"));
  // The length comes from the header, which the key does not touch, so even a wrong password gives
  // a file of the right size.
  EXPECT_EQ(garbled.size(), plain.size());
  EXPECT_NE(garbled, plain);
}

// A file cut short, with /c into a target directory whose source stays:
// every whole block that is there is decrypted under the source's name
// there, and the file still fails. Anywhere else it is refused, untouched.
TEST_F(DecryptFileTest, CutShortGivesItsWholeBlocksOnlyWithChecksOffIntoATarget) {
  const std::string plain = Patterned(3000);
  for (const bool old : {false, true}) {
    const std::string encrypted = ModelEncrypt(plain, old);
    const std::string cut = encrypted.substr(0, encrypted.size() - 805);  // 100 blocks and 5 bytes
    const std::size_t header = old ? 23 : 31;
    // The 3000 bytes are 375 blocks. Without the last 805 bytes 2195 remain, which are 274 blocks
    // and 3 bytes; a part of a block cannot be deciphered, so 274 * 8 = 2192 bytes come out.
    // Taking off the header first makes the result the same for both formats.
    const std::size_t whole = (cut.size() - header) / 8 * 8;
    // Runs once for each format, so it must also answer None when the directory is already there.
    ASSERT_EQ(Memory().MakeDirectories(PathOf("klar")), FsError::None);
    const std::string target = PathOf("klar") + "/DATEN.TXT";
    struct Case {
      bool ignore, toTarget, keep;
    };
    // One row with the three conditions met, then three rows that each drop a single one. Every
    // condition is thus shown to be needed by itself; without a kept source, for example, the
    // partial result would replace the only copy of the rest.
    for (const Case& c : {Case{true, true, true}, Case{false, true, true}, Case{true, false, true},
                          Case{true, true, false}}) {
      SCOPED_TRACE(testing::Message() << "old " << old << ", /c " << c.ignore << ", /d "
                                      << c.toTarget << ", keep " << c.keep);
      const bool partial = c.ignore && c.toTarget && c.keep;
      Settings().IgnoreChecksums = c.ignore;
      Settings().TargetDirGiven = c.toTarget;
      Settings().TargetDir = c.toTarget ? PathOf("klar") + "/" : "";
      Settings().KeepSources = c.keep;
      PutFile(PathOf("DATEN.TXT"), cut);
      (void)Memory().Remove(target);
      ScreenConsole caseScreen;
      SetConsole(&caseScreen);
      const FileResult result = DecryptLine("DATEN.TXT", Dir(), "1/1");
      const std::string failed = LastFailure();
      SetConsole(&*screen);
      EXPECT_EQ(result, FileResult::Failed);
      EXPECT_EQ(FileBytes(PathOf("DATEN.TXT")), cut);
      EXPECT_FALSE(FileExists(PathOf("VK.TMP")));
      EXPECT_FALSE(FileExists(PathOf("klar/VK.TMP")));
      EXPECT_EQ(FileExists(target), partial);
      if (partial) {
        EXPECT_EQ(FileBytes(target), plain.substr(0, whole));
        EXPECT_NE(caseScreen.Text().find("unvollständig: 805 Bytes fehlen - Teil entschlüsselt."),
                  std::string::npos)
            << caseScreen.Text();
        EXPECT_EQ(whole, 2192u);
        EXPECT_EQ(failed, "unvollständig: 805 Bytes fehlen, 2.192 Bytes entschlüsselt");
      } else {
        EXPECT_NE(caseScreen.Text().find("unvollständig: 805 Bytes fehlen."), std::string::npos)
            << caseScreen.Text();
      }
    }
  }
}

TEST_F(DecryptFileTest, TargetDirectoryKeepsOrReplacesTheEncryptedFile) {
  const std::string plain = Patterned(3000);
  const std::string encrypted = ModelEncrypt(plain, true);
  ASSERT_EQ(Memory().MakeDirectories(PathOf("klar")), FsError::None);
  const std::string target = PathOf("klar") + "/DATEN.TXT";
  Settings().TargetDirGiven = 1;
  Settings().TargetDir = PathOf("klar") + "/";
  // Set in both rounds, so the round that keeps the source also proves that wiping does not reach
  // a kept file.
  Settings().WipeSource = 1;
  Settings().KeepDateTime = 1;
  for (const bool keep : {true, false}) {
    SCOPED_TRACE(keep);
    Settings().KeepSources = keep;
    // Put back in each round, because the one without keep deletes it. The target of the earlier
    // round is removed too, since a name already taken there makes the operation fail.
    PutFile(PathOf("DATEN.TXT"), encrypted);
    // Seconds since 1970 turned into nanoseconds; the LL makes the product, about 1.26e18, a
    // 64-bit one.
    constexpr int64_t Stamp = 1262304000LL * 1000000000;  // 1 January 2010
    ASSERT_EQ(Memory().SetTimes(PathOf("DATEN.TXT"), Stamp, Stamp), FsError::None);
    (void)Memory().Remove(target);
    ASSERT_EQ(DecryptLine("DATEN.TXT", Dir(), ""), FileResult::Succeeded);
    EXPECT_EQ(FileBytes(target), plain);
    EXPECT_EQ(FileExists(PathOf("DATEN.TXT")), keep);
    if (keep) {
      EXPECT_EQ(FileBytes(PathOf("DATEN.TXT")), encrypted);
    }
    EXPECT_EQ(Memory().InfoOf(target).ModifiedNs, Stamp);
  }
}

TEST_F(DecryptFileTest, SizeClaimBeyondTheFileWritesNothing) {
  // The claim stays below 2^31, so it is not refused as damage and reaches the comparison with the
  // real length. The body there has only 504 bytes; the refusal has to come before any of it is
  // read or VK.TMP is written.
  PutFile(PathOf("DATEN.TXT"), WithSize(ModelEncrypt(Patterned(500), false), 0x7FFFFFF0u));
  Faults().ForgetCalls();
  EXPECT_EQ(DecryptLine("DATEN.TXT", Dir(), ""), FileResult::Failed);
  int reads = 0, writes = 0;
  for (const RecordedCall& call : Faults().Calls()) {
    reads += call.Kind == FsCall::Read;
    writes += call.Kind == FsCall::Write;
  }
  EXPECT_EQ(reads, 2);  // the header's 23 bytes, then all 31
  EXPECT_EQ(writes, 0);
}

TEST_F(DecryptFileTest, FailureTable) {
  // 130148 bytes, which round up to a body of 130152: two full buffers and 104 bytes, so the body
  // takes more than one cycle and a fault can strike in the middle of it.
  const std::string plain = Patterned(2 * B + 100);
  // The arrange functions capture nothing, because FailureCase holds plain function pointers; they
  // work through Settings(), Faults() and the file system in memory. The source is already there
  // when they run, so they may alter or replace it, and SourceUntouched then means the file as
  // they left it.
  const std::vector<FailureCase> cases = {
      {"N answered to the confirmation",
       [](const std::string&, ScreenConsole& s) {
         Settings().ConfirmEach = 1;
         s.TypeKeys("N");
       },
       "\nEntschlüssele DATEN.TXT <j/n> ?\n", FileResult::Declined, SourceUntouched},
      {"source is plain text",
       [](const std::string& dir, ScreenConsole&) {
         PutFile(dir + "DATEN.TXT", "Lieber Hans, anbei der Brief.");
       },
       "DATEN.TXT    Datei nicht verschlüsselt.", FileResult::Failed, SourceUntouched},
      {"22 bytes ending in most of the signature",
       [](const std::string& dir, ScreenConsole&) {
         // 14 + 8 = 22 bytes, one short of the smallest header. The length byte and seven of the
         // eight letters are there, so the test for the signature must not accept a partial match.
         PutFile(dir + "DATEN.TXT", std::string(14, '\0') + "\x08VELKARI");
       },
       "DATEN.TXT    Datei nicht verschlüsselt.", FileResult::Failed, SourceUntouched},
      {"plain source, then the close fails",
       [](const std::string& dir, ScreenConsole&) {
         PutFile(dir + "DATEN.TXT", "kurz");
         Faults().FailNthCall(FsCall::Close, 1);
       },
       "Datei nicht verschlüsselt.\nkann Originaldatei nicht schließen.", FileResult::Fatal,
       SourceUntouched},
      {"wrong password", [](const std::string&, ScreenConsole&) { KeyWith("Falsch"); },
       "DATEN.TXT  PRÜFSUMMENFEHLER - falsches Passwort ?", FileResult::Failed, SourceUntouched},
      {"chaining words damaged",
       [](const std::string& dir, ScreenConsole&) {
         std::string file = FileBytes(dir + "DATEN.TXT");
         // Offset 25 lies in the right half of the chaining words (23 to 26). The damage cannot be
         // told from a wrong password, hence the same message.
         file[25] ^= 0x10;
         PutFile(dir + "DATEN.TXT", file);
       },
       "DATEN.TXT  PRÜFSUMMENFEHLER - falsches Passwort ?", FileResult::Failed, SourceUntouched},
      {"body cut short by one byte",
       [](const std::string& dir, ScreenConsole&) {
         ASSERT_EQ(Memory().Resize(dir + "DATEN.TXT", 31 + 2 * B + 104 - 1), FsError::None);
       },
       "DATEN.TXT  unvollständig: 1 Bytes fehlen.", FileResult::Failed, SourceUntouched},
      {"a body read fails: the checksum message wins",
       [](const std::string&, ScreenConsole&) { Faults().FailNthCall(FsCall::Read, 3); },
       "DATEN.TXT  PRÜFSUMMENFEHLER - falsches Passwort ?", FileResult::Failed, SourceUntouched},
      {"a write fails",
       [](const std::string&, ScreenConsole&) { Faults().FailNthCall(FsCall::Write, 2); },
       "DATEN.TXT  I/O FEHLER AUFGETRETEN.\n    VK.TMP schreiben: Datenträgerfehler.",
       FileResult::Failed, SourceUntouched},
      {"the date copy fails",
       [](const std::string&, ScreenConsole&) {
         Settings().KeepDateTime = 1;
         Faults().FailNthCall(FsCall::CopyTimes, 1);
       },
       "\n    VK.TMP Rechte/Attribute übertragen: Datenträgerfehler.", FileResult::Failed,
       SourceUntouched},
      {"the flush to the disk fails",
       [](const std::string&, ScreenConsole&) { Faults().FailNthCall(FsCall::Sync, 1); },
       "\n    VK.TMP auf die Platte sichern: Datenträgerfehler.", FileResult::Failed,
       SourceUntouched},
      {"a body read fails under /c, where no checksum speaks first",
       [](const std::string&, ScreenConsole&) {
         Settings().IgnoreChecksums = 1;
         Faults().FailNthCall(FsCall::Read, 3, "", FsError::Stale);
       },
       "\n    Originaldatei lesen: auf dem Server nicht mehr vorhanden.", FileResult::Failed,
       SourceUntouched},
      {"a size of 2^31 - 1 claimed by a short file",
       [](const std::string& dir, ScreenConsole&) {
         // The claim needs a body of 2147483648 bytes once rounded up to whole blocks; 130152 are
         // there, so 2147353496 are missing. The sum exceeds a signed 32-bit number and must be
         // computed in a wider or unsigned type.
         PutFile(dir + "DATEN.TXT", WithSize(FileBytes(dir + "DATEN.TXT"), 0x7FFFFFFFu));
       },
       "unvollständig: 2.147.353.496 Bytes fehlen.", FileResult::Failed, SourceUntouched},
      {"a size of 2^31 in the header is damage",
       [](const std::string& dir, ScreenConsole&) {
         // One more than the largest size the format allows, so the header itself counts as
         // damaged and no missing bytes are reckoned.
         PutFile(dir + "DATEN.TXT", WithSize(FileBytes(dir + "DATEN.TXT"), 0x80000000u));
       },
       "DATEN.TXT  I/O FEHLER AUFGETRETEN. Originaldatei beschädigt.", FileResult::Failed,
       SourceUntouched},
      {"rejected, then a close fails",
       [](const std::string&, ScreenConsole&) {
         // The failed write leads to the cleanup, and the failed close stops that cleanup. VK.TMP
         // therefore stays, and the result rises from Failed to Fatal.
         Faults().FailNthCall(FsCall::Write, 1);
         Faults().FailNthCall(FsCall::Close, 2);
       },
       "I/O FEHLER AUFGETRETEN.\n    VK.TMP schreiben: Datenträgerfehler.\nrestoring files failed.",
       FileResult::Fatal, PartialTempLeft},
      {"rejected, then VK.TMP cannot be deleted",
       [](const std::string&, ScreenConsole&) {
         KeyWith("Falsch");
         Faults().FailCallsOnPath(FsCall::Unlink, "VK.TMP");
       },
       "PRÜFSUMMENFEHLER - falsches Passwort ?\nkann Temporärdatei nicht löschen.",
       FileResult::Fatal, PartialTempLeft},
      {"a close after the complete body fails",
       [](const std::string&, ScreenConsole&) { Faults().FailNthCall(FsCall::Close, 1, "VK.TMP"); },
       "\nDateien konnten nicht geschlossen werden.", FileResult::Fatal, CompleteTempLeft},
      {"the source may not be replaced (another user's file in a sticky directory)",
       [](const std::string&, ScreenConsole&) {
         Faults().FailNthCall(FsCall::Rename, 1, "", FsError::NotPermitted);
       },
       "\nKann verschlüsselte Datei nicht löschen.!", FileResult::Failed, SourceUntouched},
      {"the source may not be replaced, nor VK.TMP removed",
       [](const std::string&, ScreenConsole&) {
         // With the rename refused, VK.TMP should go; as it cannot, the complete plaintext stays
         // beside the source. That leftover makes the result Fatal, while the row above, which
         // gets rid of it, only fails.
         Faults().FailNthCall(FsCall::Rename, 1, "", FsError::NotPermitted);
         Faults().FailCallsOnPath(FsCall::Unlink, "VK.TMP", FsError::Access);
       },
       "\nZugriff auf Temporärdatei verweigert.", FileResult::Fatal, CompleteTempLeft},
      {"the exchange fails",
       [](const std::string&, ScreenConsole&) { Faults().FailNthCall(FsCall::Rename, 1); },
       "\nKann Temporärdatei nicht umbenennen.", FileResult::Failed, SourceUntouched},
      {"a file system without an exchange or rename(2)",
       [](const std::string&, ScreenConsole&) {
         Faults().RefuseRenames(RenameHow::Exchange);
         Faults().RefuseRenames(RenameHow::Replace);
       },
       "\nKann Temporärdatei nicht umbenennen.", FileResult::Failed, SourceUntouched},
      {"the wiped source cannot be deleted",
       [](const std::string&, ScreenConsole&) {
         Settings().WipeSource = 1;
         // Zeros instead of random bytes, because ResultWipedAside compares the file left under
         // VK.TMP with zeros.
         Settings().WipeRandom = 0;
         Faults().FailCallsOnPath(FsCall::Unlink, "VK.TMP");
       },
       "\nKann verschlüsselte Datei nicht löschen.!", FileResult::Failed, ResultWipedAside},
      {"the source cannot be opened for writing",
       [](const std::string&, ScreenConsole&) {
         Settings().WipeSource = 1;
         // The refusal must come while the source can still be kept as it was. In the next row the
         // result has already taken the name when the pass fails, so there the result stays.
         Faults().FailNthCall(FsCall::Open, 1, "DATEN.TXT", FsError::Access);
       },
       "DATEN.TXT  Kann verschlüsselte Datei nicht überschreiben.", FileResult::Failed,
       SourceUntouched},
      {"a wiping pass fails",
       [](const std::string&, ScreenConsole&) {
         Settings().WipeSource = 1;
         Faults().FailNthCall(FsCall::Write, 1, "DATEN.TXT");
       },
       "\nKann verschlüsselte Datei nicht überschreiben.", FileResult::Failed, ResultInPlace},
  };
  // The source is a model file and plain is compared with the result directly, as the last
  // argument says that the operation decrypts.
  RunFailureCases(cases, DecryptLine, ModelEncrypt(plain, false), plain, false);
}

}  // namespace
