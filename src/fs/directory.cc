/*
 * Owns one directory handle as the pair fs_ and handle_. The three ways to open meet in OpenAs,
 * and Close, which also runs on destruction, reopening and move assignment, gives the handle back
 * to the file system it came from.
 */
#include "fs/directory.h"

#include <utility>

Directory::Directory(Directory&& other) noexcept
    : fs_(std::exchange(other.fs_, nullptr)), handle_(std::exchange(other.handle_, NoHandle)) {}

Directory& Directory::operator=(Directory&& other) noexcept {
  // Without this test, assigning an object to itself would close its directory.
  if (this != &other) {
    (void)Close();  // a directory's close loses nothing
    fs_ = std::exchange(other.fs_, nullptr);
    handle_ = std::exchange(other.handle_, NoHandle);
  }
  return *this;
}

Directory::~Directory() {
  (void)Close();  // the backstop; an owner that wants the error has closed already
}

FsError Directory::Open(FileSystem& fs, DirHandle at, std::string_view path) {
  return OpenAs(How::Listing, fs, at, path);
}

FsError Directory::OpenForLookups(FileSystem& fs, DirHandle at, std::string_view path) {
  return OpenAs(How::Lookups, fs, at, path);
}

FsError Directory::OpenBelow(FileSystem& fs, DirHandle dir, std::string_view name) {
  return OpenAs(How::Below, fs, dir, name);
}

// What was held is closed before at is used, so at must not be this object's own handle.
FsError Directory::OpenAs(How how, FileSystem& fs, DirHandle at, std::string_view path) {
  (void)Close();
  DirHandle handle = NoHandle;
  const FsError error = how == How::Listing   ? fs.OpenDirectory(at, path, handle)
                        : how == How::Lookups ? fs.OpenDirectoryPath(at, path, handle)
                                              : fs.OpenSubdirectory(at, path, handle);
  if (error != FsError::None) return error;
  fs_ = &fs;
  handle_ = handle;
  return FsError::None;
}

FsError Directory::Close() {
  if (fs_ == nullptr) return FsError::None;
  // Cleared before the call, so the destructor does not repeat a close that failed.
  FileSystem* fs = std::exchange(fs_, nullptr);
  return fs->CloseDirectory(std::exchange(handle_, NoHandle));
}
