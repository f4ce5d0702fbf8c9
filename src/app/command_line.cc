#include "app/command_line.h"

#include <sys/stat.h>

#include <string>

#include "ui/console_routines.h"
#include "app/run_settings.h"
#include "ui/screens.h"
#include "platform/console.h"
#include "platform/cp437.h"
#include "platform/secure_zero.h"

namespace {

int argumentCount = 0;
char** argumentValues = nullptr;

char Upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool IsIntroducer(char c) {
  return c == '-' || c == '/';
}

// An argument such as /home/me/brief.txt is an absolute path, not an
// option: it begins with "/", holds a second "/", and what stands before
// its last "/" is an existing directory.
bool IsAbsolutePath(std::string_view arg) {
  const std::size_t last = arg.rfind('/');
  if (arg.empty() || arg[0] != '/' || last == 0) return false;
  const std::string dir(arg.substr(0, last + 1));
  struct stat info;
  return stat(dir.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The password must not stay readable in the process list: its argument
// keeps only its "/p", the further words of a quoted one nothing.
void WipeArgument(int i, std::size_t keep) {
  std::string_view arg = ArgumentAt(i);
  if (arg.size() > keep) SecureZero(argumentValues[i] + keep, arg.size() - keep);
}

void SizeError() {
  WriteLine("Ungültige Passwortgröße (4..56) !");
}

// Stores a password typed in UTF-8 as the code page 437 bytes the key is
// made of; false (message written) when it cannot be one.
bool StorePassword(const std::string& typed) {
  std::string bytes;
  const bool converted = Utf8ToCp437(typed, bytes);
  bool stored = false;
  if (!converted) {
    WriteLine("Das Passwort enthält ein Zeichen, das es in Codepage 437 nicht gibt.");
  } else if (bytes.size() < PasswordMinLength || bytes.size() > PasswordMaxLength) {
    SizeError();
  } else {
    RunSettings.Password.Length = static_cast<uint8_t>(bytes.size());
    bytes.copy(reinterpret_cast<char*>(RunSettings.Password.Chars), bytes.size());
    stored = true;
  }
  SecureZero(bytes.data(), bytes.size());
  return stored;
}

// The /p option; i may move on over the words of a quoted password.
bool ParsePasswordOption(int& i) {
  if (RunSettings.PasswordGiven == 1) {
    WriteLine("Sie haben mehr als ein Password deklariert.");
    return false;
  }
  const int first = i;
  std::string_view arg = ArgumentAt(i);
  std::string pw;
  bool ok;
  if (arg.size() < 3 || arg[2] != '"') {
    RunSettings.PasswordGiven = 1;
    pw = arg.substr(2);
    ok = StorePassword(pw);
  } else {
    pw = arg.substr(3);
    while ((pw.empty() || pw.back() != '"') && i < argumentCount) {
      ++i;
      pw += ' ';
      pw += ArgumentAt(i);
    }
    if (pw.empty() || pw.back() != '"') {
      WriteLine("Unvollständige Passworddefinition ('\"' fehlt).");
      ok = false;
    } else {
      pw.pop_back();
      ok = StorePassword(pw);
      if (ok) RunSettings.PasswordGiven = 1;
    }
  }
  SecureZero(pw.data(), pw.size());
  for (int k = first; k <= i; ++k) WipeArgument(k, k == first ? 2 : 0);
  return ok;
}

bool ParseTargetDir(std::string_view arg) {
  if (RunSettings.TargetDirGiven == 1) {
    WriteLine("Mehrere Zielverzeichnisse deklariert.");
    return false;
  }
  std::string dir(arg.substr(2));
  if (dir.empty()) return true;
  if (dir.back() != '/') dir += '/';
  RunSettings.TargetDir = dir;
  RunSettings.TargetDirGiven = 1;
  return true;
}

// /o, /or, /oN, /orN: text is the option after its introducer.
void ParseWipeOption(std::string_view text) {
  RunSettings.WipeSource = 1;
  RunSettings.WipeRandom = 0;
  char digit = 0;
  const bool random = text.size() >= 2 && Upper(text[1]) == 'R';
  if (text.size() == 2) {
    if (random)
      RunSettings.WipeRandom = 1;
    else
      digit = text[1];
  } else if (text.size() == 3) {
    if (random) RunSettings.WipeRandom = 1;
    digit = random ? text[2] : text[1];
  }
  RunSettings.WipePasses = digit >= '1' && digit <= '9' ? static_cast<uint8_t>(digit - '0') : 1;
}

uint8_t EchoMode(std::string_view arg) {
  const char mode = arg.size() >= 3 ? arg[2] : 0;
  return mode == '0' ? 0 : mode == '2' ? 2 : 1;
}

// Acts on one option; false when the line is rejected (message written).
bool ParseOption(int& i) {
  std::string_view arg = ArgumentAt(i);
  switch (arg.size() >= 2 ? Upper(arg[1]) : 0) {
    case 'A':
      RunSettings.ConfirmEach = 1;
      return true;
    case 'C':
      RunSettings.IgnoreChecksums = 1;
      return true;
    case 'D':
      return ParseTargetDir(arg);
    case 'F':
      RunSettings.SkipStatusCheck = 1;
      return true;
    case 'L':
      RunSettings.NoScroll = 0;
      return true;
    case 'M':
      RunSettings.KeepDateTime = 1;
      return true;
    case 'N':
      RunSettings.StartConfirm = 0;
      return true;
    case 'O':
      ParseWipeOption(arg.substr(1));
      return true;
    case 'P':
      return ParsePasswordOption(i);
    case 'R':
      RunSettings.WriteReport = 1;
      return true;
    case 'S':
      RunSettings.PasswordEcho = EchoMode(arg);
      return true;
    case 'T':
      RunSettings.KeepSources = 0;
      return true;
    case 'U':
      RunSettings.SoundOff = 1;
      return true;
    case 'X':
      RunSettings.OldFormat = 1;
      return true;
    case 'Y':
      RunSettings.SaveSettings = 1;
      return true;
    case '?':
      return true;
    default:
      WriteLine("Unbekannte Option '" + Shown(arg) + "' !");
      return false;
  }
}

bool ParseMode() {
  const std::string_view arg = ArgumentAt(1);
  switch (arg.empty() ? 0 : Upper(arg[0])) {
    case 'E':
      RunSettings.Mode = ModeEncrypt;
      WriteLine("Verschlüsselungsmodus aktiviert.");
      return true;
    case 'D':
      RunSettings.Mode = ModeDecrypt;
      WriteLine("Entschlüsselungsmodus aktiviert.");
      return true;
    case 'V':
      RunSettings.Mode = ModeStatus;
      WriteLine("Anzeigemodus aktiviert.");
      return true;
    default:
      return false;
  }
}

}  // namespace

void SetArguments(int count, char** values) {
  argumentCount = count - 1;
  argumentValues = values;
}

int ArgumentCount() {
  return argumentCount;
}

std::string_view ArgumentAt(int i) {
  if (i < 0 || i > argumentCount || argumentValues == nullptr) return {};
  return argumentValues[i];
}

bool HelpRequested() {
  const std::string_view arg = ArgumentAt(1);
  if (argumentCount != 1 || arg.size() < 2 || !IsIntroducer(arg[0]) || arg[1] != '?') return false;
  ShowUsage();
  return true;
}

int ParseCommandLine() {
  if (!ParseMode()) return 0;
  for (int i = 2;; ++i) {
    const std::string_view arg = ArgumentAt(i);
    if (arg == "--") return i + 1;
    if (arg.empty() || !IsIntroducer(arg[0]) || IsAbsolutePath(arg)) return i;
    if (!ParseOption(i)) return 0;
  }
}
