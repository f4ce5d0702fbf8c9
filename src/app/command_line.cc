#include "app/command_line.h"

#include <cerrno>
#include <cstring>
#include <string>

#include "app/password_source.h"
#include "app/read_only_run.h"
#include "app/slash_options.h"
#include "platform/console.h"
#include "platform/secure_zero.h"
#include "ui/console_routines.h"
#include "ui/screens.h"

namespace {

// One parse of one command line: where the options go.
struct Parse {
  const CommandLine& Line;
  RunSettings& Settings;
  PasswordText& Password;
};

// The password must not stay readable in the process list: its argument
// keeps only its "/p", the further words of a quoted one nothing.
void WipeArgument(const CommandLine& line, int i, std::size_t keep) {
  std::string_view arg = ArgumentAt(line, i);
  if (arg.size() > keep) SecureZero(line.Values[i] + keep, arg.size() - keep);
}

// Stores a password given in UTF-8 as the code page 437 bytes the key is
// made of, converted as a password file's line is; false (message
// written) when it cannot be one.
bool StorePassword(const Parse& p, const std::string& typed) {
  return TakePasswordBytes(typed, p.Settings.Mode == RunMode::Encrypt, p.Password);
}

// The /p option: its argument, and for a quoted password the words up to
// the one that closes it, joined by blanks.
bool ParsePasswordOption(Parse& p, const CommandToken& token) {
  if (p.Settings.PasswordGiven) {
    WriteLine("Sie haben mehr als ein Password deklariert.");
    return false;
  }
  std::string_view arg = ArgumentAt(p.Line, token.First);
  std::string pw;
  bool ok;
  if (arg.size() < 3 || arg[2] != '"') {
    p.Settings.PasswordGiven = true;
    pw = arg.substr(2);
    ok = StorePassword(p, pw);
  } else {
    pw = arg.substr(3);
    for (int k = token.First + 1; k <= token.Last; ++k) {
      pw += ' ';
      pw += ArgumentAt(p.Line, k);
    }
    if (pw.empty() || pw.back() != '"') {
      WriteLine("Unvollständige Passworddefinition ('\"' fehlt).");
      ok = false;
    } else {
      pw.pop_back();
      ok = StorePassword(p, pw);
      if (ok) p.Settings.PasswordGiven = true;
    }
  }
  SecureZero(pw.data(), pw.size());
  for (int k = token.First; k <= token.Last; ++k) WipeArgument(p.Line, k, k == token.First ? 2 : 0);
  return ok;
}

bool ParseTargetDir(RunSettings& settings, std::string_view arg) {
  if (settings.TargetDirGiven) {
    WriteLine("Mehrere Zielverzeichnisse deklariert.");
    return false;
  }
  std::string dir(arg.substr(2));
  if (dir.empty()) return true;
  if (dir.back() != '/') dir += '/';
  settings.TargetDir = dir;
  settings.TargetDirGiven = true;
  return true;
}

// The manner of /o, /or, /oN, /orN: text is the option after its introducer.
void ParseWipeOption(RunSettings& settings, std::string_view text) {
  settings.WipeRandom = false;
  char digit = 0;
  const bool random = text.size() >= 2 && Upper(text[1]) == 'R';
  if (text.size() == 2) {
    if (random)
      settings.WipeRandom = true;
    else
      digit = text[1];
  } else if (text.size() == 3) {
    if (random) settings.WipeRandom = true;
    digit = random ? text[2] : text[1];
  }
  settings.WipePasses = digit >= '1' && digit <= '9' ? static_cast<uint8_t>(digit - '0') : 1;
}

PasswordEcho EchoMode(std::string_view arg) {
  const char mode = arg.size() >= 3 ? arg[2] : 0;
  return mode == '0'   ? PasswordEcho::Shown
         : mode == '2' ? PasswordEcho::Hidden
                       : PasswordEcho::Stars;
}

// Acts on one option; false when the line is rejected (message written).
bool ParseOption(Parse& p, const CommandToken& token) {
  RunSettings& s = p.Settings;
  std::string_view arg = ArgumentAt(p.Line, token.First);
  const SlashOption* option = FindSlashOption(arg);
  if (option == nullptr) {
    WriteLine("Unbekannte Option '" + Shown(arg) + "' !");
    return false;
  }
  if (option->Field != nullptr) s.*option->Field = option->Sets;
  switch (option->Action) {
    case SlashAction::TargetDir:
      return ParseTargetDir(s, arg);
    case SlashAction::Password:
      return ParsePasswordOption(p, token);
    case SlashAction::Wipe:
      ParseWipeOption(s, arg.substr(1));
      break;
    case SlashAction::Echo:
      s.Echo = EchoMode(arg);
      break;
    case SlashAction::Flag:
    case SlashAction::Ignored:
      break;
  }
  return true;
}

bool ParseMode(const CommandLine& line, RunSettings& settings) {
  const std::string_view arg = ArgumentAt(line, 1);
  switch (arg.empty() ? 0 : Upper(arg[0])) {
    case 'E':
      settings.Mode = RunMode::Encrypt;
      if (!settings.Quiet) WriteLine("Verschlüsselungsmodus aktiviert.");
      return true;
    case 'D':
      settings.Mode = RunMode::Decrypt;
      if (!settings.Quiet) {
        WriteLine(settings.ReadOnly == ReadOnlyRun::Test
                      ? "Testmodus aktiviert: Dateien werden nur geprüft."
                      : "Entschlüsselungsmodus aktiviert.");
      }
      return true;
    case 'V':
      settings.Mode = RunMode::Status;
      if (!settings.Quiet) WriteLine("Anzeigemodus aktiviert.");
      return true;
    default:
      return false;
  }
}

// The long options set their fields whatever the order and before the
// mode is looked at, so that the settings say --stdout exactly when the
// screen was moved off standard output.
void ApplyLongOptions(const CommandTokens& tokens, RunSettings& settings) {
  settings.ReadOnly = ReadOnlyRunOf(tokens);
  settings.Recursive = HasLongOption(tokens, LongOptionId::Recursive);
  settings.Quiet = HasLongOption(tokens, LongOptionId::Quiet);
  settings.PlainFiles = HasLongOption(tokens, LongOptionId::PlainFiles);
}

// A long option's value: the argument after it; false when there is none.
bool ValueOf(const CommandLine& line, const CommandToken& token, std::string_view& value) {
  if (token.Last == token.First) return false;
  value = ArgumentAt(line, token.Last);
  return true;
}

bool ParseDescriptor(std::string_view text, int& fd) {
  if (text.empty() || text.size() > 9) return false;
  fd = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    fd = fd * 10 + (c - '0');
  }
  return true;
}

// --password-file and --password-fd; false (line written) when the line is refused.
bool ApplyPasswordSource(const CommandLine& line, const CommandTokens& tokens, RunSettings& s) {
  const CommandToken* file = FindLongToken(tokens, LongOptionId::PasswordFile);
  const CommandToken* fd = FindLongToken(tokens, LongOptionId::PasswordFd);
  std::string_view value;
  if (file != nullptr && fd != nullptr) {
    WriteLine("Sie haben mehr als ein Password deklariert.");
    return false;
  }
  if (file != nullptr && (!ValueOf(line, *file, value) || value.empty())) {
    WriteLine("--password-file braucht den Namen einer Datei.");
    return false;
  }
  if (file != nullptr) s.PasswordFile = value;
  if (fd != nullptr && (s.PasswordFd = PasswordDescriptor(line, tokens)) < 0) {
    WriteLine("--password-fd braucht die Nummer eines offenen Dateideskriptors.");
    return false;
  }
  return true;
}

// "/d" alone before an existing directory's name: the user meant /dNAME,
// and reading it as "no target" would replace the sources in place. A
// password after it is none (and what the parse left of it no name).
bool SpacedTargetDir(const CommandLine& line, const CommandToken& token,
                     const CommandToken* following, FileSystem& fs) {
  const std::string_view arg = ArgumentAt(line, token.First);
  if (token.Kind != TokenKind::Option || arg.size() != 2 || Upper(arg[1]) != 'D' ||
      following == nullptr || following->Secret)
    return false;
  const std::string_view next = ArgumentAt(line, following->First);
  FileInfo info;
  if (next.empty() || fs.StatAt(CurrentDirectory, next, Follow::Yes, info) != 0 || !info.Directory)
    return false;
  WriteLine("Zielverzeichnis direkt hinter " + Shown(arg) + " angeben, z. B. " + Shown(arg) +
            Shown(next) + ".");
  return true;
}

// The working directory's names, listed once when a check first needs
// them: an argument is never looked up by its own name, which for a
// password would carry it to an NFS, CIFS or FUSE server and its logs.
class NamesHere {
 public:
  explicit NamesHere(FileSystem& fs) : fs_(fs) {}

  // Whether an entry of any kind has exactly this name.
  bool Hold(std::string_view name) {
    if (!listed_) (void)fs_.List(CurrentDirectory, names_);  // unlisted: nothing is here
    listed_ = true;
    for (const ListedName& entry : names_)
      if (entry.Name == name) return true;
    return false;
  }

 private:
  FileSystem& fs_;
  bool listed_ = false;
  std::vector<ListedName> names_;
};

// Whether arg is /dDIR or -dDIR and DIR a directory that is there.
bool NamesATargetDirThere(std::string_view arg, FileSystem& fs) {
  FileInfo info;
  return arg.size() >= 3 && IsIntroducer(arg[0]) && Upper(arg[1]) == 'D' &&
         fs.StatAt(CurrentDirectory, arg.substr(2), Follow::Yes, info) == 0 && info.Directory;
}

// How the argument of token reads two ways, as the end of the line that
// refuses it; empty when it reads one way. An option that is also a
// file's name here: a name such as "-c" that someone left in a shared
// directory would switch an option on for "*". After the file names an
// option is a file name, as the DOS version read it, but for two that were
// surely meant as options: a password, whatever it holds and after "--"
// too, whose search line would show on the screen and in any log of it
// what the process list hides; and before "--" a target directory that is
// there (unless a file of that name is here), without which the files
// would be replaced in place.
std::string_view ReadsTwoWays(const CommandLine& line, const CommandToken& token, bool afterEnd,
                              FileSystem& fs, NamesHere& here) {
  constexpr std::string_view afterTheFiles =
      "' steht hinter den Dateinamen: Optionen vor die Dateinamen setzen.";
  const std::string_view arg = ArgumentAt(line, token.First);
  const bool file = token.Kind == TokenKind::File;
  if (file && token.Secret) return afterTheFiles;
  if (afterEnd || token.Kind == TokenKind::Mode || token.Kind == TokenKind::EndOfOptions) return {};
  if (!file && arg.size() >= 2 && arg[0] == '-' && here.Hold(arg))
    return "' ist Option und Dateiname zugleich: '--' vor die Dateinamen setzen.";
  if (file && NamesATargetDirThere(arg, fs) && !here.Hold(arg)) return afterTheFiles;
  return {};
}

// An argument that reads two ways (see ParseCommandLine); true: its line
// written, a password shown only by its "/p".
bool ArgumentReadsTwoWays(const CommandLine& line, const CommandTokens& tokens, FileSystem& fs) {
  NamesHere here(fs);
  bool afterEnd = false;
  for (const CommandToken& token : tokens) {
    afterEnd = afterEnd || token.Kind == TokenKind::EndOfOptions;
    const std::string_view refusal = ReadsTwoWays(line, token, afterEnd, fs, here);
    if (refusal.empty()) continue;
    const std::string_view arg = ArgumentAt(line, token.First);
    std::string text = "'";
    text += token.Secret ? Shown(arg.substr(0, 2)) + "..." : Shown(arg);
    text += refusal;
    WriteLine(text);
    return true;
  }
  return false;
}

// The target directory, looked for once before any file.
bool TargetDirMissing(const RunSettings& settings, FileSystem& fs) {
  if (!settings.TargetDirGiven || settings.Mode == RunMode::Status) return false;
  // Opened, not only looked up: one that is there but may not be opened
  // (another user's, mode 0700) would fail every file at its VK.TMP.
  DirHandle dir = NoHandle;
  const FsError error = fs.OpenDirectory(CurrentDirectory, settings.TargetDir, dir);
  if (error == 0) {
    (void)fs.CloseDirectory(dir);  // only read through
    return false;
  }
  const std::string shown = Shown(settings.TargetDir);
  WriteLine(error == ENOENT || error == ENOTDIR
                ? "Zielverzeichnis '" + shown + "' nicht gefunden."
                : "Kann Zielverzeichnis '" + shown + "' nicht öffnen.");
  return true;
}

// The arguments to hide, by number.
std::vector<bool> SecretArguments(int argc, const CommandTokens& tokens) {
  std::vector<bool> secret(argc, false);
  for (const CommandToken& token : tokens)
    for (int k = token.First; token.Secret && k <= token.Last && k < argc; ++k) secret[k] = true;
  return secret;
}

// Rewrites the argument area (the strings of argv, one after another) to
// the kept arguments joined by blanks, then NUL bytes. Its last byte is no
// NUL, so the system shows the area only up to the first NUL, as it does
// for a process title. An area that is not one block is only cleared
// where the secrets stand.
void HideSecrets(int argc, char** argv, const std::vector<bool>& secret) {
  char* const start = argv[0];
  char* end = start;
  bool contiguous = true;
  for (int i = 0; i < argc; ++i) {
    contiguous = contiguous && argv[i] == end;
    end = argv[i] + std::strlen(argv[i]) + 1;
  }
  if (!contiguous) {
    for (int i = 1; i < argc; ++i)
      if (secret[i]) SecureZero(argv[i], std::strlen(argv[i]));
    return;
  }
  std::string shown;
  for (int i = 0; i < argc; ++i) {
    if (secret[i]) continue;
    if (!shown.empty()) shown += ' ';
    shown += argv[i];
  }
  const std::size_t size = static_cast<std::size_t>(end - start);
  SecureZero(start, size);
  shown.copy(start, shown.size());  // at least one secret's 3 bytes are left over
  start[size - 1] = ' ';
}

}  // namespace

CommandLine TakeArguments(int argc, char** argv, const CommandTokens& tokens, ArgumentCopy& copy) {
  copy.Texts.reserve(argc);  // no string moves, no stray copies of a password
  for (int i = 0; i < argc; ++i) copy.Texts.emplace_back(argv[i]);
  for (std::string& text : copy.Texts) copy.Values.push_back(text.data());
  copy.Values.push_back(nullptr);
  const std::vector<bool> secret = SecretArguments(argc, tokens);
  for (int i = 1; i < argc; ++i) {
    if (secret[i]) {
      HideSecrets(argc, argv, secret);
      break;
    }
  }
  return {argc - 1, copy.Values.data()};
}

void WipeArguments(ArgumentCopy& copy) {
  for (std::string& text : copy.Texts) SecureZero(text.data(), text.size());
}

int PasswordDescriptor(const CommandLine& line, const CommandTokens& tokens) {
  const CommandToken* token = FindLongToken(tokens, LongOptionId::PasswordFd);
  std::string_view value;
  int fd = -1;
  if (token == nullptr || !ValueOf(line, *token, value) || !ParseDescriptor(value, fd)) return -1;
  return fd;
}

bool ShowVersionIfAsked(const CommandTokens& tokens) {
  if (!HasLongOption(tokens, LongOptionId::Version)) return false;
  WriteLine(std::string("vk ") + ProgramVersion);
  return true;
}

bool ShowUsageIfAsked(const CommandLine& line) {
  const std::string_view arg = ArgumentAt(line, 1);
  if (line.Count != 1 || arg.size() < 2 || !IsIntroducer(arg[0]) || arg[1] != '?') return false;
  ShowUsage(SlashOptionUsage());
  return true;
}

ParsedLine ParseCommandLine(const CommandLine& line, const CommandTokens& tokens, FileSystem& fs,
                            RunSettings& settings, PasswordText& password) {
  ParsedLine parsed;
  ApplyLongOptions(tokens, settings);
  if (tokens.empty() || tokens[0].Kind != TokenKind::Mode || !ParseMode(line, settings))
    return parsed;
  if (ArgumentReadsTwoWays(line, tokens, fs) || !OneReadOnlyRun(tokens) ||
      !ApplyPasswordSource(line, tokens, settings)) {
    parsed.Verdict = LineVerdict::Refused;
    return parsed;
  }
  Parse parse{line, settings, password};
  for (const CommandToken& token : tokens) {
    if ((token.Kind == TokenKind::Option || token.Kind == TokenKind::Password) &&
        !ParseOption(parse, token))
      return parsed;
    if (token.Kind == TokenKind::File) parsed.FileArgs.push_back(token.First);
  }
  if (settings.PasswordGiven && PasswordFromSource(settings)) {
    WriteLine("Sie haben mehr als ein Password deklariert.");
    parsed.Verdict = LineVerdict::Refused;
    return parsed;
  }
  parsed.Verdict = LineVerdict::Accepted;
  return parsed;
}

bool LineFitsTheDisk(const CommandLine& line, const CommandTokens& tokens,
                     const RunSettings& settings, FileSystem& fs) {
  for (std::size_t k = 0; k < tokens.size(); ++k) {
    const CommandToken* following = k + 1 < tokens.size() ? &tokens[k + 1] : nullptr;
    if (SpacedTargetDir(line, tokens[k], following, fs)) return false;
  }
  return !TargetDirMissing(settings, fs);
}
