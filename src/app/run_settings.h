// The mode and every option of one run: one program-wide record that
// start-up fills with defaults, the command line and VK.INI change, and
// every part of the program reads directly.
#pragma once

#include <cstdint>
#include <string>

constexpr int PasswordMinLength = 4;
constexpr int PasswordMaxLength = 56;

// Length-prefixed password of code page 437 bytes. A fixed array, so the
// exit routine can clear every byte of it in place.
struct PasswordText {
  uint8_t Length;
  uint8_t Chars[PasswordMaxLength];
};

enum RunMode : uint8_t { ModeEncrypt = 0, ModeDecrypt = 1, ModeStatus = 2 };

struct RunSettingsRecord {
  uint8_t Mode;            // RunMode
  std::string ProgramDir;  // directory of the executable, with its closing "/"
  std::string TargetDir;   // /d: output directory, with its closing "/"
  PasswordText Password;
  uint8_t SoundOff;         // /u
  uint8_t SkipStatusCheck;  // /f
  uint8_t IgnoreChecksums;  // /c
  uint8_t WipeSource;       // /o
  uint8_t WipeRandom;       // /or
  uint8_t NoScroll;         // 1 unless /l
  uint8_t PasswordGiven;    // /p
  uint8_t WriteReport;      // /r
  uint8_t SelfTest;
  uint8_t KeepDateTime;    // /m
  uint8_t StartConfirm;    // 1 unless /n
  uint8_t ConfirmEach;     // /a
  uint8_t TargetDirGiven;  // /d with a directory
  uint8_t KeepSources;     // 1 unless /t
  uint8_t OldFormat;       // /x
  uint8_t SaveSettings;    // /y
  uint8_t PasswordEcho;    // /sN: 0 show, 1 stars, 2 nothing
  uint8_t WipePasses;      // /oN: 1..9
};

inline RunSettingsRecord RunSettings{};

// Gives every field its start-up default; ProgramDir and Mode are left as
// they are, WipeRandom too (it has no default of its own).
void SetDefaultSettings();
