#include "app/command_line.h"

#include <string>

#include "app/line_checks.h"
#include "app/password_option.h"
#include "app/password_source.h"
#include "app/read_only_run.h"
#include "app/slash_options.h"
#include "platform/console.h"
#include "ui/console_routines.h"
#include "ui/screens.h"

namespace {

// One parse of one command line: where the options go.
struct Parse {
  const CommandLine& Line;
  RunSettings& Settings;
  PasswordText& Password;
};

// Whether dir names a directory as it is: it ends in a separator, or under
// Windows paths it is a bare drive ("D:", that drive's current directory).
bool EndsAsDirectory(std::string_view dir, PathSyntax paths) {
  if (paths == PathSyntax::Posix) return dir.back() == '/';
  return dir.back() == '\\' || dir.back() == '/' || (dir.size() == 2 && dir[1] == ':');
}

bool ParseTargetDir(RunSettings& settings, std::string_view arg, PathSyntax paths) {
  if (settings.TargetDirGiven) {
    WriteLine("Mehrere Zielverzeichnisse deklariert.");
    return false;
  }
  std::string dir(arg.substr(2));
  if (dir.empty()) return true;
  if (!EndsAsDirectory(dir, paths)) dir += paths == PathSyntax::Posix ? '/' : '\\';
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
bool ParseOption(Parse& parse, const CommandToken& token) {
  RunSettings& settings = parse.Settings;
  std::string_view arg = ArgumentAt(parse.Line, token.First);
  const SlashOption* option = FindSlashOption(arg);
  if (option == nullptr) {
    WriteLine("Unbekannte Option '" + Shown(arg) + "' !");
    return false;
  }
  if (option->Field != nullptr) settings.*option->Field = option->Sets;
  switch (option->Action) {
    case SlashAction::TargetDir:
      return ParseTargetDir(settings, arg, parse.Line.Paths);
    case SlashAction::Password:
      return ParsePasswordOption(parse.Line, token, settings, parse.Password);
    case SlashAction::Wipe:
      ParseWipeOption(settings, arg.substr(1));
      break;
    case SlashAction::Echo:
      settings.Echo = EchoMode(arg);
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

}  // namespace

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
