// What another program does to the source's name and contents while a file
// is being replaced, made deterministic by actions at the k-th call of the
// seam; and the sources that must never be replaced at all.
#include <errno.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "ops/crypt_disk_fixture.h"
#include "ops/crypt_file.h"

namespace {

class ReplaceRaceTest : public DiskCryptTest {};

constexpr std::size_t B = 65024;  // one work buffer

// Puts a freshly written file under path by a rename, as an editor saves.
void SaveOver(const std::string& path, const std::string& bytes) {
  const std::string saved = path + ".neu";
  WriteFileBytes(saved, bytes);
  ASSERT_EQ(rename(saved.c_str(), path.c_str()), 0);
}

bool DecryptsTo(const std::string& file, const std::string& plain) {
  std::string decrypted;
  return ModelDecrypt(file, decrypted) && decrypted == plain;
}

TEST_F(ReplaceRaceTest, ChangesMadeMeanwhileAreKept) {
  const std::string plain = Patterned(3 * B + 5);
  const std::string source = PathOf("DATEN.TXT"), other = PathOf("ANDERER"), out = PathOf("aus");
  const std::string theirs = "gerade gespeichert";
  struct Case {
    const char* situation;
    bool toTarget;  // /d out /t
    FsCall kind;    // the action runs before the nth call of kind on DATEN.TXT
    int nth;
    std::function<void()> action;
    FileResult result;
    bool resultStands;  // the complete result is under its final name
    bool theirsStands;  // DATEN.TXT holds their file
  };
  const Case cases[] = {
      {"a file saved under the name during the wipe", false, FsCall::Sync, 1,
       [&] { SaveOver(source, theirs); }, FileResult::Succeeded, false, true},
      {"a file saved under the name during the wipe, with /t", true, FsCall::Sync, 1,
       [&] { SaveOver(source, theirs); }, FileResult::Succeeded, true, true},
      {"a file saved under the name just before the exchange", false, FsCall::Rename, 1,
       [&] { SaveOver(source, theirs); }, FileResult::Failed, false, true},
      {"a second name added while the source is read", false, FsCall::Read, 2,
       [&] { ASSERT_EQ(link(source.c_str(), other.c_str()), 0); }, FileResult::Failed, false,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.situation);
    std::filesystem::remove_all(out);
    std::filesystem::create_directory(out);
    std::remove(other.c_str());
    WriteFileBytes(source, plain);
    Settings().WipeSource = 1;
    Settings().WipePasses = 3;
    Settings().TargetDirGiven = c.toTarget;
    Settings().KeepSources = !c.toTarget;
    Settings().TargetDir = out + "/";
    Faults().Clear();
    Faults().RunBeforeNthCall(c.kind, c.nth, "DATEN.TXT", c.action);
    EXPECT_EQ(EncryptLine("DATEN.TXT", Dir(), ""), c.result);
    const std::string final = c.toTarget ? out + "/DATEN.TXT" : source;
    EXPECT_EQ(DecryptsTo(ReadFileBytes(final), plain), c.resultStands);
    if (c.theirsStands) {
      EXPECT_EQ(ReadFileBytes(source), theirs);
    } else if (c.result == FileResult::Failed) {
      EXPECT_TRUE(ReadFileBytes(source) == plain);
    }
    EXPECT_FALSE(PathExists(PathOf("VK.TMP")));
    EXPECT_FALSE(PathExists(out + "/VK.TMP"));
  }
}

// A name in the target directory taken after the check (here by a
// dangling link) is still taken: the rename that never replaces refuses it
// before the source is touched.
TEST_F(ReplaceRaceTest, TakenTargetNameKeepsTheSource) {
  const std::string out = PathOf("aus");
  std::filesystem::create_directory(out);
  const std::string plain = Patterned(500);
  WriteFileBytes(PathOf("DATEN.TXT"), plain);
  Settings().TargetDirGiven = 1;
  Settings().KeepSources = 0;
  Settings().TargetDir = out + "/";
  Faults().RunBeforeNthCall(FsCall::Rename, 1, "VK.TMP", [&] {
    ASSERT_EQ(symlink("nirgends", (out + "/DATEN.TXT").c_str()), 0);
  });
  EXPECT_EQ(EncryptLine("DATEN.TXT", Dir(), ""), FileResult::Failed);
  EXPECT_NE(screen->Text().find("Kann Temporärdatei nicht umbenennen."), std::string::npos);
  EXPECT_EQ(ReadFileBytes(PathOf("DATEN.TXT")), plain);
  EXPECT_FALSE(PathExists(out + "/VK.TMP"));
}

TEST_F(ReplaceRaceTest, HardLinkedSourceIsReplacedOnlyWhereNoNameKeepsPlaintext) {
  const std::string plain = Patterned(700), encrypted = ModelEncrypt(plain, false);
  const std::string out = PathOf("aus");
  struct Case {
    const char* situation;
    FileOperation run;
    bool wipe, toTarget, keep;
    FileResult result;
  } cases[] = {
      {"encrypting in place", EncryptLine, false, false, true, FileResult::Failed},
      {"encrypting with /o", EncryptLine, true, false, true, FileResult::Failed},
      {"encrypting with /t", EncryptLine, false, true, false, FileResult::Failed},
      {"encrypting into a target, source kept", EncryptLine, true, true, true,
       FileResult::Succeeded},
      {"decrypting in place: the other name keeps ciphertext", DecryptLine, false, false, true,
       FileResult::Succeeded},
      {"decrypting with /o", DecryptLine, true, false, true, FileResult::Failed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.situation);
    std::filesystem::remove_all(out);
    std::filesystem::create_directory(out);
    const bool encrypting = c.run == EncryptLine;
    const std::string before = encrypting ? plain : encrypted;
    WriteFileBytes(PathOf("DATEN.TXT"), before);
    std::remove(PathOf("ANDERER").c_str());
    ASSERT_EQ(link(PathOf("DATEN.TXT").c_str(), PathOf("ANDERER").c_str()), 0);
    Settings().WipeSource = c.wipe;
    Settings().TargetDirGiven = c.toTarget;
    Settings().KeepSources = c.keep;
    Settings().TargetDir = out + "/";
    ScreenConsole caseScreen;
    SetConsole(&caseScreen);
    EXPECT_EQ(c.run("DATEN.TXT", Dir(), ""), c.result);
    SetConsole(&*screen);
    EXPECT_EQ(ReadFileBytes(PathOf("ANDERER")), before);  // never wiped, never changed
    if (c.result == FileResult::Failed) {
      EXPECT_NE(caseScreen.Text().find("Datei hat weitere Namen"), std::string::npos);
      EXPECT_EQ(ReadFileBytes(PathOf("DATEN.TXT")), before);
      EXPECT_FALSE(PathExists(out + "/DATEN.TXT"));
    }
    EXPECT_FALSE(PathExists(PathOf("VK.TMP")));
  }
}

TEST_F(ReplaceRaceTest, BytesAfterTheBodyAreRefusedUnlessTheSourceIsKept) {
  const std::string plain = Patterned(B + 9), file = ModelEncrypt(plain, false) + "Anhang";
  const std::string out = PathOf("aus");
  for (const auto& [toTarget, keep] : {std::pair{false, true}, {true, false}, {true, true}}) {
    SCOPED_TRACE(testing::Message() << "target " << toTarget << ", keep " << keep);
    std::filesystem::remove_all(out);
    std::filesystem::create_directory(out);
    WriteFileBytes(PathOf("DATEN.TXT"), file);
    Settings().TargetDirGiven = toTarget;
    Settings().KeepSources = keep;
    Settings().TargetDir = out + "/";
    ScreenConsole caseScreen;
    SetConsole(&caseScreen);
    const FileResult result = DecryptLine("DATEN.TXT", Dir(), "");
    SetConsole(&*screen);
    EXPECT_EQ(ReadFileBytes(PathOf("DATEN.TXT")), file);
    if (toTarget && keep) {
      EXPECT_EQ(result, FileResult::Succeeded);
      EXPECT_EQ(ReadFileBytes(out + "/DATEN.TXT"), plain);
    } else {
      EXPECT_EQ(result, FileResult::Failed);
      EXPECT_NE(caseScreen.Text().find("  6 Bytes nach den Daten - Datei bleibt."),
                std::string::npos)
          << caseScreen.Text();
      EXPECT_FALSE(PathExists(out + "/DATEN.TXT"));
    }
  }
}

// Every seek of both operations fails in turn: the file either fails with
// the source as it was, or succeeds with a result that is complete.
TEST_F(ReplaceRaceTest, FailedSeekNeverGivesABrokenResult) {
  const std::string plain = Patterned(2 * B + 100), encrypted = ModelEncrypt(plain, false);
  for (const bool encrypting : {true, false}) {
    for (int nth = 1; nth <= 8; ++nth) {
      SCOPED_TRACE(testing::Message()
                   << (encrypting ? "encrypting" : "decrypting") << ", seek " << nth);
      const std::string before = encrypting ? plain : encrypted;
      WriteFileBytes(PathOf("DATEN.TXT"), before);
      Faults().Clear();
      Faults().FailNthCall(FsCall::Seek, nth);
      const FileResult result = (encrypting ? EncryptLine : DecryptLine)("DATEN.TXT", Dir(), "");
      const std::string after = ReadFileBytes(PathOf("DATEN.TXT"));
      if (result == FileResult::Succeeded) {
        EXPECT_TRUE(encrypting ? DecryptsTo(after, plain) : after == plain);
      } else {
        EXPECT_EQ(result, FileResult::Failed);
        EXPECT_TRUE(after == before);
      }
      EXPECT_FALSE(PathExists(PathOf("VK.TMP")));
    }
  }
}

// The selected directory is swapped for a link to another one, or the
// source's name for a link to a file there, at each call of the file's
// work in turn: every call goes through the handle of the directory that
// was selected and never follows the name, so the other directory never
// changes and its file never reaches the selected one.
TEST_F(ReplaceRaceTest, DirectoryOrNameSwappedForALinkChangesNothingElsewhere) {
  const std::string selected = PathOf("docs"), real = PathOf("docs.real"),
                    elsewhere = PathOf("privat");
  const std::string ours = Patterned(3 * B), theirs = Patterned(3 * B, 9);
  const std::function<void()> swaps[] = {
      [&] {
        std::filesystem::rename(selected, real);
        std::filesystem::create_directory_symlink(elsewhere, selected);
      },
      [&] {
        std::filesystem::rename(selected + "/DATEN.TXT", selected + "/DATEN.ALT");
        std::filesystem::create_symlink(elsewhere + "/DATEN.TXT", selected + "/DATEN.TXT");
      },
  };
  for (const bool wipe : {false, true}) {
    for (int swap = 0; swap < 2; ++swap) {
      for (int k = 2;; ++k) {  // call 1 opens the selected directory
        SCOPED_TRACE(testing::Message() << "wipe " << wipe << ", swap " << swap << ", call " << k);
        for (const std::string& dir : {selected, real, elsewhere}) std::filesystem::remove_all(dir);
        std::filesystem::create_directory(selected);
        std::filesystem::create_directory(elsewhere);
        WriteFileBytes(selected + "/DATEN.TXT", ours);
        WriteFileBytes(elsewhere + "/DATEN.TXT", theirs);
        Settings().WipeSource = wipe;
        Faults().Clear();
        bool swapped = false;
        Faults().RunBeforeNthCall(FsCall::Any, k, "docs", [&] {
          swapped = true;
          swaps[swap]();
        });
        const FileResult result = EncryptLine("DATEN.TXT", selected + "/", "");
        EXPECT_TRUE(ReadFileBytes(elsewhere + "/DATEN.TXT") == theirs);
        EXPECT_FALSE(PathExists(elsewhere + "/VK.TMP"));
        const std::string here = swap == 0 ? real : selected;
        EXPECT_FALSE(DecryptsTo(ReadFileBytes(here + "/DATEN.TXT"), theirs));
        if (!swapped) {
          EXPECT_EQ(result, FileResult::Succeeded);
          break;  // past the last call
        }
        if (swap == 0) {
          EXPECT_EQ(result, FileResult::Succeeded);
          EXPECT_TRUE(DecryptsTo(ReadFileBytes(real + "/DATEN.TXT"), ours));
        }
        if (HasFailure()) return;
      }
    }
  }
}

// A body in which every ciphertext block occurs an even number of times
// has the same checksum under every key, in either format: a wrong
// password passes it. In the old format equal plaintext blocks give such
// a body; in the current one it must be made by hand, as the 47-byte file
// of a 16-byte body X X with the checksum of its chaining words and X.
TEST_F(ReplaceRaceTest, BlindChecksumIsNoEvidence) {
  std::string lines;
  for (int i = 0; i < 200; ++i) lines += "Zeile der Liste\n";  // 16 bytes: two blocks each
  KeyWith(TestPassword);
  const std::string zeros = ModelEncrypt(std::string(B, '\0'), true);
  const std::string oldLines = ModelEncrypt(lines, true);
  const std::string crafted = BlindCurrentFile({"XXXXXXXX"});
  ASSERT_EQ(crafted.size(), 47u);
  std::vector<std::string> blocks;
  for (int i = 0; i < 3 * 8128; ++i) blocks.push_back(Patterned(8, static_cast<uint8_t>(i)));
  const std::string repeated = BlindCurrentFile(blocks);  // over six work buffers
  const std::string out = PathOf("klar");
  const char* const inPlace =
      "Prüfsumme ohne Aussage - Datei bleibt.\n"
      "    Sie passt zu jedem Passwort: mit /d entschlüsseln, z. B. vk d /dZIEL DATEI.\n";
  const char* const unchecked =
      "  Passwort nicht geprüft: die Prüfsumme dieser Datei passt zu jedem Passwort.";
  struct Case {
    const char* situation;
    const std::string& file;
    bool toTarget, ignore;
    FileResult result;
    const char* text;
  } cases[] = {
      {"old format: zeros in place", zeros, false, false, FileResult::Failed, inPlace},
      {"old format: repeated lines in place", oldLines, false, false, FileResult::Failed, inPlace},
      {"old format: zeros into a target, source kept", zeros, true, false, FileResult::Succeeded,
       unchecked},
      {"current format: the crafted file in place", crafted, false, false, FileResult::Failed,
       inPlace},
      {"current format: the crafted file into a target", crafted, true, false,
       FileResult::Succeeded, unchecked},
      {"current format: repeated blocks in place", repeated, false, false, FileResult::Failed,
       inPlace},
      {"current format: repeated blocks into a target", repeated, true, false,
       FileResult::Succeeded, unchecked},
      {"/c keeps its meaning", zeros, false, true, FileResult::Succeeded, "DATEN.TXT  ["},
  };
  for (const Case& c : cases) {
    for (const char* password : {"Falsch99", "Anderes!", "DrittesWort"}) {
      SCOPED_TRACE(testing::Message() << c.situation << ", " << password);
      std::filesystem::remove_all(out);
      std::filesystem::create_directory(out);
      WriteFileBytes(PathOf("DATEN.TXT"), c.file);
      KeyWith(password);
      Settings().TargetDirGiven = c.toTarget;
      Settings().TargetDir = out + "/";
      Settings().IgnoreChecksums = c.ignore;
      ScreenConsole caseScreen;
      SetConsole(&caseScreen);
      EXPECT_EQ(DecryptLine("DATEN.TXT", Dir(), ""), c.result);
      SetConsole(&*screen);
      EXPECT_NE(caseScreen.Text().find(c.text), std::string::npos) << caseScreen.Text();
      if (!c.ignore) {
        EXPECT_TRUE(ReadFileBytes(PathOf("DATEN.TXT")) == c.file);
      }
      EXPECT_FALSE(PathExists(PathOf("VK.TMP")));
    }
  }
  // A body with a block of its own is checked as before: no notice.
  KeyWith(TestPassword);
  WriteFileBytes(PathOf("DATEN.TXT"), ModelEncrypt(std::string(B, '\0') + "x", true));
  Settings().TargetDirGiven = 0;
  Settings().IgnoreChecksums = 0;
  EXPECT_EQ(DecryptLine("DATEN.TXT", Dir(), ""), FileResult::Succeeded);
  EXPECT_EQ(screen->Text().find("Passwort nicht geprüft"), std::string::npos);
}

}  // namespace
