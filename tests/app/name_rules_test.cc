// What the file system's name rules change for a batch: where a pattern's
// directory part ends (both separators and drive letters on Windows),
// names found and shown without regard to case there, and no files in
// flight where no unnamed file can be made.
#include <gtest/gtest.h>

#include "app/file_selection.h"
#include "app/files_ahead.h"
#include "support/memory_file_system.h"

namespace {

constexpr NameRules Posix{};
constexpr NameRules Windows{true, true};

TEST(NameRules, PatternDirectoryEndsAtTheSystemsSeparators) {
  struct Case {
    const char* Pattern;
    std::size_t Posix, Windows;
  };
  const Case cases[] = {
      {"*.*", 0, 0},
      {"daten/*.txt", 6, 6},
      {"DATEN\\*.*", 0, 6},
      {"C:\\DATEN\\BRIEF.TXT", 0, 9},
      {"C:*.TXT", 0, 2},  // the drive's working directory
      {"D:", 0, 2},       // its working directory, all of it as a name
      {"1:x", 0, 0},      // no drive letter
      {"\\\\server\\share\\*.*", 0, 15},
      {"a\\b/c", 4, 4},  // the last separator of either kind
      {"/", 1, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PatternDirLength(c.Pattern, Posix), c.Posix) << c.Pattern;
    EXPECT_EQ(PatternDirLength(c.Pattern, Windows), c.Windows) << c.Pattern;
  }
}

class CaseBlindSelection : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"brief.txt", "Notiz.TXT", "\xc3\xa4rger.txt", "bild.jpg"})
      ASSERT_EQ(fs.WriteFile(name, name), FsError::None);
  }
  std::vector<std::string> Names(std::string_view pattern) {
    return SelectFiles(fs, CurrentDirectory, pattern, false).Names;
  }
  MemoryFileSystem fs;
};

TEST_F(CaseBlindSelection, PatternsAndPlainNamesFindEitherCaseAsTheDirectorySpellsIt) {
  using Found = std::vector<std::string>;
  EXPECT_EQ(Names("*.TXT"), Found{"Notiz.TXT"});  // POSIX rules: case counts
  EXPECT_EQ(Names("BRIEF.TXT"), Found{});
  fs.SetNameRules(Windows);
  EXPECT_EQ(Names("*.TXT"), (Found{"Notiz.TXT", "brief.txt", "\xc3\xa4rger.txt"}));
  EXPECT_EQ(Names("\xc3\x84*"), Found{"\xc3\xa4rger.txt"});  // Ä finds ä
  EXPECT_EQ(Names("BRIEF.TXT"), Found{"brief.txt"});  // a plain name, as the directory has it
  EXPECT_EQ(Names("notiz.txt"), Found{"Notiz.TXT"});
  EXPECT_EQ(Names("brief.jpg"), Found{});
}

TEST(NameRules, NoFilesInFlightWhereNoUnnamedFileCanBeMade) {
  MemoryFileSystem fs;
  RunSettings settings;
  settings.Mode = RunMode::Encrypt;
  settings.Ahead = FilesInFlight::Always;
  EXPECT_EQ(FilesAhead::Fit(settings, fs, CurrentDirectory, CurrentDirectory), AheadPlace::Disk);
  fs.SetMakesUnnamedFiles(false);  // as Windows: every try would fail
  EXPECT_EQ(FilesAhead::Fit(settings, fs, CurrentDirectory, CurrentDirectory), AheadPlace::None);
}

}  // namespace
