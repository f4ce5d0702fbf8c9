/*
 * Wipes through explicit_bzero, which the compiler may not drop as a dead store.
 */
#include <string.h>

#include "platform/secure_zero.h"

void SecureZero(void* data, std::size_t size) {
  explicit_bzero(data, size);
}
