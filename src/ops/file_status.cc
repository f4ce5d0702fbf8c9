#include "ops/file_status.h"

#include "fs/file.h"
#include "ops/header_reader.h"

FileStatus ReadFileStatus(FileSystem& fs, DirHandle dir, std::string_view name) {
  FileStatus status;
  File file;
  // Never through a link, and only a file: the name was chosen as a file,
  // and may since lead elsewhere (a device, a FIFO, another user's path).
  if (const FsError error = file.Open(fs, dir, name, OpenMode::Read, Follow::No);
      error != FsError::None) {
    status.Failure = {IoFile::Source, IoCause::Open, error};
    return status;
  }
  const FileHandle handle = file.Handle();
  FileInfo info;
  if (const FsError error = fs.Stat(handle, info); error != FsError::None) {
    status.Failure = {IoFile::Source, IoCause::Unreadable, error};
    return status;
  }
  if (!info.Regular) return status;  // opened to read only
  status.Opened = true;
  const Expected<HeaderRead> header = ReadHeader(fs, handle);
  if (header.HasValue()) {
    status.Kind = header->Kind;
    status.Truncated = FitOf(header.Value(), info.Size).Missing != 0;
  } else {
    status.Failure = header.Failure();
  }
  status.CloseFailed = file.Close() != FsError::None;
  return status;
}

FileResult ResultOf(const FileStatus& status) {
  if (status.CloseFailed) return FileResult::Fatal;
  return !status.Opened || status.Failure.Error != FsError::None ? FileResult::Failed
                                                                 : FileResult::Succeeded;
}
