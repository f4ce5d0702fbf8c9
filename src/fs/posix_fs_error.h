// The POSIX system's error numbers as vk's kinds: the one place an errno
// value becomes an FsError.
#pragma once

#include "fs/fs_error.h"

// The kind of an errno value (0 is FsError::None); one no kind stands
// for is carried as it is.
FsError FsErrorOfErrno(int value);
