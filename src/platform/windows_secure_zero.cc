/*
 * Zeroes memory through a call the compiler may not drop as a dead store.
 */
#include <windows.h>

#include "platform/secure_zero.h"

void SecureZero(void* data, std::size_t size) {
  SecureZeroMemory(data, size);
}
