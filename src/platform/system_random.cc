#include "platform/system_random.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/locked_memory.h"
#include "platform/secure_zero.h"

namespace {

enum class Route { Unknown, GetRandom, Device };
Route route = Route::Unknown;
int device = -1;  // /dev/urandom, kept open once it is the route

// Reads count bytes with call, retrying short and interrupted reads.
template <typename Call>
bool FillWith(unsigned char* bytes, std::size_t count, Call call) {
  for (std::size_t got = 0; got < count;) {
    const ssize_t n = call(bytes + got, count - got);
    if (n > 0) {
      got += static_cast<std::size_t>(n);
    } else if (n == 0 || errno != EINTR) {
      return false;
    }
  }
  return true;
}

bool FromGetRandom(unsigned char* bytes, std::size_t count) {
  return FillWith(bytes, count, [](void* p, std::size_t n) { return getrandom(p, n, 0); });
}

bool FromDevice(unsigned char* bytes, std::size_t count) {
  return FillWith(bytes, count, [](void* p, std::size_t n) { return read(device, p, n); });
}

// Only the kernel's own device (character device 1:9): a file or another
// device put in its place would give bytes that can be known.
bool OpenDevice() {
  int fd;
  while ((fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC | O_NOCTTY)) < 0 && errno == EINTR) {
  }
  if (fd < 0) return false;
  struct stat status;
  if (fstat(fd, &status) != 0 || !S_ISCHR(status.st_mode) || major(status.st_rdev) != 1 ||
      minor(status.st_rdev) != 9) {
    close(fd);
    return false;
  }
  device = fd;
  return true;
}

// The small draws (a file's chaining block, its check key) come from a
// reserve filled a page at a time, so that a folder does not make a call
// per file; each byte is handed out once and wiped from the reserve as it
// goes, and the reserve lives in locked memory left out of core dumps.
constexpr std::size_t ReserveSize = 4096;
std::mutex reserveMutex;
unsigned char* reserve = nullptr;  // AllocateLocked(ReserveSize), made on first use
std::size_t reserveLeft = 0;       // bytes at its start not yet handed out

// count bytes straight from the source; a source that fails ends the process.
void FromSource(unsigned char* bytes, std::size_t count) {
  if (!OpenSystemRandom()) std::abort();
  const bool filled =
      route == Route::GetRandom ? FromGetRandom(bytes, count) : FromDevice(bytes, count);
  if (!filled) std::abort();
}

}  // namespace

bool OpenSystemRandom() {
  if (route != Route::Unknown) return true;
  unsigned char probe[16];
  if (FromGetRandom(probe, sizeof probe)) {
    route = Route::GetRandom;
  } else if (OpenDevice() && FromDevice(probe, sizeof probe)) {
    route = Route::Device;
  }
  SecureZero(probe, sizeof probe);
  return route != Route::Unknown;
}

void SystemRandomBytes(void* out, std::size_t count) {
  auto* bytes = static_cast<unsigned char*>(out);
  if (count > ReserveSize) return FromSource(bytes, count);
  std::lock_guard<std::mutex> lock(reserveMutex);
  if (reserve == nullptr) {
    reserve = static_cast<unsigned char*>(AllocateLocked(ReserveSize));
    if (reserve == nullptr) return FromSource(bytes, count);
  }
  if (reserveLeft < count) {
    FromSource(reserve, ReserveSize);
    reserveLeft = ReserveSize;
  }
  // Taken from the end; what is handed out leaves the reserve.
  unsigned char* taken = reserve + reserveLeft - count;
  std::memcpy(bytes, taken, count);
  SecureZero(taken, count);
  reserveLeft -= count;
}
