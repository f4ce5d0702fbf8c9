#include "app/password_source.h"

#include <array>
#include <string_view>

#include "platform/console.h"
#include "platform/process.h"
#include "platform/secure_zero.h"
#include "ui/console_routines.h"

namespace {

// Far more than 56 characters of four bytes each: a longer first line is
// refused for its size, never cut to fit.
constexpr std::size_t LineLimit = 1024;

enum class LineRead { Taken, Failed, Broken };

// The first line's bytes, without its line end, read one byte at a time
// so that a descriptor keeps whatever follows the line. A descriptor may
// be a pipe that stays silent: a break ends the wait for it.
LineRead ReadFirstLine(FileSystem& fs, FileHandle handle, bool descriptor,
                       std::array<char, LineLimit>& line, std::size_t& length) {
  length = 0;
  for (;;) {
    if (descriptor && !WaitReadable(handle)) return LineRead::Broken;
    char c;
    std::size_t got;
    const FsError error = fs.Read(handle, &c, 1, got);
    if (error != 0) {  // EIO with nothing read: the end
      return got == 0 && error == EIO ? LineRead::Taken : LineRead::Failed;
    }
    if (c == '\n' || length == line.size()) return LineRead::Taken;
    line[length++] = c;
  }
}

// Another user who can read the file knows the password: refused, as ssh
// refuses such a key file.
bool FileAllowed(FileSystem& fs, FileHandle handle, const std::string& shown) {
  FileInfo info;
  if (fs.Stat(handle, info) != 0 || !info.Regular) {
    WriteLine("Passwortdatei " + shown + " ist keine gewöhnliche Datei.");
    return false;
  }
  if ((info.Mode & 077) != 0) {
    WriteLine("Passwortdatei " + shown +
              " ist für andere Benutzer zugänglich - bitte chmod 600; nicht benutzt.");
    return false;
  }
  return true;
}

bool ReadFrom(FileSystem& fs, FileHandle handle, bool descriptor, const RunSettings& s,
              PasswordText& password) {
  std::array<char, LineLimit> line;
  std::size_t length;
  bool taken = false;
  const LineRead read = ReadFirstLine(fs, handle, descriptor, line, length);
  if (read == LineRead::Broken) {
    WriteLine("BENUTZERABBRUCH.");
  } else if (read == LineRead::Failed) {
    WriteLine("Das Passwort konnte nicht gelesen werden.");
  } else {
    taken = TakePasswordLine(std::string_view(line.data(), length), s.Mode == RunMode::Encrypt,
                             password);
  }
  SecureZero(line.data(), line.size());
  return taken;
}

}  // namespace

bool PasswordFromSource(const RunSettings& settings) {
  return !settings.PasswordFile.empty() || settings.PasswordFd >= 0;
}

bool ReadPasswordSource(FileSystem& fs, const RunSettings& s, PasswordText& password) {
  if (s.PasswordFd >= 0)
    return ReadFrom(fs, s.PasswordFd, true, s, password);  // the caller's to close
  const std::string shown = Shown(s.PasswordFile);
  FileHandle file;
  if (fs.Open(CurrentDirectory, s.PasswordFile, OpenMode::Read, Follow::Yes, file) != 0) {
    WriteLine("Passwortdatei " + shown + " kann nicht geöffnet werden.");
    return false;
  }
  const bool taken = FileAllowed(fs, file, shown) && ReadFrom(fs, file, false, s, password);
  (void)fs.Close(file);  // only read
  return taken;
}
