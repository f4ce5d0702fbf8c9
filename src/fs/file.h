// An open file that closes itself. Move-only: one owner closes it. Close()
// reports the close's error, which the owner of a written file must hear;
// the destructor closes what is still open and drops the error, as a
// backstop for the ways out where nothing written is at stake.
#pragma once

#include <string_view>

#include "fs/file_system.h"

class File {
 public:
  File() = default;
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File();

  // Opens name in dir; on failure the file stays closed.
  [[nodiscard]] FsError Open(FileSystem& fs, DirHandle dir, std::string_view name, OpenMode mode,
                             Follow follow);
  // fs.OpenUnnamed: a new file in dir without a name; on failure closed.
  [[nodiscard]] FsError OpenUnnamed(FileSystem& fs, DirHandle dir);
  // Closes the file; 0 when it was not open. Closed afterwards in any case.
  [[nodiscard]] FsError Close();

  bool IsOpen() const { return fs_ != nullptr; }
  // The handle for the file system's calls; only while open.
  FileHandle Handle() const { return handle_; }

 private:
  FileSystem* fs_ = nullptr;  // null while closed
  FileHandle handle_ = -1;
};
