#include "platform/secure_zero.h"

#include <string.h>

void SecureZero(void* data, std::size_t size) {
  explicit_bzero(data, size);
}
