#include "ui/file_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fs/directory.h"
#include "fs/file_system.h"
#include "ops/file_status.h"
#include "platform/cp437.h"
#include "support/memory_file_system.h"
#include "support/screen_console.h"
#include "ui/outcome_line.h"
#include "ui/outcome_texts.h"

namespace {

// The counter as the batch run hands it over: padded to 25 cells (12 with /d).
std::string Counter(const std::string& text, int width) {
  return text + std::string(static_cast<std::size_t>(width) - text.size(), ' ');
}

// A name of count characters with an ending that tells it apart.
std::string NameOf(int count) {
  std::string name = "Jahresabschluss_Entwurf_Steuerberater_Version_final";
  while (static_cast<int>(name.size()) < count) name += "_Nachtrag";
  name.resize(static_cast<std::size_t>(count - 4));
  return name + ".ods";
}

// 26 characters in 44 cells: each Chinese character takes two.
const std::string WideName = "年度決算報告書_税理士向け_最終版_第二稿.xlsx";

const std::string LongTarget = "/srv/archiv/2024/Steuerunterlagen/Belege/eingescannt/";

// The text with every run of blanks and line ends made one blank: a
// message broken onto lines of its own still reads as the same words.
std::string Words(const std::string& text) {
  std::string words;
  for (const char c : text) {
    const bool blank = c == ' ' || c == '\n';
    if (blank && (words.empty() || words.back() == ' ')) continue;
    words += blank ? ' ' : c;
  }
  while (!words.empty() && words.back() == ' ') words.pop_back();
  return words;
}

// The first or last count characters of UTF-8 text.
std::string FirstOf(const std::string& text, int count) {
  std::size_t pos = 0;
  for (int i = 0; i < count && pos < text.size(); ++i) NextCodePoint(text, pos);
  return text.substr(0, pos);
}

std::string LastOf(const std::string& text, int count) {
  const int skip = static_cast<int>(CharacterCount(text)) - count;
  return text.substr(FirstOf(text, skip).size());
}

// What a person reads of the name on the file's row: whole, or its first
// and last 6 cells around "…" (3 characters of a wide script).
bool NameTellsApart(const std::string& row, const std::string& name) {
  if (row.find(name) != std::string::npos) return true;
  const int ends = CellCount(name) > CharacterCount(name) ? 3 : 6;
  const std::size_t first = row.find(FirstOf(name, ends));
  const std::size_t cut = first == std::string::npos ? first : row.find("…", first);
  return cut != std::string::npos && row.find(LastOf(name, ends), cut) != std::string::npos;
}

int BarCells(const std::string& row) {
  int cells = 0;
  for (std::size_t pos = 0; pos < row.size();) {
    const char32_t c = NextCodePoint(row, pos);
    if (c == U'░' || c == U'▒') ++cells;
  }
  return cells;
}

enum class Stage { Prefix, Body };

struct Notice {
  const char* text;
  Stage stage;  // before the body (a refusal) or after it (at the status position)
};

// The longest texts of each kind, as the outcomes write them: each
// direction's own from its table.
const std::string Passed = PassedText(1234567);

std::vector<Notice> LongestNotices() {
  std::vector<Notice> notices = {
      {nullptr, Stage::Body},  // the file went through: no message
      {TargetExistsText, Stage::Prefix},
      {NotOpenedText, Stage::Prefix},
      {HardLinksText, Stage::Prefix},
      {TooLargeText, Stage::Prefix},
      {ChecksumDiffersText, Stage::Body},
      {ChecksumBlindText, Stage::Body},
      {Passed.c_str(), Stage::Body},
      {ChangedInOutputText, Stage::Body},
      {DiskFullText, Stage::Body},
  };
  for (const DirectionTexts* texts : {&EncryptTexts, &DecryptTexts}) {
    notices.push_back({texts->WrongKind, Stage::Prefix});
    notices.push_back({texts->NotWiped, Stage::Prefix});
    notices.push_back({texts->IoError, Stage::Body});
  }
  return notices;
}

const std::vector<Notice> Notices = LongestNotices();

// Every width, name length, direction, target and notice: no character
// reaches the last column, the name keeps what tells it apart, the notice
// is there whole, and a file that got to its body shows a bar.
TEST(FileLineTest, EveryLineFitsEveryWidth) {
  for (const int width : {40, 50, 80, 120, 160}) {
    for (const std::string& name : {NameOf(5), NameOf(12), NameOf(40), NameOf(120), WideName}) {
      const int length = static_cast<int>(CellCount(name));
      for (const bool encrypting : {true, false}) {
        for (const bool toTarget : {false, true}) {
          for (const Notice& notice : Notices) {
            SCOPED_TRACE(testing::Message() << width << " columns, " << name << ", "
                                            << (encrypting ? "e" : "d") << ", target " << toTarget
                                            << ", " << (notice.text ? notice.text : "done"));
            ScopedScreen screen;
            screen->SetWidth(width);
            FileLineStyle style;
            style.NoScroll = false;
            style.TargetDirGiven = toTarget;
            style.TargetDirText = LongTarget;
            style.NameField = length;
            const std::string counter = Counter("1.000/5.000", toTarget ? 12 : 25);
            FileLine line(style, counter, encrypting ? EncryptBarChar : DecryptBarChar);
            line.Start(encrypting ? "verschlüssele" : "entschlüssele", name);
            if (notice.stage == Stage::Body) {
              line.BodyStarts(1234567);
              line.BodyAdvanced(700000);
            }
            if (notice.text == nullptr) {
              line.BodyComplete();
              line.End();
            } else if (notice.stage == Stage::Body) {
              line.Result(notice.text);
            } else {
              line.Notice(notice.text);
            }
            EXPECT_EQ(screen->Wraps(), 0) << screen->Text();
            const std::string fileRow = screen->Row(1);
            EXPECT_TRUE(NameTellsApart(fileRow, name)) << fileRow;
            if (notice.text != nullptr) {
              EXPECT_NE(Words(screen->Text()).find(Words(notice.text)), std::string::npos)
                  << screen->Text();
            }
            if (notice.stage == Stage::Body) {
              EXPECT_GE(BarCells(fileRow), notice.text == nullptr ? 8 : 0) << fileRow;
            }
            // Wider than 80 columns more than the target's first four characters.
            if (width > 80 && toTarget && notice.stage == Stage::Prefix && length <= 12) {
              const std::string shown = width == 160 ? LongTarget : "/srv/archiv/";
              EXPECT_NE(fileRow.find(" nach " + shown), std::string::npos) << fileRow;
            }
          }
        }
      }
    }
  }
}

// At 80 columns and names of up to 12 characters the screen is the one it
// always was, also where a notice is long: a line of 80 cells fills the
// last column, and its line end follows without an empty row.
TEST(FileLineTest, EightyColumnsAsAlways) {
  struct Case {
    bool toTarget;
    bool decrypting;
    const char* notice;  // nullptr: the size display
    bool afterBody;      // the notice stands over the size display
    const char* row;
  };
  const Case cases[] = {
      {false, false, nullptr, false, "  verschlüssele    BRIEF.TXT  [    1.234.567 Bytes ]  1/2"},
      {true, false, nullptr, false,
       "  verschlüssele    BRIEF.TXT nach /tmp..  [    1.234.567 Bytes ]  1/2"},
      {false, false, "  Datei ist bereits verschlüsselt.", false,
       "  verschlüssele    BRIEF.TXT    Datei ist bereits verschlüsselt."},
      {true, false, "Datei existiert bereits.", false,
       "  verschlüssele    BRIEF.TXT nach /tmp..  Datei existiert bereits."},
      {true, true, "PRÜFSUMMENFEHLER - falsches Passwort ?", true,
       "  entschlüssele    BRIEF.TXT nach /tmp..  PRÜFSUMMENFEHLER - falsches Passwort ?"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row);
    for (const bool scroll : {false, true}) {
      ScopedScreen screen;
      FileLineStyle style;
      style.NoScroll = !scroll;
      style.TargetDirGiven = c.toTarget;
      style.TargetDirText = "/tmp/aus/";
      FileLine line(style, Counter("1/2", c.toTarget ? 12 : 25),
                    c.decrypting ? DecryptBarChar : EncryptBarChar);
      line.Start(c.decrypting ? "entschlüssele" : "verschlüssele", "BRIEF.TXT");
      if (c.notice == nullptr) {
        line.BodyStarts(1234567);
      } else if (c.afterBody) {
        line.BodyStarts(1234567);
        line.Result(c.notice);
      } else {
        line.Notice(c.notice);
      }
      EXPECT_EQ(screen->Row(1), c.row);
      EXPECT_EQ(screen->Wraps(), 0);
      if (scroll && c.notice != nullptr) {
        EXPECT_EQ(screen->WhereY(), 2);
      }
    }
  }
}

// A notice too long for the rest of the row: the name's middle gives way
// first; what still does not fit goes below, indented.
TEST(FileLineTest, NoticeTakesFromTheNameThenGoesBelow) {
  const std::string name = "Protokoll_Jahressammlung_2024.odt";
  FileLineStyle style;
  {
    ScopedScreen screen;
    FileLine line(style, Counter("1/2", 25), EncryptBarChar);
    line.Start("verschlüssele", name);
    line.Notice("  Datei ist bereits verschlüsselt.");
    EXPECT_EQ(screen->Row(1),
              "  verschlüssele Protokoll_Jahr…lung_2024.odt    Datei ist bereits verschlüsselt.");
  }
  ScopedScreen screen;
  screen->SetWidth(50);
  screen->Write("  verschlüssele      BRIEF.TXT  [░░░░░░░░░░░░░░░]");  // the file before
  screen->GotoXY(1, 1);
  FileLine line(style, Counter("1/2", 25), EncryptBarChar);
  line.Start("verschlüssele", name);
  line.Notice("  Datei ist bereits verschlüsselt.");
  EXPECT_EQ(screen->Row(1), "verschlüssele Protok…24.odt");  // nothing of the file before
  EXPECT_EQ(screen->Row(2), "      Datei ist bereits verschlüsselt.");
  EXPECT_EQ(screen->WhereY(), 3);  // the next file's line does not cover it
}

// Wider than 80 columns the bars of a pattern start in one column, and the
// target directory is shown whole.
TEST(FileLineTest, WideLinesAlignTheirBars) {
  ScopedScreen screen;
  screen->SetWidth(160);
  FileLineStyle style;
  style.NoScroll = false;
  style.TargetDirGiven = true;
  style.TargetDirText = LongTarget;
  style.NameField = 40;
  std::vector<int> columns;
  for (const int length : {5, 12, 40}) {
    FileLine line(style, Counter("1/3", 12), EncryptBarChar);
    line.Start("verschlüssele", NameOf(length));
    line.BodyStarts(1234567);
    columns.push_back(screen->WhereX());
    line.BodyComplete();
    line.End();
  }
  EXPECT_EQ(columns[0], columns[1]);
  EXPECT_EQ(columns[1], columns[2]);
  EXPECT_NE(screen->Row(1).find(" nach " + LongTarget + "  ["), std::string::npos)
      << screen->Row(1);
}

// A resize during the body draws the line in progress anew at the new
// width, with the cells drawn so far.
TEST(FileLineTest, ResizeRedrawsTheLineInProgress) {
  ScopedScreen screen;
  FileLineStyle style;
  FileLine line(style, Counter("1/2", 25), EncryptBarChar);
  line.Start("verschlüssele", "BRIEF.TXT");
  line.BodyStarts(65024 * 20);
  line.BodyAdvanced(65024 * 10);
  screen->SetWidth(50);
  line.BodyAdvanced(65024 * 11);
  EXPECT_EQ(screen->Wraps(), 0) << screen->Text();
  const std::string row = screen->Row(1);  // its last column still holds the old line's cell
  EXPECT_EQ(row.rfind("  verschlüssele BRIEF.TXT  [░░░░░░░░░░░80 Bytes ]", 0), 0u) << row;
}

// A break while the source is wiped is said on the line at once, at every
// width, in full words: where the counter's place is too small, on the row
// below, indented, the file's row and its bar left as they are; the file's
// line then ends below those words.
TEST(FileLineTest, BreakDuringWipingIsAcknowledgedAtEveryWidth) {
  for (const int width : {40, 50, 80, 120}) {
    for (const std::string& name : {std::string("big.dat"), NameOf(13), NameOf(40)}) {
      SCOPED_TRACE(testing::Message() << width << " columns, " << name);
      ScopedScreen screen;
      screen->SetWidth(width);
      FileLineStyle style;
      style.TargetDirGiven = true;
      style.TargetDirText = "../ziel/";
      FileLine line(style, Counter("1/1", 12), EncryptBarChar);
      line.Start("verschlüssele", name);
      line.BodyStarts(65024 * 40);
      line.BodyComplete();
      line.WipeStarts();
      line.WipePassStarts(1, 65024 * 40);
      line.WipeAdvanced(65024 * 10);
      line.WipeAdvanced(65024 * 20);
      line.BreakWaits();
      line.WipeAdvanced(65024 * 30);
      line.BreakWaits();  // said once
      line.WipePassEnds(1, true);
      line.End();
      const std::string words = "Abbruch nach dieser Datei ...";
      const bool onRow = screen->Row(1).ends_with("]  " + words);
      EXPECT_TRUE(onRow || screen->Row(2) == "    " + words) << screen->Text();
      EXPECT_NE(screen->Row(1).find("█"), std::string::npos) << screen->Text();
      EXPECT_EQ(screen->WhereY(), onRow ? 1 : 3) << screen->Text();
      EXPECT_TRUE(NameTellsApart(screen->Row(1), name)) << screen->Row(1);
      EXPECT_EQ(screen->Wraps(), 0) << screen->Text();
    }
  }
}

// On the screen's last row the words below scroll the screen: the bar
// goes on on the file's row, which moved up.
TEST(FileLineTest, BreakWordsBelowTheLastRowScrollTheScreen) {
  ScopedScreen screen;
  for (int i = 1; i < ScreenConsole::Rows; ++i) WriteLine("davor");
  FileLineStyle style;
  style.TargetDirGiven = true;
  style.TargetDirText = "ziel/";
  FileLine line(style, Counter("1/1", 12), EncryptBarChar);
  line.Start("verschlüssele", "VIDEO.MP4");
  line.BodyStarts(65024 * 40);
  line.BodyComplete();
  line.WipeStarts();
  line.WipePassStarts(1, 65024 * 40);
  line.WipeAdvanced(65024 * 10);
  line.BreakWaits();
  line.WipeAdvanced(65024 * 40);
  line.BreakWaits();
  line.WipePassEnds(1, true);
  std::string bar;
  for (int i = 0; i < FileBarWidth; ++i) bar += "█";
  EXPECT_EQ(screen->Row(24), "  verschlüssele    VIDEO.MP4 nach ziel..  [" + bar + "]  1/1");
  EXPECT_EQ(screen->Row(25), "    Abbruch nach dieser Datei ...");
}

// Without progress (--stdout into a pipe) a file that passes writes
// nothing; one that fails gets its whole line, which stays.
TEST(FileLineTest, WithoutProgressOnlyFailuresShow) {
  ScopedScreen screen;
  FileLineStyle style;
  style.Progress = false;
  {
    FileLine line(style, Counter("1/2", 25), DecryptBarChar);
    line.Start("entschlüssele", "GUT.TXT");
    line.BodyStarts(1234567);
    line.BodyAdvanced(65024);
    line.BodyComplete();
    line.End();
  }
  EXPECT_EQ(screen->Text(), "");
  FileLine line(style, Counter("2/2", 25), DecryptBarChar);
  line.Start("entschlüssele", "KAPUTT.TXT");
  line.BodyStarts(1234567);
  line.Result("PRÜFSUMMENFEHLER - falsches Passwort ?");
  EXPECT_EQ(screen->Text(),
            "  entschlüssele   KAPUTT.TXT  PRÜFSUMMENFEHLER - falsches Passwort ?\n");
  EXPECT_EQ(screen->WhereY(), 2);
}

// Mode v at each width: the status text whole, never in the last column.
TEST(FileLineTest, StatusLinesFit) {
  MemoryFileSystem memory;
  ASSERT_EQ(memory.MakeDirectories("/tmp/status"), FsError::None);
  Directory opened;
  ASSERT_EQ(opened.Open(memory, CurrentDirectory, "/tmp/status"), FsError::None);
  const DirHandle handle = opened.Handle();
  for (const int width : {40, 50, 80, 120, 160}) {
    for (const std::string& name : {NameOf(5), NameOf(12), NameOf(40), NameOf(120), WideName}) {
      const int length = static_cast<int>(CellCount(name));
      for (const bool present : {true, false}) {
        SCOPED_TRACE(testing::Message() << width << " columns, " << name << ", " << present);
        if (present) {
          ASSERT_EQ(memory.WriteFile("/tmp/status/" + name, "kein Geheimnis"), FsError::None);
        }
        ScopedScreen screen;
        screen->SetWidth(width);
        const FileLineStyle style;
        FileLine line(style, {}, 0);
        line.Start("prüfe", name);
        ShowStatus(line, ReadFileStatus(memory, handle, name));
        EXPECT_EQ(screen->Wraps(), 0) << screen->Text();
        EXPECT_TRUE(NameTellsApart(screen->Row(1), name)) << screen->Text();
        const char* text = present ? "Datei ist nicht verschlüsselt." : "Kann Datei nicht öffnen.";
        EXPECT_NE(Words(screen->Text()).find(text), std::string::npos) << screen->Text();
        if (width == 80 && length <= 12 && present) {
          EXPECT_EQ(screen->Row(1), "  prüfe " + std::string(12 - name.size(), ' ') + name +
                                        "  Datei ist nicht verschlüsselt.");
        }
        (void)memory.Remove("/tmp/status/" + name);
      }
    }
  }
}

}  // namespace
