#include "app/report_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include "app/batch_fixture.h"

namespace {

using ReportFileTest = BatchTest;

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
  const ReportDate date{1995, 12, 21, 9, 5};
  ReportFile report(fs);
  report.Open(date);
  report.Close();
  EXPECT_EQ(Report(), "Velkaris Report-Datei\r\n*** erzeugt am 12.21.1995 / 9:5 ***\r\n\r\n");
}

TEST_F(ReportFileTest, ReplacesAnEarlierReport) {
  WriteFileBytes(Path("VELKARIS.RPT"), std::string(10000, 'x'));
  ReportFile report(fs);
  report.Open(FixedDate);
  report.Close();
  EXPECT_EQ(Report(), ReportHeader);
}

TEST_F(ReportFileTest, ReadOnlyReportOrLinkMeansNoReport) {
  WriteFileBytes(Path("VELKARIS.RPT"), "kept");
  chmod(Path("VELKARIS.RPT").c_str(), 0444);
  ReportFile report(fs);
  report.Open(FixedDate);
  EXPECT_FALSE(report.IsOpen());
  report.AddLine("ignored");
  report.Close();
  EXPECT_EQ(Report(), "kept");

  unlink(Path("VELKARIS.RPT").c_str());
  WriteFileBytes(Path("elsewhere"), "other");
  symlink(Path("elsewhere").c_str(), Path("VELKARIS.RPT").c_str());
  report.Open(FixedDate);
  EXPECT_FALSE(report.IsOpen());
  EXPECT_EQ(ReadFileBytes(Path("elsewhere")), "other");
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
  for (int i = 0; i < 100 && report.IsOpen(); ++i) report.AddLine(std::string(100, 'z'));
  EXPECT_FALSE(report.IsOpen());
  report.AddLine("after");
  report.Close();
  EXPECT_EQ(Report(), "");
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
