// Windows' error codes as vk's kinds: the messages of a failed call read
// as on Linux where a kind stands for the code, and name its number where
// none does.
#include "fs/windows_fs_error.h"

#include <gtest/gtest.h>
#include <windows.h>

namespace {

// Several codes may share one kind, so the way back from kind to code is not unique: a full disk
// reaches vk under two codes and reads ENOSPC for both. Sharing and lock violations both become
// WouldBlock, which callers see as a file in use.
TEST(WindowsFsError, CodesReadAsTheKindsVkTellsApart) {
  const struct {
    DWORD code;
    FsError kind;
    const char* name;
  } cases[] = {
      {ERROR_SUCCESS, FsError::None, "0"},
      {ERROR_FILE_NOT_FOUND, FsError::NotFound, "ENOENT"},
      {ERROR_PATH_NOT_FOUND, FsError::NotFound, "ENOENT"},
      {ERROR_ACCESS_DENIED, FsError::Access, "EACCES"},
      {ERROR_DISK_FULL, FsError::NoSpace, "ENOSPC"},
      {ERROR_HANDLE_DISK_FULL, FsError::NoSpace, "ENOSPC"},
      {ERROR_WRITE_PROTECT, FsError::ReadOnly, "EROFS"},
      {ERROR_FILE_EXISTS, FsError::Exists, "EEXIST"},
      {ERROR_ALREADY_EXISTS, FsError::Exists, "EEXIST"},
      {ERROR_CRC, FsError::Io, "EIO"},
      {ERROR_BROKEN_PIPE, FsError::BrokenPipe, "EPIPE"},
      {ERROR_NO_DATA, FsError::BrokenPipe, "EPIPE"},
      {ERROR_NOT_ENOUGH_QUOTA, FsError::QuotaExceeded, "EDQUOT"},
      {ERROR_SHARING_VIOLATION, FsError::WouldBlock, "EAGAIN"},
      {ERROR_LOCK_VIOLATION, FsError::WouldBlock, "EAGAIN"},
  };
  for (const auto& c : cases) {
    // The trace gives the code, as a failing row could not be told from its kind alone.
    SCOPED_TRACE(c.code);
    EXPECT_EQ(FsErrorOfWindowsError(c.code), c.kind);
    EXPECT_EQ(ErrorName(FsErrorOfWindowsError(c.code)), c.name);
  }
}

TEST(WindowsFsError, ACodeWithoutAKindIsCarriedAndNamedByItsNumber) {
  const FsError reparse = FsErrorOfWindowsError(ERROR_NOT_A_REPARSE_POINT);
  // The number survives the conversion, so the message can show it: 4390 becomes "Fehler 4390".
  // Two codes without a kind must also stay unequal, not merge into one general error.
  EXPECT_EQ(SystemCodeOf(reparse), ERROR_NOT_A_REPARSE_POINT);
  EXPECT_EQ(ErrorName(reparse), "Fehler 4390");
  EXPECT_NE(reparse, FsErrorOfWindowsError(ERROR_INVALID_REPARSE_DATA));
}

}  // namespace
