// An open directory that closes itself, as File is an open file. Move-only:
// one owner closes it. Close() reports the close's error; the destructor
// closes what is still open and drops it (a directory's close writes
// nothing: what must reach the disk is synced before).
#pragma once

#include <string_view>

#include "fs/file_system.h"

class Directory {
 public:
  Directory() = default;
  Directory(Directory&& other) noexcept;
  Directory& operator=(Directory&& other) noexcept;
  Directory(const Directory&) = delete;
  Directory& operator=(const Directory&) = delete;
  ~Directory();

  // fs.OpenDirectory; on failure the directory stays closed.
  [[nodiscard]] FsError Open(FileSystem& fs, DirHandle at, std::string_view path);
  // fs.OpenDirectoryPath: for looking names up in it only.
  [[nodiscard]] FsError OpenForLookups(FileSystem& fs, DirHandle at, std::string_view path);
  // fs.OpenSubdirectory: the entry name of dir, never through a link.
  [[nodiscard]] FsError OpenBelow(FileSystem& fs, DirHandle dir, std::string_view name);
  // Closes the directory; 0 when it was not open. Closed afterwards in any case.
  [[nodiscard]] FsError Close();

  bool IsOpen() const { return fs_ != nullptr; }
  // The handle for the file system's calls; NoHandle while closed.
  DirHandle Handle() const { return handle_; }

 private:
  enum class How : uint8_t { Listing, Lookups, Below };
  FsError OpenAs(How how, FileSystem& fs, DirHandle at, std::string_view path);

  FileSystem* fs_ = nullptr;  // null while closed
  DirHandle handle_ = NoHandle;
};
