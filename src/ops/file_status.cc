#include "ops/file_status.h"

#include "ops/header_reader.h"

FileStatus ReadFileStatus(FileSystem& fs, DirHandle dir, std::string_view name) {
  FileStatus status;
  FileHandle handle;
  // Never through a link, and only a file: the name was chosen as a file,
  // and may since lead elsewhere (a device, a FIFO, another user's path).
  if (fs.Open(dir, name, OpenMode::Read, Follow::No, handle) != 0) return status;
  FileInfo info;
  if (fs.Stat(handle, info) != 0 || !info.Regular) {
    (void)fs.Close(handle);  // opened to read only: nothing to lose
    return status;
  }
  status.Opened = true;
  const Expected<HeaderRead> header = ReadHeader(fs, handle);
  if (header.HasValue()) {
    status.Kind = header->Kind;
    status.Truncated = FitOf(header.Value(), info.Size).Missing != 0;
  } else {
    status.Failure = header.Failure();
  }
  status.CloseFailed = fs.Close(handle) != 0;
  return status;
}

FileResult ResultOf(const FileStatus& status) {
  if (status.CloseFailed) return FileResult::Fatal;
  return !status.Opened || status.Failure.Error != 0 ? FileResult::Failed : FileResult::Succeeded;
}
