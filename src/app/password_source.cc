#include "app/password_source.h"

#include <string_view>

#include "fs/file.h"
#include "platform/console.h"
#include "platform/process.h"
#include "ui/console_routines.h"

namespace {

// The first line's bytes, read one byte at a time so that a descriptor
// keeps whatever follows the line. A descriptor may be a pipe that stays
// silent: a break ends the wait for it.
LineRead ReadFirstLine(FileSystem& fs, FileHandle handle, bool descriptor, PasswordLine& line) {
  for (;;) {
    if (descriptor && !WaitReadable(handle)) return LineRead::Broken;
    char c;
    std::size_t got;
    if (fs.Read(handle, &c, 1, got) != FsError::None) return LineRead::Failed;
    if (got == 0) return line.Started() ? LineRead::Taken : LineRead::Missing;
    if (!line.Add(c)) return LineRead::Taken;
  }
}

// Why another user could know the password the file holds, or empty:
// one who may read or change it, or who owns it (as ssh refuses such a
// key file).
std::string Exposure(FileSystem& fs, FileHandle handle, const FileInfo& info) {
  if (!OwnedByCallerOrAdministrator(info)) return "gehört einem anderen Benutzer";
  if ((info.Mode & 077) != 0) return "ist für andere Benutzer zugänglich - bitte chmod 600";
  bool others = false;
  if (fs.AccessListGrantsOthers(handle, others) != FsError::None || others)
    return "ist über ihre ACL für andere Benutzer zugänglich - bitte setfacl -b";
  return {};
}

bool FileAllowed(FileSystem& fs, FileHandle handle, const std::string& shown) {
  FileInfo info;
  if (fs.Stat(handle, info) != FsError::None || !info.Regular) {
    WriteLine("Passwortdatei " + shown + " ist keine gewöhnliche Datei.");
    return false;
  }
  const std::string exposure = Exposure(fs, handle, info);
  if (!exposure.empty())
    WriteLine("Passwortdatei " + shown + " " + exposure + "; wird nicht benutzt.");
  return exposure.empty();
}

bool ReadFrom(FileSystem& fs, FileHandle handle, bool descriptor, const RunSettings& settings,
              PasswordText& password) {
  PasswordLine line;
  const LineRead read = ReadFirstLine(fs, handle, descriptor, line);
  return TakePasswordLine(read, line, settings.Mode == RunMode::Encrypt, password);
}

// Keys typed into a descriptor at a terminal would come without prompt,
// echo or editing, in the keyboard's mode: the prompt is the way to type them.
bool DescriptorAllowed(int fd) {
  if (!IsTerminal(fd)) return true;
  WriteLine("Dateideskriptor " + std::to_string(fd) +
            " ist ein Terminal: ohne --password-fd fragt vk nach dem Passwort.");
  return false;
}

}  // namespace

bool PasswordFromSource(const RunSettings& settings) {
  return !settings.PasswordFile.empty() || settings.PasswordFd >= 0;
}

bool ReadPasswordSource(FileSystem& fs, const RunSettings& settings, PasswordText& password) {
  if (settings.PasswordFd >= 0)  // the caller's to close
    return DescriptorAllowed(settings.PasswordFd) &&
           ReadFrom(fs, settings.PasswordFd, true, settings, password);
  const std::string shown = Shown(settings.PasswordFile);
  File file;
  const FsError error =
      file.Open(fs, CurrentDirectory, settings.PasswordFile, OpenMode::Read, Follow::No);
  if (error == FsError::SymbolicLink) {
    WriteLine("Passwortdatei " + shown + " ist ein symbolischer Link; wird nicht benutzt.");
    return false;
  }
  if (error != FsError::None) {
    WriteLine("Passwortdatei " + shown + " kann nicht geöffnet werden.");
    return false;
  }
  return FileAllowed(fs, file.Handle(), shown) &&
         ReadFrom(fs, file.Handle(), false, settings, password);
}
