/*
 * Keeps two sorts of failure in one 32-bit value: the named kinds below FirstSystemCode, and the
 * system's raw codes shifted up by it. OtherSystemError shifts a code in and SystemCodeOf takes it
 * out again. ErrorName turns either sort into text, which the stream operator prints.
 */
#include "fs/fs_error.h"

#include <ostream>
#include <string>

// code must be above 0, since a negative one would land among the named kinds. Code 5 becomes
// 0x10005.
FsError OtherSystemError(int code) {
  return static_cast<FsError>(static_cast<int32_t>(FsError::FirstSystemCode) + code);
}

int SystemCodeOf(FsError error) {
  const auto value = static_cast<int32_t>(error);
  const auto first = static_cast<int32_t>(FsError::FirstSystemCode);
  // 0x10005 gives 5 back, while Io lies below the border and gives 0.
  return value >= first ? value - first : 0;
}

// The kinds' names are POSIX's on every system, as glibc spells them.
std::string ErrorName(FsError error) {
  // There is no default label, so a compiler that warns of unhandled enumerators points to a kind
  // added without a name. A carried code matches no case and drops out to the lookup below.
  switch (error) {
    case FsError::None:
      return "0";
    case FsError::NotPermitted:
      return "EPERM";
    case FsError::NotFound:
      return "ENOENT";
    case FsError::Interrupted:
      return "EINTR";
    case FsError::Io:
      return "EIO";
    case FsError::NoDeviceAddress:
      return "ENXIO";
    case FsError::BadHandle:
      return "EBADF";
    case FsError::WouldBlock:
      return "EAGAIN";
    case FsError::Access:
      return "EACCES";
    case FsError::Exists:
      return "EEXIST";
    case FsError::NoDevice:
      return "ENODEV";
    case FsError::NotDirectory:
      return "ENOTDIR";
    case FsError::IsDirectory:
      return "EISDIR";
    case FsError::Invalid:
      return "EINVAL";
    case FsError::TooManyOpen:
      return "EMFILE";
    case FsError::NotApplicable:
      return "ENOTTY";
    case FsError::TooLarge:
      return "EFBIG";
    case FsError::NoSpace:
      return "ENOSPC";
    case FsError::ReadOnly:
      return "EROFS";
    case FsError::BrokenPipe:
      return "EPIPE";
    case FsError::Range:
      return "ERANGE";
    case FsError::NotImplemented:
      return "ENOSYS";
    case FsError::NoData:
      return "ENODATA";
    case FsError::SymbolicLink:
      return "ELOOP";
    case FsError::NotSupported:
      return "EOPNOTSUPP";
    case FsError::Stale:
      return "ESTALE";
    case FsError::QuotaExceeded:
      return "EDQUOT";
    case FsError::NotConnected:
      return "ENOTCONN";
    case FsError::TimedOut:
      return "ETIMEDOUT";
    case FsError::Busy:
      return "EBUSY";
    case FsError::NameTooLong:
      return "ENAMETOOLONG";
    case FsError::NotEmpty:
      return "ENOTEMPTY";
    case FsError::Overflow:
      return "EOVERFLOW";
    case FsError::NotSeekable:
      return "ESPIPE";
    case FsError::CrossDevice:
      return "EXDEV";
    case FsError::FirstSystemCode:
      break;
  }
  const int code = SystemCodeOf(error);
  const std::string name = SystemCodeName(code);
  // A code 999 without a name of its own reads "Fehler 999".
  return name.empty() ? "Fehler " + std::to_string(code) : name;
}

std::ostream& operator<<(std::ostream& out, FsError error) {
  return out << ErrorName(error);
}
