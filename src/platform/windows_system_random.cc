// bcrypt.h needs the types of windows.h before it.
// clang-format off
#include <windows.h>
#include <bcrypt.h>
// clang-format on

#include <cstdlib>

#include "platform/secure_zero.h"
#include "platform/system_random.h"

namespace {

// The system's preferred generator (the one behind ProcessPrng); ULONG
// counts, so a large request goes in pieces.
bool FromBcrypt(unsigned char* out, std::size_t count) {
  while (count > 0) {
    const ULONG piece = count > 0x10000000 ? 0x10000000 : static_cast<ULONG>(count);
    if (!BCRYPT_SUCCESS(BCryptGenRandom(nullptr, out, piece, BCRYPT_USE_SYSTEM_PREFERRED_RNG)))
      return false;
    out += piece;
    count -= piece;
  }
  return true;
}

bool opened = false;

}  // namespace

bool OpenSystemRandom() {
  if (opened) return true;
  unsigned char probe[16];
  opened = FromBcrypt(probe, sizeof probe);
  SecureZero(probe, sizeof probe);
  return opened;
}

void SystemSourceBytes(unsigned char* out, std::size_t count) {
  if (!OpenSystemRandom() || !FromBcrypt(out, count)) std::abort();
}
