#include "platform/system_random.h"

#include <cstring>
#include <mutex>

#include "platform/locked_memory.h"
#include "platform/secure_zero.h"

namespace {

// The small draws (a file's chaining block, its check key) come from a
// reserve filled a page at a time, so that a folder does not make a call
// per file; each byte is handed out once and wiped from the reserve as it
// goes, and the reserve lives in locked memory left out of core dumps.
constexpr std::size_t ReserveSize = 4096;
std::mutex reserveMutex;
unsigned char* reserve = nullptr;  // AllocateLocked(ReserveSize), made on first use
std::size_t reserveLeft = 0;       // bytes at its start not yet handed out

}  // namespace

void SystemRandomBytes(void* out, std::size_t count) {
  auto* bytes = static_cast<unsigned char*>(out);
  if (count > ReserveSize) return SystemSourceBytes(bytes, count);
  std::lock_guard<std::mutex> lock(reserveMutex);
  if (reserve == nullptr) {
    reserve = static_cast<unsigned char*>(AllocateLocked(ReserveSize));
    if (reserve == nullptr) return SystemSourceBytes(bytes, count);
  }
  if (reserveLeft < count) {
    SystemSourceBytes(reserve, ReserveSize);
    reserveLeft = ReserveSize;
  }
  // Taken from the end; what is handed out leaves the reserve.
  unsigned char* taken = reserve + reserveLeft - count;
  std::memcpy(bytes, taken, count);
  SecureZero(taken, count);
  reserveLeft -= count;
}
