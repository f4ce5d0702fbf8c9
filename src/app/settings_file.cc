#include "app/settings_file.h"

#include <string_view>

#include "app/slash_options.h"
#include "fs/directory.h"
#include "fs/file.h"
#include "platform/console.h"
#include "ui/console_routines.h"

namespace {

// A flag is stored only when an option set it: marked with what the
// option sets it to, else "not given".
uint8_t Marker(bool flag, bool sets) {
  if (flag != sets) return MarkerNotGiven;
  return sets ? MarkerOn : MarkerOff;
}

void ApplyMarker(uint8_t marker, bool& flag) {
  if (marker == MarkerOn) flag = true;
  if (marker == MarkerOff) flag = false;
}

void ApplyInRange(uint8_t value, uint8_t low, uint8_t high, uint8_t& field) {
  if (value >= low && value <= high) field = value;
}

// The record goes to a file of its own, synced, which then replaces VK.INI
// in one step, and the directory is synced: a link named VK.INI is
// replaced, never followed, and a failed save leaves the earlier file as
// it was.
bool WriteRecord(FileSystem& fs, DirHandle dir, const SettingsRecord& record) {
  (void)fs.Unlink(dir, SettingsTempName);  // left by a save that died; usually absent
  File file;
  if (file.Open(fs, dir, SettingsTempName, OpenMode::CreatePublic, Follow::No) != FsError::None)
    return false;
  const bool written = fs.Write(file.Handle(), record.data(), record.size()) == FsError::None &&
                       fs.Sync(file.Handle()) == FsError::None;
  const bool closed = file.Close() == FsError::None;
  const bool replaced =
      written && closed &&
      fs.Rename(dir, SettingsTempName, dir, SettingsFileName, RenameHow::Replace) == FsError::None;
  if (!replaced) (void)fs.Unlink(dir, SettingsTempName);  // the failure is reported already
  // The options are saved with the rename; its sync keeps them over a power cut.
  if (replaced) (void)fs.SyncDirectory(dir);
  return replaced;
}

// Another user must not set this run's options: a file that others may
// write, or that belongs to someone but the caller and root, is ignored.
bool Trusted(const FileInfo& info) {
  return (info.Mode & 022) == 0 && OwnedByCallerOrAdministrator(info);
}

enum class Loaded { Missing, NotValid, Distrusted, Yes };

// Only a regular file is read, and a FIFO or device in its place makes
// nobody wait: anything else counts as no valid file.
Loaded ReadRecord(FileSystem& fs, DirHandle dir, SettingsRecord& record) {
  File file;
  if (const FsError error = file.Open(fs, dir, SettingsFileName, OpenMode::Read, Follow::No);
      error != FsError::None)
    return error == FsError::NotFound ? Loaded::Missing : Loaded::NotValid;
  FileInfo info;
  Loaded loaded = Loaded::NotValid;
  std::size_t got;
  if (fs.Stat(file.Handle(), info) == FsError::None && info.Regular) {
    if (!Trusted(info))
      loaded = Loaded::Distrusted;
    else if (fs.Read(file.Handle(), record.data(), record.size(), got) == FsError::None &&
             got == record.size())
      loaded = Loaded::Yes;
  }
  const bool closed = file.Close() == FsError::None;
  return closed || loaded == Loaded::Distrusted ? loaded : Loaded::NotValid;
}

// Closed where it cannot be opened.
Directory OpenPlace(FileSystem& fs, const SettingsPlace& place) {
  Directory dir;
  (void)dir.Open(fs, CurrentDirectory, place.Dir.empty() ? "." : place.Dir);
  return dir;
}

SettingsPlace ProgramPlace(const RunSettings& settings) {
  return {settings.ProgramDir, false};
}

SettingsPlace UserPlace(const RunSettings& settings) {
  // Closed by the separator ConfigDir ends in: "\\" on Windows.
  return {settings.ConfigDir + UserSettingsSubdir + settings.ConfigDir.back(), true};
}

// A directory below at, made with mode 0700 when it is missing; closed
// where it can be neither.
Directory OpenMaking(FileSystem& fs, DirHandle at, const std::string& name) {
  Directory dir;
  if (dir.Open(fs, at, name) == FsError::None) return dir;
  const FsError made = fs.MakeDirectory(at, name, 0700);
  if (made == FsError::None || made == FsError::Exists) (void)dir.Open(fs, at, name);
  return dir;
}

// The directory /y writes into; the user's is made where it is missing.
Directory OpenForSaving(FileSystem& fs, const RunSettings& settings, const SettingsPlace& place) {
  if (!place.PerUser) return OpenPlace(fs, place);
  const Directory config = OpenMaking(fs, CurrentDirectory, settings.ConfigDir);
  if (!config.IsOpen()) return {};
  return OpenMaking(fs, config.Handle(), UserSettingsSubdir);
}

bool SaveRecord(FileSystem& fs, const RunSettings& settings, const SettingsPlace& place) {
  const Directory dir = OpenForSaving(fs, settings, place);
  return dir.IsOpen() && WriteRecord(fs, dir.Handle(), EncodeSettings(settings));
}

// ENOENT where the place or its file is missing.
FsError RemoveRecord(FileSystem& fs, const SettingsPlace& place) {
  const Directory dir = OpenPlace(fs, place);
  const FsError error =
      dir.IsOpen() ? fs.Unlink(dir.Handle(), SettingsFileName) : FsError::NotFound;
  if (error == FsError::None)
    (void)fs.SyncDirectory(dir.Handle());  // the removal is done; its sync is a courtesy
  return error;
}

Loaded ReadPlace(FileSystem& fs, const SettingsPlace& place, SettingsRecord& record) {
  const Directory dir = OpenPlace(fs, place);
  return dir.IsOpen() ? ReadRecord(fs, dir.Handle(), record) : Loaded::Missing;
}

void DistrustNotice() {
  WriteLine("VK.INI wird nicht beachtet: andere Benutzer können die Datei ändern.");
}

// One marker byte as its option: on, "ohne" it, or nothing.
void AddMarked(std::string& text, uint8_t marker, std::string_view option, bool storedOn) {
  const bool given = marker == (storedOn ? MarkerOn : MarkerOff);
  const bool undone = marker == (storedOn ? MarkerOff : MarkerOn);
  if (!given && !undone) return;
  if (!text.empty()) text += ' ';
  text += undone ? "ohne " + std::string(option) : std::string(option);
}

// The options of the record's bytes that option keeps, as typed.
void AddRecorded(std::string& text, const SettingsRecord& record, const SlashOption& option) {
  const std::string name{'/', option.Letter};
  const uint8_t marker = record[option.RecordOffset];
  if (option.Action == SlashAction::Echo) {
    if (marker > 2) return;
    if (!text.empty()) text += ' ';
    text += name + std::to_string(marker);
  } else if (option.Action == SlashAction::Wipe) {
    std::string wipe = name;
    if (marker == MarkerOn) {
      if (record[OffsetWipeRandom] == MarkerOn) wipe += 'r';
      if (record[OffsetWipePasses] >= 2 && record[OffsetWipePasses] <= 9)
        wipe += static_cast<char>('0' + record[OffsetWipePasses]);
    }
    AddMarked(text, marker, wipe, option.Sets);
    // Random data alone changes only what an /o of the command line does.
    if (marker != MarkerOn) AddMarked(text, record[OffsetWipeRandom], "r zu " + name, true);
  } else {
    AddMarked(text, marker, name, option.Sets);
  }
}

}  // namespace

// The flags that options set are stored as their table says; the rest here.
SettingsRecord EncodeSettings(const RunSettings& settings) {
  SettingsRecord record;
  record.fill(MarkerNotGiven);
  for (const SlashOption& option : KnownSlashOptions())
    if (option.Field != nullptr && option.RecordOffset != NotInRecord)
      record[option.RecordOffset] = Marker(settings.*option.Field, option.Sets);
  record[OffsetWipeRandom] = Marker(settings.WipeRandom, true);
  record[OffsetWipePasses] = settings.WipePasses;
  record[OffsetSelfTest] = Marker(settings.SelfTest, false);
  if (settings.Echo != PasswordEcho::Stars)
    record[OffsetPasswordEcho] = static_cast<uint8_t>(settings.Echo);
  return record;
}

void ApplySettings(const SettingsRecord& record, RunSettings& settings) {
  for (const SlashOption& option : KnownSlashOptions())
    if (option.Field != nullptr && option.RecordOffset != NotInRecord)
      ApplyMarker(record[option.RecordOffset], settings.*option.Field);
  if (record[OffsetWipeSource] == MarkerOn)
    ApplyInRange(record[OffsetWipePasses], 1, 9, settings.WipePasses);
  ApplyMarker(record[OffsetWipeRandom], settings.WipeRandom);
  ApplyMarker(record[OffsetSelfTest], settings.SelfTest);
  if (record[OffsetPasswordEcho] <= 2)
    settings.Echo = static_cast<PasswordEcho>(record[OffsetPasswordEcho]);
}

SettingsPlace SettingsToRead(FileSystem& fs, const RunSettings& settings) {
  if (settings.ConfigDir.empty()) return ProgramPlace(settings);
  const SettingsPlace user = UserPlace(settings);
  const Directory dir = OpenPlace(fs, user);
  FileInfo info;
  const bool present =
      dir.IsOpen() && fs.StatAt(dir.Handle(), SettingsFileName, Follow::No, info) == FsError::None;
  return present ? user : ProgramPlace(settings);
}

SettingsPlace SettingsToWrite(FileSystem& fs, const RunSettings& settings) {
  const SettingsPlace program = ProgramPlace(settings);
  const Directory dir = OpenPlace(fs, program);
  bool may = false;
  const bool mayWrite =
      dir.IsOpen() && fs.CallerMayWriteIn(dir.Handle(), may) == FsError::None && may;
  return mayWrite || settings.ConfigDir.empty() ? program : UserPlace(settings);
}

void SaveSettingsFile(FileSystem& fs, const RunSettings& settings) {
  const SettingsPlace place = SettingsToWrite(fs, settings);
  const bool saved = SaveRecord(fs, settings, place);
  WriteLine(saved ? "Optionen gesichert." : "Optionen konnten nicht gesichert werden.");
  // Saved beside the program while the user's own file is what runs read:
  // the save would seem to have no effect.
  const SettingsPlace read = SettingsToRead(fs, settings);
  if (saved && read.PerUser && !place.PerUser)
    WriteLine("Gelesen wird aber " + Shown(read.Path()) + ".");
}

void LoadSettings(FileSystem& fs, RunSettings& settings) {
  SettingsRecord record;
  const Loaded loaded = ReadPlace(fs, SettingsToRead(fs, settings), record);
  if (loaded == Loaded::Distrusted) DistrustNotice();
  if (loaded != Loaded::Yes) return;
  ApplySettings(record, settings);
  WriteLine("Vorhergehende Optionen geladen.");
}

std::string RecordOptions(const SettingsRecord& record) {
  std::string text;
  for (int offset = 0; offset < SettingsRecordSize; ++offset)
    if (const SlashOption* option = SlashOptionKeptAt(offset)) AddRecorded(text, record, *option);
  return text;
}

void ShowSettingsFile(FileSystem& fs, const RunSettings& settings) {
  const SettingsPlace read = SettingsToRead(fs, settings);
  SettingsRecord record;
  const Loaded loaded = ReadPlace(fs, read, record);
  if (loaded == Loaded::Missing) {
    WriteLine("Einstellungsdatei: keine (" + Shown(read.Path()) + " gibt es nicht).");
  } else {
    WriteLine("Einstellungsdatei: " + Shown(read.Path()));
  }
  if (loaded == Loaded::NotValid)
    WriteLine("Sie wird nicht beachtet: keine gewöhnliche Datei von 13 Bytes.");
  if (loaded == Loaded::Distrusted) DistrustNotice();
  if (loaded == Loaded::Yes) {
    const std::string options = RecordOptions(record);
    WriteLine("Optionen daraus: " + (options.empty() ? std::string("keine") : options));
  }
  WriteLine("/y sichert nach: " + Shown(SettingsToWrite(fs, settings).Path()));
}

bool ResetSettingsFile(FileSystem& fs, const RunSettings& settings) {
  const SettingsPlace place = SettingsToWrite(fs, settings);
  const FsError error = RemoveRecord(fs, place);
  if (error == FsError::None) {
    WriteLine("Gesicherte Optionen gelöscht: " + Shown(place.Path()));
  } else if (error == FsError::NotFound) {
    WriteLine("Keine gesicherten Optionen: " + Shown(place.Path()) + " gibt es nicht.");
  } else {
    WriteLine("Optionen konnten nicht gelöscht werden: " + Shown(place.Path()));
  }
  return error == FsError::None || error == FsError::NotFound;
}
