// How a call of the file system (or of the output it writes to) ended:
// vk's own kinds of error, so that the code above fs/ names no system's
// error numbers. Each system maps its own codes to these in one place
// (posix_fs_error.cc, windows_fs_error.cc); a code that no kind stands
// for still travels, carried as the system gave it, so that a message
// can name it.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>

enum class FsError : int32_t {
  None = 0,         // success
  NotPermitted,     // EPERM
  NotFound,         // ENOENT
  Interrupted,      // EINTR
  Io,               // EIO
  NoDeviceAddress,  // ENXIO: a FIFO without a reader, a device gone
  BadHandle,        // EBADF
  WouldBlock,       // EAGAIN (EWOULDBLOCK)
  Access,           // EACCES
  Exists,           // EEXIST
  NoDevice,         // ENODEV
  NotDirectory,     // ENOTDIR
  IsDirectory,      // EISDIR
  Invalid,          // EINVAL
  TooManyOpen,      // EMFILE
  NotApplicable,    // ENOTTY: a control the file (system) does not have
  TooLarge,         // EFBIG
  NoSpace,          // ENOSPC
  ReadOnly,         // EROFS
  BrokenPipe,       // EPIPE
  Range,            // ERANGE
  NotImplemented,   // ENOSYS
  NoData,           // ENODATA
  SymbolicLink,     // ELOOP: a link where none may be
  NotSupported,     // ENOTSUP (EOPNOTSUPP)
  Stale,            // ESTALE
  QuotaExceeded,    // EDQUOT
  NotConnected,     // ENOTCONN
  TimedOut,         // ETIMEDOUT
  Busy,             // EBUSY
  NameTooLong,      // ENAMETOOLONG
  NotEmpty,         // ENOTEMPTY
  Overflow,         // EOVERFLOW
  NotSeekable,      // ESPIPE
  CrossDevice,      // EXDEV
  // Values from here on carry a system's code that no kind stands for.
  FirstSystemCode = 0x10000,
};

// An error that no kind stands for, carrying the system's code (> 0).
FsError OtherSystemError(int code);
// The system's code an error of OtherSystemError carries; 0 for a kind.
int SystemCodeOf(FsError error);

// The error's name as a programmer reads it ("EIO", "EBADF"; the system's
// own name of a code no kind stands for, "Fehler N" where it has none):
// the message for a failure that has no words of its own.
std::string ErrorName(FsError error);
// The error's name on a stream, as a failed test shows it.
std::ostream& operator<<(std::ostream& out, FsError error);

// The system's own name of a code no kind stands for, empty where it has
// none: each system's file of error kinds defines it.
std::string SystemCodeName(int code);
