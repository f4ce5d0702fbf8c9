// Windows' error codes (GetLastError) as vk's kinds: the one place such a
// code becomes an FsError.
#pragma once

#include <cstdint>

#include "fs/fs_error.h"

// The kind of a Windows error code (0 is FsError::None); one no kind
// stands for is carried as it is.
FsError FsErrorOfWindowsError(uint32_t code);
