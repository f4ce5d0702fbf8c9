/*
 * Ties an open file's handle to the file system that opened it. Both opening methods set the pair
 * only on success, and Close or a move clears it, so one handle is not closed twice.
 */
#include "fs/file.h"

#include <utility>

File::File(File&& other) noexcept
    : fs_(std::exchange(other.fs_, nullptr)), handle_(std::exchange(other.handle_, -1)) {}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    (void)Close();  // what this held is replaced: nothing written is at stake here
    fs_ = std::exchange(other.fs_, nullptr);
    handle_ = std::exchange(other.handle_, -1);
  }
  return *this;
}

File::~File() {
  (void)Close();  // the backstop: an owner with data at stake has closed already
}

FsError File::Open(FileSystem& fs, DirHandle dir, std::string_view name, OpenMode mode,
                   Follow follow) {
  (void)Close();
  // Holds no value until fs.Open succeeds; the failure path returns without reading it.
  FileHandle handle;
  if (const FsError error = fs.Open(dir, name, mode, follow, handle); error != FsError::None)
    return error;
  fs_ = &fs;
  handle_ = handle;
  return FsError::None;
}

FsError File::OpenUnnamed(FileSystem& fs, DirHandle dir) {
  (void)Close();
  FileHandle handle;
  if (const FsError error = fs.OpenUnnamed(dir, handle); error != FsError::None) return error;
  fs_ = &fs;
  handle_ = handle;
  return FsError::None;
}

FsError File::Close() {
  if (fs_ == nullptr) return FsError::None;
  // fs_ is null before the close is tried, so its error is reported once and a second Close
  // returns None.
  FileSystem* fs = std::exchange(fs_, nullptr);
  return fs->Close(std::exchange(handle_, -1));
}
