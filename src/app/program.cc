#include "app/program.h"

#include <cstdlib>
#include <cstring>

#include "cipher/cipher.h"
#include "platform/console.h"
#include "platform/line_break.h"
#include "platform/process.h"
#include "platform/random_source.h"
#include "platform/secure_zero.h"
#include "platform/system_random.h"
#include "ui/console_routines.h"
#include "ui/fit_line.h"
#ifdef VK_CRASH_POINTS
#include "fs/crash_file_system.h"
#endif

// The DOS version checked for a 32-bit processor and DOS 3.0 here; every
// Linux system meets both. Start-up fails only when the work buffers
// cannot be had.
void ReadCommandLine(Program& program, CommandLineMemory& memory) {
  program.Line = CopyArguments(memory, program.Arguments);
  program.Tokens = TokenizeCommandLine(program.Line, SystemFileSystem());
  HideSecrets(memory, program.Arguments, program.Tokens);
}

bool StartUp(Program& program) {
#ifdef VK_CRASH_POINTS
  program.Fs = &CrashPointFileSystem(SystemFileSystem());
#else
  program.Fs = &SystemFileSystem();
#endif
  if (!OpenSystemRandom()) {
    // Keys of the chain and of the checks, and the wipe's data, would be guessable.
    WriteLine(BreakAtBlanks("Das System liefert keine Zufallszahlen (" +
                                std::string(SystemRandomSources()) + ") - Velkaris beendet.",
                            RowCells()));
    return false;
  }
  SeedRandom();
  MakeNonDumpable();
  RaiseOpenFileLimit();  // a --recursive walk holds a handle per level
  HookBreakSignals(&BreakFlag);
  if (!AllocateWorkBuffers(program.Buffers, CycleBuffers)) {
    WriteLine("Speichermangel.");
    return false;
  }
  program.Settings = RunSettings{};
  program.Settings.ProgramDir = ProgramDirectory(program.Line.Values[0]);
  program.Settings.ConfigDir = UserConfigDirectory();
  return true;
}

KeyHandle KeyFromPassword(const PasswordText& password) {
  uint8_t key[PasswordMaxLength + 1];
  const std::size_t length =
      password.Length < PasswordMaxLength ? password.Length : PasswordMaxLength;
  std::memcpy(key, password.Chars, length);
  key[length] = 0;
  KeyHandle keyed = KeySetup(key);
  SecureZero(key, sizeof key);
  return keyed;
}

void ExitProgram(Program& program, uint8_t exitCode) {
  // Every buffer handed to the workers has been awaited by now; joining
  // them first leaves no thread that could touch the key or the buffers.
  program.Workers.reset();
  program.Key.reset();
  FreeWorkBuffers(program.Buffers);
  SecureZero(&program.Password, sizeof program.Password);
  WipeArguments(program.Arguments);
  RestoreBreakSignals();
  Beep(!program.Settings.SoundOff);
  std::exit(exitCode);
}
