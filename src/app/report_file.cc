#include "app/report_file.h"

#include <time.h>
#include <unistd.h>

#include "platform/console.h"
#include "platform/cp437.h"

namespace {

constexpr std::size_t ReportBufferSize = 4096;

// An existing report is used only when it is the caller's own ordinary
// file with no second name, and its owner may write it (a read-only one
// stays as it is, also for root): a file another user put in its place
// never learns the names of this run's files. It is emptied only then.
bool EmptyOwnFile(FileSystem& fs, FileHandle handle) {
  FileInfo info;
  return fs.Stat(handle, info) == 0 && info.Regular && info.Owner == geteuid() && info.Links == 1 &&
         (info.Mode & 0200) != 0 && fs.Truncate(handle, 0) == 0;
}

void SayNotWritable() {
  WriteLine("Report-Datei VELKARIS.RPT kann nicht geschrieben werden.");
}

}  // namespace

ReportDate LocalReportDate() {
  const time_t now = time(nullptr);
  tm local{};
  localtime_r(&now, &local);
  return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min};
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

void ReportFile::Open(const ReportDate& d) {
  if (isOpen_) return;
  if (fs_.Open(CurrentDirectory, ReportFileName, OpenMode::CreateOrOpen, Follow::No, handle_) !=
      0) {
    SayNotWritable();
    return;
  }
  if (!EmptyOwnFile(fs_, handle_)) {
    (void)fs_.Close(handle_);  // nothing was written to it
    handle_ = NoHandle;
    SayNotWritable();
    return;
  }
  isOpen_ = true;
  AddLine("Velkaris Report-Datei");
  // Month before day, no leading zeros: the header as the program always wrote it.
  AddLine("*** erzeugt am " + std::to_string(d.Month) + "." + std::to_string(d.Day) + "." +
          std::to_string(d.Year) + " / " + std::to_string(d.Hour) + ":" + std::to_string(d.Minute) +
          " ***");
  AddLine("");
}

void ReportFile::AddText(std::string_view text) {
  if (!isOpen_) return;
  AppendCp437(buffer_, text);
  if (buffer_.size() >= ReportBufferSize) WriteBuffered();
}

void ReportFile::AddLine(std::string_view text) {
  if (!isOpen_) return;
  AppendCp437(buffer_, text);
  buffer_ += "\r\n";
  if (buffer_.size() >= ReportBufferSize) WriteBuffered();
}

void ReportFile::Close() {
  if (!isOpen_) return;
  WriteBuffered();
  if (!isOpen_) return;
  isOpen_ = false;
  (void)fs_.Close(handle_);  // a failure here leaves nothing more to give up
  handle_ = NoHandle;
}

void ReportFile::WriteBuffered() {
  if (!buffer_.empty() && fs_.Write(handle_, buffer_.data(), buffer_.size()) != 0) GiveUp();
  buffer_.clear();
}

void ReportFile::GiveUp() {
  (void)fs_.Close(handle_);  // given up already
  handle_ = NoHandle;
  isOpen_ = false;
  SayNotWritable();
}
