#include "fs/windows_fs_error.h"

#include <windows.h>

#include <string>

namespace {

struct CodeKind {
  DWORD Code;
  FsError Kind;
};

// What vk tells apart. A sharing violation is another program holding the
// file open in a way vk's open or rename cannot share, for now: EAGAIN's kind.
constexpr CodeKind Kinds[] = {
    {ERROR_FILE_NOT_FOUND, FsError::NotFound},
    {ERROR_PATH_NOT_FOUND, FsError::NotFound},
    {ERROR_TOO_MANY_OPEN_FILES, FsError::TooManyOpen},
    {ERROR_ACCESS_DENIED, FsError::Access},
    {ERROR_INVALID_HANDLE, FsError::BadHandle},
    {ERROR_WRITE_PROTECT, FsError::ReadOnly},
    {ERROR_NOT_READY, FsError::NoDevice},
    {ERROR_CRC, FsError::Io},
    {ERROR_SEEK, FsError::Io},
    {ERROR_WRITE_FAULT, FsError::Io},
    {ERROR_READ_FAULT, FsError::Io},
    {ERROR_GEN_FAILURE, FsError::Io},
    {ERROR_IO_DEVICE, FsError::Io},
    {ERROR_HANDLE_DISK_FULL, FsError::NoSpace},
    {ERROR_DISK_FULL, FsError::NoSpace},
    {ERROR_BUSY, FsError::Busy},
    {ERROR_SHARING_VIOLATION, FsError::WouldBlock},
    {ERROR_LOCK_VIOLATION, FsError::WouldBlock},
    {ERROR_FILENAME_EXCED_RANGE, FsError::NameTooLong},
    {ERROR_DIR_NOT_EMPTY, FsError::NotEmpty},
    {ERROR_NOT_SAME_DEVICE, FsError::CrossDevice},
    {ERROR_NOT_SUPPORTED, FsError::NotSupported},
    {ERROR_DEV_NOT_EXIST, FsError::NoDevice},
    {ERROR_NETNAME_DELETED, FsError::NotConnected},
    {ERROR_FILE_EXISTS, FsError::Exists},
    {ERROR_ALREADY_EXISTS, FsError::Exists},
    {ERROR_INVALID_PARAMETER, FsError::Invalid},
    {ERROR_BROKEN_PIPE, FsError::BrokenPipe},
    {ERROR_NO_DATA, FsError::BrokenPipe},
    {ERROR_CALL_NOT_IMPLEMENTED, FsError::NotImplemented},
    {ERROR_DIRECTORY, FsError::NotDirectory},
    {ERROR_FILE_TOO_LARGE, FsError::TooLarge},
    {ERROR_CANT_RESOLVE_FILENAME, FsError::SymbolicLink},
    {ERROR_SEM_TIMEOUT, FsError::TimedOut},
    {ERROR_OPERATION_ABORTED, FsError::Interrupted},
    {ERROR_NOT_ENOUGH_QUOTA, FsError::QuotaExceeded},
};

}  // namespace

FsError FsErrorOfWindowsError(uint32_t code) {
  if (code == ERROR_SUCCESS) return FsError::None;
  for (const CodeKind& kind : Kinds) {
    if (kind.Code == code) return kind.Kind;
  }
  return OtherSystemError(static_cast<int>(code));
}

// Windows names its codes by number and a sentence in the user's
// language, which a line of vk's would not fit: "Fehler N" says it.
std::string SystemCodeName(int) {
  return {};
}
