// The settings file VK.INI: one 13-byte record that keeps the options of
// a run saved with /y for the runs after it. It lies beside the program
// (the settings of every user of that copy) or in the user's own
// settings directory, which, when it holds one, is the only one read.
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

// The user's settings directory below settings.ConfigDir.
constexpr char UserSettingsSubdir[] = "vk";

// A directory that holds, or would hold, a VK.INI.
struct SettingsPlace {
  std::string Dir;       // with its closing "/"; empty for the current directory
  bool PerUser = false;  // settings.ConfigDir + "vk/"
  std::string Path() const { return Dir + SettingsFileName; }
};

// The VK.INI a run reads: the user's when that name exists (whatever it
// is), else the one beside the program.
SettingsPlace SettingsToRead(FileSystem& fs, const RunSettings& settings);

// Where /y writes: beside the program when the caller may write its
// directory as fs.CallerMayWriteIn tells (a build tree, a copy of one's
// own), else the user's file.
SettingsPlace SettingsToWrite(FileSystem& fs, const RunSettings& settings);

// Writes the record of settings to the VK.INI of SettingsToWrite (mode
// 0644, through a file beside it renamed over it; the user's directories
// made with mode 0700 where missing) and writes whether that worked, and
// when the user's file is the one runs read instead, that it is.
void SaveSettingsFile(FileSystem& fs, const RunSettings& settings);

// Applies the VK.INI of SettingsToRead when it is a regular file of 13
// bytes or more and says so; one that others could have written is
// ignored with a notice; in every other case nothing is applied and
// nothing said.
void LoadSettings(FileSystem& fs, RunSettings& settings);

// The options a record sets, as typed on the command line ("/u /or3"),
// those that undo a command-line option as "ohne /u"; empty for none.
std::string RecordOptions(const SettingsRecord& record);

// vk --settings: which file is read, the options it sets, where /y writes.
void ShowSettingsFile(FileSystem& fs, const RunSettings& settings);

// vk --settings --reset: removes the VK.INI that /y would write and says
// so; false when it is there and could not be removed.
bool ResetSettingsFile(FileSystem& fs, const RunSettings& settings);
