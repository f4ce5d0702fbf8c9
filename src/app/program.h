// The program's spine: the state of one run, owned here from start-up to
// exit and handed down to the parts that need it.
#pragma once

#include <cstdint>
#include <optional>

#include "app/argument_scrub.h"
#include "app/command_tokens.h"
#include "app/exit_code.h"
#include "app/run_settings.h"
#include "cipher/cipher.h"
#include "cipher/cipher_workers.h"
#include "fs/file_system.h"
#include "ops/work_buffers.h"
#include "ui/password_entry.h"

struct Program {
  // One per process: a copy would hold the password and the arguments a
  // second time and share the work buffers, which ExitProgram frees once.
  Program() = default;
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  ArgumentCopy Arguments;
  CommandTokens Tokens;  // of the arguments, read once before anything else
  CommandLine Line;      // over Arguments
  RunSettings Settings;
  PasswordText UnlockedPassword;  // the password's place when no locked page can be had
  PasswordText& Password = LockedPasswordText(UnlockedPassword);  // cleared once the key is set up
  WorkBufferSet Buffers;
  KeyHandle Key;                         // modes e and d, once the password is known
  std::optional<CipherWorkers> Workers;  // modes e and d: started once with the key
  FileSystem* Fs = nullptr;
  ExitCodes Codes = ExitCodes::Dos;  // as the command line chose, before start-up
  bool PasswordFdOpen = false;       // --password-fd's descriptor was open at the start
};

// Reads the command line once into the program's own memory and its
// tokens, which the scrub, the screen's place and the parser share, and
// takes every password out of the process's copies of it.
void ReadCommandLine(Program& program, CommandLineMemory& memory);

// Hooks the break signals, allocates the work buffers and gives the
// settings their defaults. False: a message was written.
bool StartUp(Program& program);

// The cipher keyed from the password (up to its first zero byte, an
// extended key's code); nullptr when that gives no key.
[[nodiscard]] KeyHandle KeyFromPassword(const PasswordText& password);

// Joins the cipher workers, clears the password, the arguments, the cipher
// tables and the work buffers, frees
// the memory, restores the signal dispositions, beeps and ends the process.
[[noreturn]] void ExitProgram(Program& program, uint8_t exitCode);
