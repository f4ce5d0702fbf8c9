// The report file of a run: VELKARIS.RPT in the current directory, code
// page 437 text with CR LF line ends, a dated header, one line per file.
#pragma once

#include <string>
#include <string_view>

#include "fs/file.h"
#include "fs/file_system.h"

constexpr char ReportFileName[] = "VELKARIS.RPT";

struct ReportDate {
  int Year, Month, Day, Hour, Minute;
};

// The local clock's date and time.
ReportDate LocalReportDate();

// Closed until Open; every write of a closed report does nothing. When
// the file cannot be made or a write fails, the report is given up
// (closed) with a one-line notice on the screen.
class ReportFile {
 public:
  explicit ReportFile(FileSystem& fs) : fs_(fs) {}
  ~ReportFile() { Close(); }
  ReportFile(const ReportFile&) = delete;
  ReportFile& operator=(const ReportFile&) = delete;

  // Creates the file in the current directory (mode 0600), or empties the
  // caller's own one; a link, a read-only file or another user's is left
  // alone: no report. Then writes the header lines with date.
  void Open(const ReportDate& date);
  // Text (UTF-8, converted to code page 437: "?" for a character it
  // lacks), then, for AddLine, CR LF.
  void AddLine(std::string_view text);
  void AddText(std::string_view text);
  // Writes out what is buffered and closes the file.
  void Close();
  bool IsOpen() const { return file_.IsOpen(); }

 private:
  void WriteBuffered();
  void GiveUp();

  FileSystem& fs_;
  File file_;
  std::string buffer_;  // code page 437 bytes not yet written
};
