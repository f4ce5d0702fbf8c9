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
  const HeaderRead header = ReadHeader(fs, handle);
  status.Kind = header.Kind;
  status.Truncated = MissingBytes(header, info.Size) != 0;
  status.CloseFailed = fs.Close(handle) != 0;
  return status;
}

FileResult ResultOf(const FileStatus& status) {
  if (!status.Opened) return FileResult::Failed;
  return status.CloseFailed ? FileResult::Fatal : FileResult::Succeeded;
}
