#include "app/settings_file.h"

#include <cstdio>

#include "app/run_settings.h"
#include "platform/console.h"

namespace {

// A flag whose default is 0 is stored only when on, one whose default is 1
// only when off.
uint8_t MarkOn(uint8_t flag) {
  return flag == 1 ? MarkerOn : MarkerNotGiven;
}
uint8_t MarkOff(uint8_t flag) {
  return flag == 0 ? MarkerOff : MarkerNotGiven;
}

void ApplyMarker(uint8_t marker, uint8_t& flag) {
  if (marker == MarkerOn) flag = 1;
  if (marker == MarkerOff) flag = 0;
}

void ApplyInRange(uint8_t value, uint8_t low, uint8_t high, uint8_t& field) {
  if (value >= low && value <= high) field = value;
}

bool WriteRecord(const std::string& path, const SettingsRecord& record) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  const bool written = std::fwrite(record.data(), 1, record.size(), file) == record.size();
  const bool closed = std::fclose(file) == 0;  // a full disk shows here, at the flush
  return written && closed;
}

bool ReadRecord(const std::string& path, SettingsRecord& record) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  const bool read = std::fread(record.data(), 1, record.size(), file) == record.size();
  const bool closed = std::fclose(file) == 0;
  return read && closed;
}

}  // namespace

SettingsRecord EncodeSettings() {
  const RunSettingsRecord& s = RunSettings;
  SettingsRecord r;
  r[OffsetSoundOff] = MarkOn(s.SoundOff);
  r[OffsetSkipStatusCheck] = MarkOn(s.SkipStatusCheck);
  r[OffsetWipeSource] = MarkOn(s.WipeSource);
  r[OffsetWipeRandom] = MarkOn(s.WipeRandom);
  r[OffsetWipePasses] = s.WipePasses;
  r[OffsetNoScroll] = MarkOff(s.NoScroll);
  r[OffsetWriteReport] = MarkOn(s.WriteReport);
  r[OffsetSelfTest] = MarkOff(s.SelfTest);
  r[OffsetKeepDateTime] = MarkOn(s.KeepDateTime);
  r[OffsetStartConfirm] = MarkOff(s.StartConfirm);
  r[OffsetConfirmEach] = MarkOn(s.ConfirmEach);
  r[OffsetOldFormat] = MarkOn(s.OldFormat);
  r[OffsetPasswordEcho] = s.PasswordEcho == 1 ? MarkerNotGiven : s.PasswordEcho;
  return r;
}

void ApplySettings(const SettingsRecord& r) {
  RunSettingsRecord& s = RunSettings;
  ApplyMarker(r[OffsetSoundOff], s.SoundOff);
  ApplyMarker(r[OffsetSkipStatusCheck], s.SkipStatusCheck);
  ApplyMarker(r[OffsetWipeSource], s.WipeSource);
  if (r[OffsetWipeSource] == MarkerOn) ApplyInRange(r[OffsetWipePasses], 1, 9, s.WipePasses);
  ApplyMarker(r[OffsetWipeRandom], s.WipeRandom);
  ApplyMarker(r[OffsetNoScroll], s.NoScroll);
  ApplyMarker(r[OffsetWriteReport], s.WriteReport);
  ApplyMarker(r[OffsetSelfTest], s.SelfTest);
  ApplyMarker(r[OffsetKeepDateTime], s.KeepDateTime);
  ApplyMarker(r[OffsetStartConfirm], s.StartConfirm);
  ApplyMarker(r[OffsetConfirmEach], s.ConfirmEach);
  ApplyMarker(r[OffsetOldFormat], s.OldFormat);
  ApplyInRange(r[OffsetPasswordEcho], 0, 2, s.PasswordEcho);
}

std::string SettingsFilePath() {
  return RunSettings.ProgramDir + "VK.INI";
}

void SaveSettingsFile() {
  const bool saved = WriteRecord(SettingsFilePath(), EncodeSettings());
  WriteLine(saved ? "Optionen gesichert." : "Optionen konnten nicht gesichert werden.");
}

void LoadSettings() {
  SettingsRecord record;
  if (!ReadRecord(SettingsFilePath(), record)) return;
  ApplySettings(record);
  WriteLine("Vorhergehende Optionen geladen.");
}
