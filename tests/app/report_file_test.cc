/*
 * Runs the report writer on real files in the fixture's scratch directory and looks at the bytes
 * of VELKARIS.RPT, the file's mode, IsOpen and the captured screen. The usual path is Open, which
 * puts the header first, then added text, then a close by call or by scope. Faults are set on fs
 * before Open, because the report works through that object.
 */
#include "app/report_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "app/batch_fixture.h"

namespace {

using ReportFileTest = BatchTest;

// UTF-8 text comes out in code page 437: Ü as 0x9A, ä as 0x84, the euro sign and the stray 0xFF as
// one '?' each. AddText ends no line, so the first AddLine continues it.
TEST_F(ReportFileTest, WritesCodePage437LinesWithCrLf) {
  {
    ReportFile report(fs);
    report.Open(FixedDate);
    ASSERT_TRUE(report.IsOpen());
    report.AddText("CBC-VERSCHLÜSSELT -> ");
    report.AddLine("dir/a.txt        -> erfolgreich fertig.");
    report.AddLine("ä€\xFF");  // a character the code page lacks, and invalid UTF-8
    report.AddLine("");
    report.AddLine("Velkaris beendet.");
  }  // closed here
  EXPECT_EQ(Report(), std::string(ReportHeader) +
                          "CBC-VERSCHL\x9ASSELT -> dir/a.txt        -> erfolgreich fertig.\r\n"
                          "\x84??\r\n\r\nVelkaris beendet.\r\n");
}

TEST_F(ReportFileTest, HeaderShowsMonthFirstWithoutLeadingZeros) {
  // Year, month, day, hour, minute. A day above 12 exposes a swap with the month, and 9 and 5
  // expose padding.
  const ReportDate date{1995, 12, 21, 9, 5};
  ReportFile report(fs);
  report.Open(date);
  report.Close();
  EXPECT_EQ(Report(), "Velkaris Report-Datei\r\n*** erzeugt am 12.21.1995 / 9:5 ***\r\n\r\n");
}

TEST_F(ReportFileTest, ReplacesAnEarlierReport) {
  // Much longer than the header, so an old tail that was not cut off would show.
  WriteFileBytes(Path("VELKARIS.RPT"), std::string(10000, 'x'));
  ReportFile report(fs);
  report.Open(FixedDate);
  report.Close();
  EXPECT_EQ(Report(), ReportHeader);
}

// What stands as VELKARIS.RPT and is not the caller's own single-named
// file is left as it is, and the screen says that no report is written.
TEST_F(ReportFileTest, ForeignOrOddReportIsLeftAloneWithANotice) {
  const std::string rpt = Path("VELKARIS.RPT");
  struct Case {
    const char* name;
    std::function<void()> make;
  };
  const std::vector<Case> cases = {
      {"read-only", [&] { chmod(rpt.c_str(), 0444); }},
      {"another user's, writable by all",
       [&] {
         // Mode 0666 lets the caller write whoever the owner is, so the refusal has to come from
         // the ownership.
         chmod(rpt.c_str(), 0666);
         ASSERT_EQ(chown(rpt.c_str(), 65534, 65534), 0);
       }},
      {"a second name", [&] { link(rpt.c_str(), Path("other").c_str()); }},
      {"a link",
       [&] {
         rename(rpt.c_str(), Path("other").c_str());
         symlink(Path("other").c_str(), rpt.c_str());
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedScreen fresh;
    // Both names go first: link fails if the new name exists, and a write through a leftover
    // symbolic link would land in its target.
    std::filesystem::remove(Path("other"));
    std::filesystem::remove(rpt);
    WriteFileBytes(rpt, "kept");
    c.make();
    ReportFile report(fs);
    report.Open(FixedDate);
    EXPECT_FALSE(report.IsOpen());
    report.AddLine("ignored");
    report.Close();
    EXPECT_EQ(ReadFileBytes(rpt), "kept");
    EXPECT_EQ(fresh->Text(), "Report-Datei VELKARIS.RPT kann nicht geschrieben werden.\n");
  }
}

// A write-only open of a FIFO normally waits for a reader. None comes here, so a blocking Open
// would hang the test.
TEST_F(ReportFileTest, FifoDoesNotHoldUpTheRun) {
  ASSERT_EQ(mkfifo(Path("VELKARIS.RPT").c_str(), 0600), 0);
  ReportFile report(fs);
  report.Open(FixedDate);
  EXPECT_FALSE(report.IsOpen());
}

TEST_F(ReportFileTest, NewReportIsTheOwnersOnly) {
  // With nothing masked, 0600 can come only from the report's own code. The umask is process-wide,
  // so it is restored before the checks.
  const mode_t before = umask(0);
  ReportFile report(fs);
  report.Open(FixedDate);
  report.Close();
  umask(before);
  struct stat info;
  ASSERT_EQ(stat(Path("VELKARIS.RPT").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(ReportFileTest, UnopenedReportWritesNothing) {
  ReportFile report(fs);
  report.AddText("x");
  report.AddLine("y");
  report.Close();
  EXPECT_FALSE(PathExists(Path("VELKARIS.RPT")));
}

// A full disk shows at a later write or at the close: the report is then
// given up, and every later write does nothing.
TEST_F(ReportFileTest, WriteFailureGivesTheReportUp) {
  fs.FailCallsOnPath(FsCall::Write, "VELKARIS.RPT");
  ReportFile report(fs);
  report.Open(FixedDate);
  ASSERT_TRUE(report.IsOpen());
  // Each line is 102 bytes with its CR LF, so 100 rounds offer 10200 bytes, enough to push
  // buffered text out to the failing write.
  for (int i = 0; i < 100 && report.IsOpen(); ++i) report.AddLine(std::string(100, 'z'));
  EXPECT_FALSE(report.IsOpen());
  report.AddLine("after");
  report.Close();
  EXPECT_EQ(Report(), "");
  EXPECT_EQ(screen->Text(), "Report-Datei VELKARIS.RPT kann nicht geschrieben werden.\n");
}

TEST_F(ReportFileTest, CloseFailureIsSilent) {
  fs.FailCallsOnPath(FsCall::Close, "VELKARIS.RPT");
  ReportFile report(fs);
  report.Open(FixedDate);
  report.AddLine("line");
  report.Close();
  EXPECT_FALSE(report.IsOpen());
  EXPECT_EQ(Report(), std::string(ReportHeader) + "line\r\n");
}

}  // namespace
