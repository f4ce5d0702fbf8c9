// The system's random source.
#pragma once

#include <cstddef>

// Fills out with unpredictable bytes; cannot fail.
void SystemRandomBytes(void* out, std::size_t count);
