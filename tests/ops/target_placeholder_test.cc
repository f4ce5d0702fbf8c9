// A target directory whose file system can neither rename without
// replacing nor link (exFAT and FAT through FUSE): the result's name is
// held by an empty file made exclusively, and VK.TMP replaces only that
// file, looked at just before. What another program saves under the name
// meanwhile stays.
#include <errno.h>
#include <gtest/gtest.h>
#include <stdio.h>

#include <filesystem>
#include <functional>
#include <string>

#include "ops/crypt_disk_fixture.h"

namespace {

class TargetPlaceholderTest : public DiskCryptTest {
 protected:
  void SetUp() override {
    CryptTest::SetUp();
    std::filesystem::create_directory(out);
    Settings().TargetDirGiven = 1;
    Settings().TargetDir = out + "/";
  }
  // As the seam answers there: renameat2 lacks the flag (EINVAL), and the
  // link that stands in for it is refused (EPERM), which it gives as ENOTSUP.
  void WithoutNoReplace() { Faults().RefuseRenames(RenameHow::NoReplace, FsError::NotSupported); }

  const std::string out = PathOf("aus");
  const std::string target = out + "/DATEN.TXT";
};

bool DecryptsTo(const std::string& file, const std::string& plain) {
  std::string decrypted;
  return ModelDecrypt(file, decrypted) && decrypted == plain;
}

TEST_F(TargetPlaceholderTest, ResultTakesItsNameWithAndWithoutTheSource) {
  const std::string plain = Patterned(70000);
  for (const bool keep : {true, false}) {
    SCOPED_TRACE(keep);
    std::filesystem::remove(target);
    WriteFileBytes(PathOf("DATEN.TXT"), plain);
    Settings().KeepSources = keep;
    Faults().Clear();
    WithoutNoReplace();
    ASSERT_EQ(EncryptLine("DATEN.TXT", Dir(), ""), FileResult::Succeeded);
    EXPECT_TRUE(DecryptsTo(ReadFileBytes(target), plain));
    EXPECT_EQ(PathExists(PathOf("DATEN.TXT")), keep);
    EXPECT_FALSE(PathExists(out + "/VK.TMP"));
    EXPECT_FALSE(PathExists(PathOf("VK.TMP")));
  }
}

// Whatever stands under the name once the placeholder is made is looked at
// just before the rename: a file saved there, or written into the
// placeholder, is never replaced; the source stays, VK.TMP goes, and the
// line says why.
TEST_F(TargetPlaceholderTest, FileSavedUnderTheNameMeanwhileStays) {
  const std::string plain = Patterned(3000);
  const std::string theirs = "gerade gespeichert";
  const std::string target = this->target;
  struct Case {
    const char* situation;
    FsCall kind;  // the action runs before the nth call of kind on the target's name
                  // (the first look-up is the check whether the name is taken)
    int nth;
    std::function<void()> action;
    const char* line;
  };
  const Case cases[] = {
      {"saved before the placeholder is made", FsCall::Open, 1,
       [&] { WriteFileBytes(target, theirs); },
       "Kann Temporärdatei nicht umbenennen.\n    Name schon vergeben."},
      {"saved over the placeholder", FsCall::StatAt, 2,
       [&] {
         WriteFileBytes(target + ".neu", theirs);
         ASSERT_EQ(rename((target + ".neu").c_str(), target.c_str()), 0);
       },
       "Kann Temporärdatei nicht umbenennen.\n    Name schon vergeben."},
      {"written into the placeholder", FsCall::StatAt, 2, [&] { WriteFileBytes(target, theirs); },
       "Kann Temporärdatei nicht umbenennen.\n    Name schon vergeben."},
      {"a link put in the placeholder's place", FsCall::StatAt, 2,
       [&] {
         ASSERT_EQ(std::remove(target.c_str()), 0);
         ASSERT_EQ(symlink("gespeichert", target.c_str()), 0);
       },
       "Kann Temporärdatei nicht umbenennen.\n    Name schon vergeben."},
  };
  for (const Case& c : cases) {
    for (const bool keep : {true, false}) {
      SCOPED_TRACE(testing::Message() << c.situation << ", keep " << keep);
      std::filesystem::remove(target);
      WriteFileBytes(PathOf("DATEN.TXT"), plain);
      Settings().KeepSources = keep;
      Faults().Clear();
      WithoutNoReplace();
      Faults().RunBeforeNthCall(c.kind, c.nth, "aus/DATEN.TXT", c.action);
      ScreenConsole caseScreen;
      SetConsole(&caseScreen);
      const FileResult result = EncryptLine("DATEN.TXT", Dir(), "");
      SetConsole(&*screen);
      EXPECT_EQ(result, FileResult::Failed);
      EXPECT_NE(caseScreen.Text().find(c.line), std::string::npos) << caseScreen.Text();
      if (std::filesystem::is_symlink(target)) {
        EXPECT_EQ(std::filesystem::read_symlink(target), "gespeichert");
      } else {
        EXPECT_EQ(ReadFileBytes(target), theirs);
      }
      EXPECT_EQ(ReadFileBytes(PathOf("DATEN.TXT")), plain);
      EXPECT_FALSE(PathExists(out + "/VK.TMP"));
    }
  }
}

// With /t on such a medium, a source changed just after it moved aside goes
// back under its name (checked free just before), never left as VK.TMP.
TEST_F(TargetPlaceholderTest, ChangedSourceGoesBackUnderItsName) {
  const std::string plain = Patterned(3000), source = PathOf("DATEN.TXT");
  WriteFileBytes(source, plain);
  Settings().KeepSources = 0;
  WithoutNoReplace();
  Faults().RunBeforeNthCall(FsCall::StatAt, 1, PathOf("VK.TMP"),
                            [&] { WriteFileBytes(PathOf("VK.TMP"), plain + "mehr"); });
  EXPECT_EQ(EncryptLine("DATEN.TXT", Dir(), ""), FileResult::Failed);
  EXPECT_NE(screen->Text().find("Originaldatei wurde inzwischen geändert - nicht gelöscht."),
            std::string::npos)
      << screen->Text();
  EXPECT_TRUE(ReadFileBytes(source) == plain + "mehr");
  EXPECT_FALSE(PathExists(PathOf("VK.TMP")));
  EXPECT_TRUE(DecryptsTo(ReadFileBytes(target), plain));
}

// No safe way: the placeholder cannot be made, or the rename over it
// fails. The line says why; the source and the target stay as they were.
TEST_F(TargetPlaceholderTest, WhereNoWayWorksTheLineSaysWhy) {
  const std::string plain = Patterned(3000);
  struct Case {
    const char* situation;
    void (*arrange)();
    const char* line;
  };
  const Case cases[] = {
      {"the placeholder is refused",
       [] { Faults().FailNthCall(FsCall::Open, 1, "aus/DATEN.TXT", FsError::Access); },
       "Kann Temporärdatei nicht umbenennen.\n    Keine Berechtigung."},
      {"rename(2) is refused as well",
       [] { Faults().RefuseRenames(RenameHow::Replace, FsError::NotImplemented); },
       "Kann Temporärdatei nicht umbenennen.\n    ENOSYS."},
      {"the rename over the placeholder fails",
       [] { Faults().FailNthCall(FsCall::Rename, 2, "aus/DATEN.TXT", FsError::Io); },
       "Kann Temporärdatei nicht umbenennen.\n    Datenträgerfehler."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.situation);
    std::filesystem::remove(target);
    WriteFileBytes(PathOf("DATEN.TXT"), plain);
    Settings().KeepSources = 0;
    Faults().Clear();
    WithoutNoReplace();
    c.arrange();
    ScreenConsole caseScreen;
    SetConsole(&caseScreen);
    const FileResult result = EncryptLine("DATEN.TXT", Dir(), "");
    SetConsole(&*screen);
    EXPECT_EQ(result, FileResult::Failed);
    EXPECT_NE(caseScreen.Text().find(c.line), std::string::npos) << caseScreen.Text();
    EXPECT_EQ(ReadFileBytes(PathOf("DATEN.TXT")), plain);
    EXPECT_FALSE(PathExists(target));  // the placeholder went again
    EXPECT_FALSE(PathExists(out + "/VK.TMP"));
  }
}

}  // namespace
