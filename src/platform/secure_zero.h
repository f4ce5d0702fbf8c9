// Clearing of secrets that the compiler may not drop as a dead store.
#pragma once

#include <cstddef>

void SecureZero(void* data, std::size_t size);
