#include "platform/system_random.h"

#include <errno.h>
#include <sys/random.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

namespace {

// Only when the kernel offers no random source at all: the clocks and the
// process number, which at least differ from run to run.
void ClockBytes(unsigned char* out, std::size_t count) {
  timespec real, mono;
  clock_gettime(CLOCK_REALTIME, &real);
  clock_gettime(CLOCK_MONOTONIC, &mono);
  uint64_t x = static_cast<uint64_t>(real.tv_nsec) ^ static_cast<uint64_t>(real.tv_sec) << 32 ^
               static_cast<uint64_t>(mono.tv_nsec) << 16 ^ static_cast<uint64_t>(getpid());
  for (std::size_t i = 0; i < count; ++i) {
    x += 0x9E3779B97F4A7C15u;  // splitmix64 steps
    uint64_t z = (x ^ x >> 30) * 0xBF58476D1CE4E5B9u;
    z = (z ^ z >> 27) * 0x94D049BB133111EBu;
    out[i] = static_cast<unsigned char>(z ^ z >> 31);
  }
}

}  // namespace

void SystemRandomBytes(void* out, std::size_t count) {
  auto* bytes = static_cast<unsigned char*>(out);
  std::size_t got = 0;
  while (got < count) {
    const ssize_t n = getrandom(bytes + got, count - got, 0);
    if (n > 0) {
      got += static_cast<std::size_t>(n);
    } else if (n < 0 && errno != EINTR) {
      ClockBytes(bytes + got, count - got);
      return;
    }
  }
}
