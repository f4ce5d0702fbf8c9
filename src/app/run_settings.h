// The mode and every option of one run, as the command line and VK.INI
// set them. The frame owns the one record of a run and hands the parts
// below it what each needs.
#pragma once

#include <cstdint>
#include <string>

#include "ui/password_entry.h"

enum class RunMode : uint8_t { Encrypt, Decrypt, Status };

// Whether files are worked on ahead of their turn (VK_FILES_IN_FLIGHT):
// never ("off"), where the medium makes it worth it (a disk that can make
// unnamed files; the default), or on every medium that can ("always",
// tmpfs included, for tests).
enum class FilesInFlight : uint8_t { Off, ByMedium, Always };

// Mode d's runs that write no file: --test checks, --stdout also writes
// the plaintext to standard output, --tar as a tar archive.
enum class ReadOnlyRun : uint8_t { Off, Test, ToStdout, ToTar };

struct RunSettings {
  RunMode Mode = RunMode::Encrypt;
  std::string ProgramDir;        // directory of the executable, with its closing "/"
  std::string ConfigDir;         // the user's settings directory ($XDG_CONFIG_HOME), or ""
  std::string TargetDir;         // /d: output directory, with its closing "/"
  bool TargetDirGiven = false;   // /d with a directory
  bool SoundOff = false;         // /u
  bool SkipStatusCheck = false;  // /f
  bool IgnoreChecksums = false;  // /c
  bool WipeSource = false;       // /o
  bool WipeRandom = false;       // /or
  uint8_t WipePasses = 1;        // /oN: 1..9
  bool NoScroll = true;          // false with /l
  bool PasswordGiven = false;    // /p
  std::string PasswordFile;      // --password-file: its first line is the password
  int PasswordFd = -1;           // --password-fd: likewise, from this descriptor
  bool WriteReport = false;      // /r
  bool SelfTest = true;          // kept in VK.INI; no effect here
  bool KeepDateTime = false;     // /m
  bool StartConfirm = true;      // false with /n
  bool ConfirmEach = false;      // /a
  bool KeepSources = true;       // false with /t
  bool OldFormat = false;        // /x
  bool SaveSettings = false;     // /y
  PasswordEcho Echo = PasswordEcho::Stars;  // /sN
  ReadOnlyRun ReadOnly = ReadOnlyRun::Off;  // --test, --stdout, --tar
  bool PlainFiles = false;  // --plain-files: --tar takes unencrypted files as they are
  bool Recursive = false;   // --recursive: each pattern over its directory tree
  bool Quiet = false;  // --quiet: no line of a pattern or file that passes, no title or mode line
  FilesInFlight Ahead = FilesInFlight::ByMedium;
};
