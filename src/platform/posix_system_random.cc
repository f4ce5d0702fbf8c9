#include <errno.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/secure_zero.h"
#include "platform/system_random.h"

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

void SystemSourceBytes(unsigned char* bytes, std::size_t count) {
  if (!OpenSystemRandom()) std::abort();
  const bool filled =
      route == Route::GetRandom ? FromGetRandom(bytes, count) : FromDevice(bytes, count);
  if (!filled) std::abort();
}

const char* SystemRandomSources() {
  return "getrandom, /dev/urandom";
}
