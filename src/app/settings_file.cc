#include "app/settings_file.h"

#include <unistd.h>

#include "platform/console.h"

namespace {

// A flag whose default is 0 is stored only when on, one whose default is 1
// only when off.
uint8_t MarkOn(bool flag) {
  return flag ? MarkerOn : MarkerNotGiven;
}
uint8_t MarkOff(bool flag) {
  return !flag ? MarkerOff : MarkerNotGiven;
}

void ApplyMarker(uint8_t marker, bool& flag) {
  if (marker == MarkerOn) flag = true;
  if (marker == MarkerOff) flag = false;
}

void ApplyInRange(uint8_t value, uint8_t low, uint8_t high, uint8_t& field) {
  if (value >= low && value <= high) field = value;
}

// The record goes to a file of its own, which then replaces VK.INI in one
// step: a link named VK.INI is replaced, never followed, and a failed save
// leaves the earlier file as it was.
bool WriteRecord(FileSystem& fs, DirHandle dir, const SettingsRecord& record) {
  (void)fs.Unlink(dir, SettingsTempName);  // left by a save that died; usually absent
  FileHandle file;
  if (fs.Open(dir, SettingsTempName, OpenMode::CreatePublic, Follow::No, file) != 0) return false;
  const bool written = fs.Write(file, record.data(), record.size()) == 0 && fs.Sync(file) == 0;
  const bool closed = fs.Close(file) == 0;
  const bool replaced =
      written && closed &&
      fs.Rename(dir, SettingsTempName, dir, SettingsFileName, RenameHow::Replace) == 0;
  if (!replaced) (void)fs.Unlink(dir, SettingsTempName);  // the failure is reported already
  return replaced;
}

// Another user must not set this run's options: a file that others may
// write, or that belongs to someone but the caller and root, is ignored.
bool Trusted(const FileInfo& info) {
  return (info.Mode & 022) == 0 && (info.Owner == geteuid() || info.Owner == 0);
}

enum class Loaded { No, Distrusted, Yes };

// Only a regular file is read, and a FIFO or device in its place makes
// nobody wait: anything else counts as no file.
Loaded ReadRecord(FileSystem& fs, DirHandle dir, SettingsRecord& record) {
  FileHandle file;
  if (fs.Open(dir, SettingsFileName, OpenMode::Read, Follow::No, file) != 0) return Loaded::No;
  FileInfo info;
  Loaded loaded = Loaded::No;
  std::size_t got;
  if (fs.Stat(file, info) == 0 && info.Regular) {
    if (!Trusted(info))
      loaded = Loaded::Distrusted;
    else if (fs.Read(file, record.data(), record.size(), got) == 0)
      loaded = Loaded::Yes;
  }
  const bool closed = fs.Close(file) == 0;
  return closed || loaded == Loaded::Distrusted ? loaded : Loaded::No;
}

// The program's directory, where VK.INI lies; NoHandle when it cannot be opened.
DirHandle OpenProgramDir(FileSystem& fs, const RunSettings& settings) {
  DirHandle dir;
  const std::string path = settings.ProgramDir.empty() ? "." : settings.ProgramDir;
  return fs.OpenDirectory(CurrentDirectory, path, dir) == 0 ? dir : NoHandle;
}

}  // namespace

SettingsRecord EncodeSettings(const RunSettings& s) {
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
  r[OffsetPasswordEcho] =
      s.Echo == PasswordEcho::Stars ? MarkerNotGiven : static_cast<uint8_t>(s.Echo);
  return r;
}

void ApplySettings(const SettingsRecord& r, RunSettings& s) {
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
  if (r[OffsetPasswordEcho] <= 2) s.Echo = static_cast<PasswordEcho>(r[OffsetPasswordEcho]);
}

void SaveSettingsFile(FileSystem& fs, const RunSettings& settings) {
  const DirHandle dir = OpenProgramDir(fs, settings);
  const bool saved = dir != NoHandle && WriteRecord(fs, dir, EncodeSettings(settings));
  if (dir != NoHandle) (void)fs.CloseDirectory(dir);  // only read through
  WriteLine(saved ? "Optionen gesichert." : "Optionen konnten nicht gesichert werden.");
}

void LoadSettings(FileSystem& fs, RunSettings& settings) {
  const DirHandle dir = OpenProgramDir(fs, settings);
  if (dir == NoHandle) return;
  SettingsRecord record;
  const Loaded loaded = ReadRecord(fs, dir, record);
  (void)fs.CloseDirectory(dir);  // only read through
  if (loaded == Loaded::Distrusted)
    WriteLine("VK.INI wird nicht beachtet: andere Benutzer können die Datei ändern.");
  if (loaded != Loaded::Yes) return;
  ApplySettings(record, settings);
  WriteLine("Vorhergehende Optionen geladen.");
}
