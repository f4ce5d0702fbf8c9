#include "app/report_file.h"

#include <utility>

#include "platform/console.h"
#include "platform/cp437.h"
#include "platform/local_time.h"

namespace {

constexpr std::size_t ReportBufferSize = 4096;

// An existing report is used only when it is the caller's own ordinary
// file with no second name, and its owner may write it (a read-only one
// stays as it is, also for root): a file another user put in its place
// never learns the names of this run's files. It is emptied only then.
bool EmptyOwnFile(FileSystem& fs, FileHandle handle) {
  FileInfo info;
  return fs.Stat(handle, info) == FsError::None && info.Regular && OwnedByCaller(info) &&
         info.Links == 1 && (info.Mode & 0200) != 0 && fs.Truncate(handle, 0) == FsError::None;
}

void SayNotWritable() {
  WriteLine("Report-Datei VELKARIS.RPT kann nicht geschrieben werden.");
}

}  // namespace

ReportDate LocalReportDate() {
  const LocalTime now = LocalTimeNow();
  return {now.Year, now.Month, now.Day, now.Hour, now.Minute};
}

namespace {

// In code page 437, "?" for what the screen would not show either (so
// that each report line stays one line) and for what the code page lacks.
void AppendCp437(std::string& out, std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    const int byte = UnicodeToCp437(ShownAs(NextCodePoint(text, pos)));
    out += byte < 0 ? '?' : static_cast<char>(byte);
  }
}

}  // namespace

void ReportFile::Open(const ReportDate& date) {
  if (IsOpen()) return;
  File file;
  if (file.Open(fs_, CurrentDirectory, ReportFileName, OpenMode::CreateOrOpen, Follow::No) !=
          FsError::None ||
      !EmptyOwnFile(fs_, file.Handle())) {
    SayNotWritable();  // nothing was written to it
    return;
  }
  file_ = std::move(file);
  AddLine("Velkaris Report-Datei");
  // Month before day, no leading zeros: the header as the program always wrote it.
  AddLine("*** erzeugt am " + std::to_string(date.Month) + "." + std::to_string(date.Day) + "." +
          std::to_string(date.Year) + " / " + std::to_string(date.Hour) + ":" +
          std::to_string(date.Minute) + " ***");
  AddLine("");
}

void ReportFile::AddText(std::string_view text) {
  if (!IsOpen()) return;
  AppendCp437(buffer_, text);
  if (buffer_.size() >= ReportBufferSize) WriteBuffered();
}

void ReportFile::AddLine(std::string_view text) {
  if (!IsOpen()) return;
  AppendCp437(buffer_, text);
  buffer_ += "\r\n";
  if (buffer_.size() >= ReportBufferSize) WriteBuffered();
}

void ReportFile::Close() {
  if (!IsOpen()) return;
  WriteBuffered();
  (void)file_.Close();  // a failure here leaves nothing more to give up
}

void ReportFile::WriteBuffered() {
  if (!buffer_.empty() &&
      fs_.Write(file_.Handle(), buffer_.data(), buffer_.size()) != FsError::None)
    GiveUp();
  buffer_.clear();
}

void ReportFile::GiveUp() {
  (void)file_.Close();  // given up already
  SayNotWritable();
}
