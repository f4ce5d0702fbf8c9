#include "app/file_selection.h"

#include <sys/stat.h>
#include <unistd.h>

#include "app/batch_fixture.h"
#include "app/run_settings.h"

namespace {

class FileSelectionTest : public BatchTest {
 protected:
  void SetUp() override {
    BatchTest::SetUp();
    WriteFileBytes(Path("a.txt"), "1");
    WriteFileBytes(Path("b.txt"), "12345");
    WriteFileBytes(Path("locked.txt"), "abc");
    chmod(Path("locked.txt").c_str(), 0444);
    WriteFileBytes(Path("VELKARIS.RPT"), "old report");
    WriteFileBytes(Path(".hidden"), "h");
    symlink(Path("a.txt").c_str(), Path("link.txt").c_str());
    mkdir(Path("sub").c_str(), 0700);
  }

  std::vector<std::string> Selected(uint16_t count) {
    std::vector<std::string> names;
    for (int i = 1; i <= count; ++i) names.emplace_back(FileListEntry(i));
    return names;
  }
};

TEST_F(FileSelectionTest, ReadOnlyFilesOnlyInStatusModeReportFileNever) {
  struct Case {
    RunMode Mode;
    uint16_t Count, Found;
    int64_t Bytes;
    std::vector<std::string> Names;
  };
  const Case cases[] = {
      {ModeEncrypt, 2, 4, 6, {"a.txt", "b.txt"}},
      {ModeDecrypt, 2, 4, 6, {"a.txt", "b.txt"}},
      {ModeStatus, 3, 4, 9, {"a.txt", "b.txt", "locked.txt"}},
  };
  for (const Case& c : cases) {
    RunSettings.Mode = c.Mode;
    uint16_t count = 7, found = 7;
    SelectFiles("*.*", count, found);  // hidden file, link and directory are not found
    EXPECT_EQ(count, c.Count) << int(c.Mode);
    EXPECT_EQ(found, c.Found) << int(c.Mode);
    EXPECT_EQ(SelectedBytes, c.Bytes) << int(c.Mode);
    EXPECT_EQ(Selected(count), c.Names) << int(c.Mode);
  }
  EXPECT_EQ(screen->Text(), "");
}

TEST_F(FileSelectionTest, PlainNameSelectsThatFile) {
  uint16_t count, found;
  SelectFiles(Path("b.txt"), count, found);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(found, 1);
  EXPECT_EQ(Selected(count), std::vector<std::string>{"b.txt"});
}

TEST_F(FileSelectionTest, SecondSelectionReplacesTheFirst) {
  uint16_t count, found;
  SelectFiles("*.txt", count, found);
  ASSERT_EQ(count, 3);
  SelectFiles("b*", count, found);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(found, 1);
  EXPECT_EQ(FileListEntry(1), "b.txt");
  EXPECT_EQ(SelectedBytes, 5);
}

TEST_F(FileSelectionTest, NothingFoundIsSilent) {
  for (const char* pattern : {"*.none", "missing/*", "sub", "sub/", ""}) {
    uint16_t count = 1, found = 1;
    SelectFiles(pattern, count, found);
    EXPECT_EQ(count, 0) << pattern;
    EXPECT_EQ(found, 0) << pattern;
    EXPECT_EQ(SelectedBytes, 0) << pattern;
  }
  EXPECT_EQ(screen->Text(), "");
}

// 5000 are accepted. A match that comes when 5000 are already selected
// drops the pattern, also when it would not have been selectable itself;
// one skipped before that (names sort in byte order) leaves room.
TEST_F(FileSelectionTest, FiveThousandFilesAtMost) {
  RunSettings.Mode = ModeEncrypt;  // read-only files are skipped
  mkdir(Path("many").c_str(), 0700);
  for (int i = 0; i < 5000; ++i) WriteFileBytes(Path("many/A" + std::to_string(i)), "");
  uint16_t count, found;
  SelectFiles("many/*", count, found);
  EXPECT_EQ(count, 5000);
  EXPECT_EQ(found, 5000);

  // Two skipped ones first: all 5000 others are still selected.
  for (const char* skipped : {"many/0-locked", "many/1-locked"}) {
    WriteFileBytes(Path(skipped), "");
    chmod(Path(skipped).c_str(), 0444);
  }
  SelectFiles("many/*", count, found);
  EXPECT_EQ(count, 5000);
  EXPECT_EQ(found, 5002);
  EXPECT_EQ(FileListEntry(1), "A0");
  EXPECT_EQ(screen->Text(), "");
  unlink(Path("many/0-locked").c_str());
  unlink(Path("many/1-locked").c_str());

  for (const char* extra : {"many/VELKARIS.RPT", "many/Z-locked"}) {
    WriteFileBytes(Path(extra), "");
    if (extra[5] == 'Z') chmod(Path(extra).c_str(), 0444);
    SelectFiles("many/*", count, found);
    EXPECT_EQ(count, 0) << extra;
    EXPECT_EQ(found, FoundLimitMarker) << extra;
    EXPECT_EQ(screen->Row(1),
              "■ es können nicht mehr als 5000 Dateien auf einmal verarbeitet werden.");
    unlink(Path(extra).c_str());
  }
}

}  // namespace
