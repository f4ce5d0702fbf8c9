#include "ops/file_status.h"

FileStatus ReadFileStatus(FileSystem& fs, DirHandle dir, std::string_view name) {
  FileStatus status;
  FileHandle handle;
  if (fs.Open(dir, name, OpenMode::Read, Follow::Yes, handle) != 0) return status;
  status.Opened = true;
  uint8_t header[OldHeaderSize];
  std::size_t got;
  const bool read = fs.Read(handle, header, sizeof header, got) == 0;
  status.Kind = RecognizeHeader(header, read ? sizeof header : 0);
  status.CloseFailed = fs.Close(handle) != 0;
  return status;
}
