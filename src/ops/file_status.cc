#include "ops/file_status.h"

#include "ops/header_reader.h"

FileStatus ReadFileStatus(FileSystem& fs, DirHandle dir, std::string_view name) {
  FileStatus status;
  FileHandle handle;
  if (fs.Open(dir, name, OpenMode::Read, Follow::Yes, handle) != 0) return status;
  status.Opened = true;
  const HeaderRead header = ReadHeader(fs, handle);
  status.Kind = header.Kind;
  FileInfo info;
  status.Truncated = fs.Stat(handle, info) == 0 && MissingBytes(header, info.Size) != 0;
  status.CloseFailed = fs.Close(handle) != 0;
  return status;
}
