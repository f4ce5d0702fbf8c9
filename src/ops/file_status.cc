#include "ops/file_status.h"

#include "fs/file.h"
#include "ops/header_reader.h"

FileStatus ReadFileStatus(FileSystem& fs, DirHandle dir, std::string_view name) {
  FileStatus status;
  File file;
  // Never through a link, and only a file: the name was chosen as a file,
  // and may since lead elsewhere (a device, a FIFO, another user's path).
  if (file.Open(fs, dir, name, OpenMode::Read, Follow::No) != 0) return status;
  const FileHandle handle = file.Handle();
  FileInfo info;
  if (fs.Stat(handle, info) != 0 || !info.Regular) return status;  // opened to read only
  status.Opened = true;
  const HeaderRead header = ReadHeader(fs, handle);
  status.Kind = header.Kind;
  status.Truncated = MissingBytes(header, info.Size) != 0;
  status.CloseFailed = file.Close() != 0;
  return status;
}

FileResult ResultOf(const FileStatus& status) {
  if (!status.Opened) return FileResult::Failed;
  return status.CloseFailed ? FileResult::Fatal : FileResult::Succeeded;
}
