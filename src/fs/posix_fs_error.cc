/*
 * Translates errno numbers into FsError kinds through a constant table searched from the top, and
 * separately looks up the symbolic name of a system code; neither path keeps state or reads errno
 * itself.
 */
#include "fs/posix_fs_error.h"

#include <errno.h>
#include <string.h>

#include <string>

namespace {

struct ErrnoKind {
  int Value;
  FsError Kind;
};

// EWOULDBLOCK and EOPNOTSUPP are EAGAIN and ENOTSUP on Linux, apart on
// some other systems; either reads as the one kind.
constexpr ErrnoKind Kinds[] = {
    {EPERM, FsError::NotPermitted},
    {ENOENT, FsError::NotFound},
    {EINTR, FsError::Interrupted},
    {EIO, FsError::Io},
    {ENXIO, FsError::NoDeviceAddress},
    {EBADF, FsError::BadHandle},
    {EAGAIN, FsError::WouldBlock},
    {EWOULDBLOCK, FsError::WouldBlock},
    {EACCES, FsError::Access},
    {EEXIST, FsError::Exists},
    {ENODEV, FsError::NoDevice},
    {ENOTDIR, FsError::NotDirectory},
    {EISDIR, FsError::IsDirectory},
    {EINVAL, FsError::Invalid},
    {EMFILE, FsError::TooManyOpen},
    {ENOTTY, FsError::NotApplicable},
    {EFBIG, FsError::TooLarge},
    {ENOSPC, FsError::NoSpace},
    {EROFS, FsError::ReadOnly},
    {EPIPE, FsError::BrokenPipe},
    {ERANGE, FsError::Range},
    {ENOSYS, FsError::NotImplemented},
    {ENODATA, FsError::NoData},
    {ELOOP, FsError::SymbolicLink},
    {ENOTSUP, FsError::NotSupported},
    {EOPNOTSUPP, FsError::NotSupported},
    {ESTALE, FsError::Stale},
    {EDQUOT, FsError::QuotaExceeded},
    {ENOTCONN, FsError::NotConnected},
    {ETIMEDOUT, FsError::TimedOut},
    {EBUSY, FsError::Busy},
    {ENAMETOOLONG, FsError::NameTooLong},
    {ENOTEMPTY, FsError::NotEmpty},
    {EOVERFLOW, FsError::Overflow},
    {ESPIPE, FsError::NotSeekable},
    {EXDEV, FsError::CrossDevice},
};

}  // namespace

// The first matching row wins, so where EWOULDBLOCK equals EAGAIN its own row is never reached;
// this is harmless only while rows that may share a number name the same kind.
FsError FsErrorOfErrno(int value) {
  // Zero has no row in the table: without this test, success would fall through to
  // OtherSystemError.
  if (value == 0) return FsError::None;
  for (const ErrnoKind& kind : Kinds) {
    if (kind.Value == value) return kind.Kind;
  }
  return OtherSystemError(value);
}

std::string SystemCodeName(int code) {
  // strerrorname_np, a GNU extension, gives "ENOENT" for ENOENT and null for a number it doesn't
  // know.
  const char* name = strerrorname_np(code);
  // Building a std::string from a null pointer is undefined, so an unknown code becomes an empty
  // string.
  return name != nullptr ? name : "";
}
