#include "app/program.h"

#include <cstdlib>

#include "ui/console_routines.h"
#include "cipher/cipher.h"
#include "platform/random_source.h"
#include "app/run_settings.h"
#include "platform/console.h"
#include "platform/process.h"
#include "platform/secure_zero.h"

// This system always meets the original's demands of a 32-bit processor
// and a DOS 3.0 or later: those checks pass by construction, and memory
// for the ten work buffers is there unless allocation itself fails.
bool StartUp(const char* argv0) {
  SeedRandom();
  MakeNonDumpable();
  HookBreakSignals(&BreakFlag);
  if (!AllocateWorkBuffers(MaxWorkBuffers)) {
    WriteLine("Speichermangel.");
    return false;
  }
  RunSettings.TargetDir.clear();
  RunSettings.ProgramDir = ProgramDirectory(argv0);
  SetDefaultSettings();
  return true;
}

void ExitProgram(uint8_t exitCode) {
  // The second core's worker is idle here: every task it is given is
  // waited for inside the buffer routine, so nothing reads the key as it
  // is wiped. The worker is joined as the process's statics are destroyed.
  RunKey.reset();
  FreeWorkBuffers();
  SecureZero(&RunSettings.Password, sizeof RunSettings.Password);
  RestoreBreakSignals();
  Beep();
  std::exit(exitCode);
}
