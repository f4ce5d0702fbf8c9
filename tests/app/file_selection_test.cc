#include "app/file_selection.h"

#include <sys/stat.h>
#include <unistd.h>

#include "app/batch_fixture.h"
#include "fs/directory.h"

namespace {

using Names = std::vector<std::string>;

class FileSelectionTest : public BatchTest {
 protected:
  void SetUp() override {
    BatchTest::SetUp();
    WriteFileBytes(Path("b.txt"), "12345");
    WriteFileBytes(Path("a.txt"), "1");
    WriteFileBytes(Path("C.txt"), "");
    WriteFileBytes(Path("noext"), "xy");
    WriteFileBytes(Path("locked.txt"), "abc");
    chmod(Path("locked.txt").c_str(), 0444);
    WriteFileBytes(Path("VELKARIS.RPT"), "old report");
    WriteFileBytes(Path(".hidden.txt"), "h");
    symlink(Path("a.txt").c_str(), Path("link.txt").c_str());
    mkdir(Path("sub.txt").c_str(), 0700);
    mkfifo(Path("fifo.txt").c_str(), 0600);
  }

  // The selection of wildcard in the directory at path (relative to the scratch one).
  FileSelection Select(const std::string& path, std::string_view wildcard, bool statusMode = true) {
    Directory dir;
    EXPECT_EQ(dir.Open(fs, CurrentDirectory, path), FsError::None) << path;
    FileSelection selection = SelectFiles(fs, dir.Handle(), wildcard, statusMode);
    EXPECT_EQ(dir.Close(), FsError::None);
    return selection;
  }
};

// Byte order (capitals first); never a link, directory, FIFO or dot name.
TEST_F(FileSelectionTest, RegularVisibleFilesSortedByName) {
  const struct {
    const char* Wildcard;
    Names Selected;
  } cases[] = {
      {"*.txt", {"C.txt", "a.txt", "b.txt", "locked.txt"}},
      {"noext", {"noext"}},
      {".hidden.txt", {}},
      {"link.txt", {}},
      {"sub.txt", {}},
      {"fifo.txt", {}},
      {"*.none", {}},
      {"", {}},
  };
  for (const auto& c : cases) {
    const FileSelection selection = Select(".", c.Wildcard);
    EXPECT_EQ(selection.Names, c.Selected) << c.Wildcard;
    EXPECT_EQ(selection.Found, c.Selected.size()) << c.Wildcard;
  }
  EXPECT_EQ(screen->Text(), "");
}

// Both are found (counted) but not selected.
TEST_F(FileSelectionTest, ReadOnlyFilesOnlyInStatusModeReportFileNever) {
  const struct {
    bool StatusMode;
    int64_t Bytes;
    Names Selected;
  } cases[] = {
      {false, 8, {"C.txt", "a.txt", "b.txt", "noext"}},
      {true, 11, {"C.txt", "a.txt", "b.txt", "locked.txt", "noext"}},
  };
  for (const auto& c : cases) {
    const FileSelection selection = Select(".", "*.*", c.StatusMode);
    EXPECT_EQ(selection.Names, c.Selected) << c.StatusMode;
    EXPECT_EQ(selection.Found, 6) << c.StatusMode;
    EXPECT_EQ(selection.Bytes, c.Bytes) << c.StatusMode;
  }
}

// A plain name is looked up, not searched for in a pass over the directory.
TEST_F(FileSelectionTest, PlainNameSelectsThatFileWithoutAPass) {
  fs.ForgetCalls();
  const FileSelection selection = SelectFiles(fs, CurrentDirectory, "b.txt", false);
  EXPECT_EQ(selection.Names, Names{"b.txt"});
  EXPECT_EQ(selection.Found, 1);
  EXPECT_EQ(selection.Bytes, 5);
  EXPECT_EQ(fs.Calls(), (std::vector<RecordedCall>{{FsCall::StatAt, "b.txt"},
                                                   {FsCall::FatAttributes, "b.txt"}}));
}

// On FAT, hidden and system files are not found at all, in every mode;
// the selection names them for the closing lines.
TEST_F(FileSelectionTest, HiddenAndSystemFilesOfFatAreLeftOut) {
  fs.FakeFatAttributes();
  WriteFileBytes(Path("h.txt"), "hidden");
  WriteFileBytes(Path("s.txt"), "system");
  fs.SetFatAttributesOf("h.txt", FatHidden | FatArchive);
  fs.SetFatAttributesOf("s.txt", FatSystem);
  fs.SetFatAttributesOf("locked.txt", FatHidden);  // read-only too: hidden comes first
  fs.SetFatAttributesOf("a.txt", FatArchive);
  for (const bool statusMode : {false, true}) {
    SCOPED_TRACE(statusMode);
    const FileSelection selection = SelectFiles(fs, CurrentDirectory, "*.txt", statusMode);
    EXPECT_EQ(selection.Names, (Names{"C.txt", "a.txt", "b.txt"}));
    EXPECT_EQ(selection.Found, 3);
    EXPECT_EQ(selection.Bytes, 6);
    EXPECT_EQ(selection.Hidden, (Names{"h.txt", "locked.txt", "s.txt"}));
    EXPECT_TRUE(selection.ReadOnly.empty());
  }
  const FileSelection plain = SelectFiles(fs, CurrentDirectory, "h.txt", false);
  EXPECT_TRUE(plain.Names.empty());
  EXPECT_EQ(plain.Found, 0);
  EXPECT_EQ(plain.Hidden, Names{"h.txt"});
}

// Elsewhere the file system is asked once, and says it keeps none.
TEST_F(FileSelectionTest, OneQuestionWhereNoFileHasFatAttributes) {
  fs.ForgetCalls();
  EXPECT_EQ(SelectFiles(fs, CurrentDirectory, "*.txt", true).Names.size(), 4u);
  int asked = 0;
  for (const RecordedCall& call : fs.Calls()) asked += call.Kind == FsCall::FatAttributes;
  EXPECT_EQ(asked, 1);
}

TEST_F(FileSelectionTest, UnreadableDirectoryGivesNothingSilently) {
  fs.FailCallsOnPath(FsCall::List, "");
  const FileSelection selection = SelectFiles(fs, CurrentDirectory, "*.txt", true);
  EXPECT_TRUE(selection.Names.empty());
  EXPECT_EQ(selection.Found, 0);
  EXPECT_EQ(selection.Bytes, 0);
  EXPECT_EQ(screen->Text(), "");
}

TEST_F(FileSelectionTest, KeepsLongNamesWhole) {
  const std::string longName = std::string(250, 'n') + ".dat";
  WriteFileBytes(Path(longName), "");
  EXPECT_EQ(Select(".", "*.dat").Names, Names{longName});
}

// 5000 are accepted. A match that comes when 5000 are already selected
// drops the pattern, also when it would not have been selectable itself;
// one skipped before that (names sort in byte order) leaves room.
TEST_F(FileSelectionTest, FiveThousandFilesAtMost) {
  mkdir(Path("many").c_str(), 0700);
  for (int i = 0; i < 5000; ++i) WriteFileBytes(Path("many/A" + std::to_string(i)), "");
  FileSelection selection = Select("many", "*", false);  // read-only files are skipped
  EXPECT_EQ(selection.Names.size(), 5000u);
  EXPECT_EQ(selection.Found, 5000);

  // Two skipped ones first: all 5000 others are still selected.
  for (const char* skipped : {"many/0-locked", "many/1-locked"}) {
    WriteFileBytes(Path(skipped), "");
    chmod(Path(skipped).c_str(), 0444);
  }
  selection = Select("many", "*", false);
  EXPECT_EQ(selection.Names.size(), 5000u);
  EXPECT_EQ(selection.Found, 5002);
  EXPECT_EQ(selection.Names[0], "A0");
  EXPECT_EQ(screen->Text(), "");
  unlink(Path("many/0-locked").c_str());
  unlink(Path("many/1-locked").c_str());

  for (const char* extra : {"many/VELKARIS.RPT", "many/Z-locked"}) {
    WriteFileBytes(Path(extra), "");
    if (extra[5] == 'Z') chmod(Path(extra).c_str(), 0444);
    selection = Select("many", "*", false);
    EXPECT_TRUE(selection.Names.empty()) << extra;
    EXPECT_EQ(selection.Found, FoundLimitMarker) << extra;
    EXPECT_EQ(selection.Bytes, 0) << extra;
    EXPECT_EQ(screen->Row(1),
              "■ es können nicht mehr als 5000 Dateien auf einmal verarbeitet werden.");
    unlink(Path(extra).c_str());
  }
}

}  // namespace
