// The system's random source: on Linux getrandom, or /dev/urandom where
// the kernel (or a filter around the process) refuses getrandom; on
// Windows BCryptGenRandom. Never anything that could be predicted, such
// as the clock.
#pragma once

#include <cstddef>

// Finds a source that gives bytes; false when neither does. The start-up
// calls it before any file is touched.
[[nodiscard]] bool OpenSystemRandom();

// Fills out with unpredictable bytes from the source OpenSystemRandom found
// (found here on first use), small counts through a reserve that one call
// fills for many; no byte is given twice. Safe from several threads once
// OpenSystemRandom has found the source.
// Should the source fail after it has given bytes, which the kernel does
// not do, the process ends at once rather than go on with predictable bytes.
void SystemRandomBytes(void* out, std::size_t count);

// The system's source itself, without the reserve: count bytes, or the
// process ends (each system's file: posix_system_random.cc,
// windows_system_random.cc).
void SystemSourceBytes(unsigned char* out, std::size_t count);
// The sources tried, as a message names them ("getrandom, /dev/urandom").
const char* SystemRandomSources();
