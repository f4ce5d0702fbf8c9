// The settings file VK.INI beside the program: one 13-byte record that
// keeps the options of a run saved with /y for the runs after it.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "app/run_settings.h"
#include "fs/file_system.h"

constexpr char SettingsFileName[] = "VK.INI";
constexpr char SettingsTempName[] = "VK.INI.NEU";  // the next VK.INI while it is written
constexpr int SettingsRecordSize = 13;
using SettingsRecord = std::array<uint8_t, SettingsRecordSize>;

// Marker bytes; any byte but the first two means "not given".
constexpr uint8_t MarkerOn = 'D';
constexpr uint8_t MarkerOff = 'f';
constexpr uint8_t MarkerNotGiven = 0xFF;

// Byte offsets of the record's fields.
enum SettingsOffset : int {
  OffsetSoundOff = 0,
  OffsetSkipStatusCheck = 1,
  OffsetWipeSource = 2,
  OffsetWipeRandom = 3,
  OffsetWipePasses = 4,  // a count, read only when WipeSource is marked on
  OffsetNoScroll = 5,
  OffsetWriteReport = 6,
  OffsetSelfTest = 7,
  OffsetKeepDateTime = 8,
  OffsetStartConfirm = 9,
  OffsetConfirmEach = 10,
  OffsetOldFormat = 11,
  OffsetPasswordEcho = 12,  // a value 0..2, anything else is not given
};

// The record of settings: only values away from their defaults are
// marked, every other option is "not given".
SettingsRecord EncodeSettings(const RunSettings& settings);

// Applies a record on top of settings, field by field.
void ApplySettings(const SettingsRecord& record, RunSettings& settings);

// Writes the record of settings to VK.INI in settings.ProgramDir (mode
// 0644, through a file beside it renamed over it) and writes whether that
// worked.
void SaveSettingsFile(FileSystem& fs, const RunSettings& settings);

// Applies VK.INI when it is a regular file of 13 bytes or more and says
// so; one that others could have written is ignored with a notice; in
// every other case nothing is applied and nothing said.
void LoadSettings(FileSystem& fs, RunSettings& settings);
