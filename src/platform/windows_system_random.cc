// bcrypt.h needs the types of windows.h before it.
// clang-format off
#include <windows.h>
#include <bcrypt.h>
// clang-format on

#include <cstdlib>

#include "platform/secure_zero.h"
#include "platform/system_random.h"

namespace {

// ProcessPrng (bcryptprimitives.dll, Windows 10 and later) is the
// generator BCryptGenRandom's preferred one draws from, without its
// checks; it cannot fail.
using ProcessPrngFunction = BOOL(WINAPI*)(PBYTE, SIZE_T);

ProcessPrngFunction FindProcessPrng() {
  const HMODULE dll =
      LoadLibraryExW(L"bcryptprimitives.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (dll == nullptr) return nullptr;
  return reinterpret_cast<ProcessPrngFunction>(
      reinterpret_cast<void*>(GetProcAddress(dll, "ProcessPrng")));
}

// The system's preferred generator; ULONG counts, so a large request goes
// in pieces.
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

ProcessPrngFunction processPrng = nullptr;
bool opened = false;

bool Fill(unsigned char* out, std::size_t count) {
  if (processPrng != nullptr) return processPrng(out, count) != FALSE;
  return FromBcrypt(out, count);
}

}  // namespace

bool OpenSystemRandom() {
  if (opened) return true;
  processPrng = FindProcessPrng();
  unsigned char probe[16];
  opened = Fill(probe, sizeof probe);
  if (!opened && processPrng != nullptr) {
    processPrng = nullptr;
    opened = Fill(probe, sizeof probe);
  }
  SecureZero(probe, sizeof probe);
  return opened;
}

void SystemSourceBytes(unsigned char* out, std::size_t count) {
  if (!OpenSystemRandom() || !Fill(out, count)) std::abort();
}

const char* SystemRandomSources() {
  return "ProcessPrng, BCryptGenRandom";
}
