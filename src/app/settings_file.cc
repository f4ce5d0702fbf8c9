#include "app/settings_file.h"

#include <errno.h>
#include <unistd.h>

#include <string_view>

#include "app/slash_options.h"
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
  FileHandle file;
  if (fs.Open(dir, SettingsTempName, OpenMode::CreatePublic, Follow::No, file) != 0) return false;
  const bool written = fs.Write(file, record.data(), record.size()) == 0 && fs.Sync(file) == 0;
  const bool closed = fs.Close(file) == 0;
  const bool replaced =
      written && closed &&
      fs.Rename(dir, SettingsTempName, dir, SettingsFileName, RenameHow::Replace) == 0;
  if (!replaced) (void)fs.Unlink(dir, SettingsTempName);  // the failure is reported already
  // The options are saved with the rename; its sync keeps them over a power cut.
  if (replaced) (void)fs.SyncDirectory(dir);
  return replaced;
}

// Another user must not set this run's options: a file that others may
// write, or that belongs to someone but the caller and root, is ignored.
bool Trusted(const FileInfo& info) {
  return (info.Mode & 022) == 0 && (info.Owner == geteuid() || info.Owner == 0);
}

enum class Loaded { Missing, NotValid, Distrusted, Yes };

// Only a regular file is read, and a FIFO or device in its place makes
// nobody wait: anything else counts as no valid file.
Loaded ReadRecord(FileSystem& fs, DirHandle dir, SettingsRecord& record) {
  FileHandle file;
  if (const FsError error = fs.Open(dir, SettingsFileName, OpenMode::Read, Follow::No, file))
    return error == ENOENT ? Loaded::Missing : Loaded::NotValid;
  FileInfo info;
  Loaded loaded = Loaded::NotValid;
  std::size_t got;
  if (fs.Stat(file, info) == 0 && info.Regular) {
    if (!Trusted(info))
      loaded = Loaded::Distrusted;
    else if (fs.Read(file, record.data(), record.size(), got) == 0 && got == record.size())
      loaded = Loaded::Yes;
  }
  const bool closed = fs.Close(file) == 0;
  return closed || loaded == Loaded::Distrusted ? loaded : Loaded::NotValid;
}

DirHandle OpenPlace(FileSystem& fs, const SettingsPlace& place) {
  DirHandle dir;
  return fs.OpenDirectory(CurrentDirectory, place.Dir.empty() ? "." : place.Dir, dir) == 0
             ? dir
             : NoHandle;
}

SettingsPlace ProgramPlace(const RunSettings& s) {
  return {s.ProgramDir, false};
}

SettingsPlace UserPlace(const RunSettings& s) {
  return {s.ConfigDir + UserSettingsSubdir + "/", true};
}

// A directory below at, made with mode 0700 when it is missing.
DirHandle OpenMaking(FileSystem& fs, DirHandle at, const std::string& name) {
  DirHandle dir;
  if (fs.OpenDirectory(at, name, dir) == 0) return dir;
  const FsError made = fs.MakeDirectory(at, name, 0700);
  if ((made != 0 && made != EEXIST) || fs.OpenDirectory(at, name, dir) != 0) return NoHandle;
  return dir;
}

// The directory /y writes into; the user's is made where it is missing.
DirHandle OpenForSaving(FileSystem& fs, const RunSettings& s, const SettingsPlace& place) {
  if (!place.PerUser) return OpenPlace(fs, place);
  const DirHandle config = OpenMaking(fs, CurrentDirectory, s.ConfigDir);
  if (config == NoHandle) return NoHandle;
  const DirHandle dir = OpenMaking(fs, config, UserSettingsSubdir);
  (void)fs.CloseDirectory(config);  // only read through
  return dir;
}

Loaded ReadPlace(FileSystem& fs, const SettingsPlace& place, SettingsRecord& record) {
  const DirHandle dir = OpenPlace(fs, place);
  if (dir == NoHandle) return Loaded::Missing;
  const Loaded loaded = ReadRecord(fs, dir, record);
  (void)fs.CloseDirectory(dir);  // only read through
  return loaded;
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
void AddRecorded(std::string& text, const SettingsRecord& r, const SlashOption& option) {
  const std::string name{'/', option.Letter};
  const uint8_t marker = r[option.RecordOffset];
  if (option.Action == SlashAction::Echo) {
    if (marker > 2) return;
    if (!text.empty()) text += ' ';
    text += name + std::to_string(marker);
  } else if (option.Action == SlashAction::Wipe) {
    std::string wipe = name;
    if (marker == MarkerOn) {
      if (r[OffsetWipeRandom] == MarkerOn) wipe += 'r';
      if (r[OffsetWipePasses] >= 2 && r[OffsetWipePasses] <= 9)
        wipe += static_cast<char>('0' + r[OffsetWipePasses]);
    }
    AddMarked(text, marker, wipe, option.Sets);
    // Random data alone changes only what an /o of the command line does.
    if (marker != MarkerOn) AddMarked(text, r[OffsetWipeRandom], "r zu " + name, true);
  } else {
    AddMarked(text, marker, name, option.Sets);
  }
}

}  // namespace

// The flags that options set are stored as their table says; the rest here.
SettingsRecord EncodeSettings(const RunSettings& s) {
  SettingsRecord r;
  r.fill(MarkerNotGiven);
  for (const SlashOption& option : KnownSlashOptions())
    if (option.Field != nullptr && option.RecordOffset != NotInRecord)
      r[option.RecordOffset] = Marker(s.*option.Field, option.Sets);
  r[OffsetWipeRandom] = Marker(s.WipeRandom, true);
  r[OffsetWipePasses] = s.WipePasses;
  r[OffsetSelfTest] = Marker(s.SelfTest, false);
  if (s.Echo != PasswordEcho::Stars) r[OffsetPasswordEcho] = static_cast<uint8_t>(s.Echo);
  return r;
}

void ApplySettings(const SettingsRecord& r, RunSettings& s) {
  for (const SlashOption& option : KnownSlashOptions())
    if (option.Field != nullptr && option.RecordOffset != NotInRecord)
      ApplyMarker(r[option.RecordOffset], s.*option.Field);
  if (r[OffsetWipeSource] == MarkerOn) ApplyInRange(r[OffsetWipePasses], 1, 9, s.WipePasses);
  ApplyMarker(r[OffsetWipeRandom], s.WipeRandom);
  ApplyMarker(r[OffsetSelfTest], s.SelfTest);
  if (r[OffsetPasswordEcho] <= 2) s.Echo = static_cast<PasswordEcho>(r[OffsetPasswordEcho]);
}

SettingsPlace SettingsToRead(FileSystem& fs, const RunSettings& settings) {
  if (settings.ConfigDir.empty()) return ProgramPlace(settings);
  const SettingsPlace user = UserPlace(settings);
  const DirHandle dir = OpenPlace(fs, user);
  FileInfo info;
  const bool present = dir != NoHandle && fs.StatAt(dir, SettingsFileName, Follow::No, info) == 0;
  if (dir != NoHandle) (void)fs.CloseDirectory(dir);  // only read through
  return present ? user : ProgramPlace(settings);
}

SettingsPlace SettingsToWrite(FileSystem& fs, const RunSettings& settings) {
  const SettingsPlace program = ProgramPlace(settings);
  const DirHandle dir = OpenPlace(fs, program);
  FileInfo info;
  const bool own = dir != NoHandle && fs.Stat(dir, info) == 0 && info.Owner == geteuid();
  if (dir != NoHandle) (void)fs.CloseDirectory(dir);  // only read through
  return own || settings.ConfigDir.empty() ? program : UserPlace(settings);
}

void SaveSettingsFile(FileSystem& fs, const RunSettings& settings) {
  const SettingsPlace place = SettingsToWrite(fs, settings);
  const DirHandle dir = OpenForSaving(fs, settings, place);
  const bool saved = dir != NoHandle && WriteRecord(fs, dir, EncodeSettings(settings));
  if (dir != NoHandle) (void)fs.CloseDirectory(dir);  // written through, synced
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

std::string RecordOptions(const SettingsRecord& r) {
  std::string text;
  for (int offset = 0; offset < SettingsRecordSize; ++offset)
    if (const SlashOption* option = SlashOptionKeptAt(offset)) AddRecorded(text, r, *option);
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
  const DirHandle dir = OpenPlace(fs, place);
  const FsError error = dir == NoHandle ? ENOENT : fs.Unlink(dir, SettingsFileName);
  if (error == 0) (void)fs.SyncDirectory(dir);  // the removal is done; its sync is a courtesy
  if (dir != NoHandle) (void)fs.CloseDirectory(dir);
  if (error == 0) {
    WriteLine("Gesicherte Optionen gelöscht: " + Shown(place.Path()));
  } else if (error == ENOENT) {
    WriteLine("Keine gesicherten Optionen: " + Shown(place.Path()) + " gibt es nicht.");
  } else {
    WriteLine("Optionen konnten nicht gelöscht werden: " + Shown(place.Path()));
  }
  return error == 0 || error == ENOENT;
}
