#include "app/command_tokens.h"

namespace {

constexpr LongOption LongOptionTable[] = {
    {"--stdout", LongOptionId::Stdout, false, {}, "nur d: entschlüsselt auf die Standardausgabe"},
    {"--test", LongOptionId::Test, false, {}, "nur d: Dateien nur prüfen, nichts schreiben"},
    {"--tar",
     LongOptionId::Tar,
     false,
     {},
     "nur d: Dateien als tar-Archiv auf die Standardausgabe"},
    {"--plain-files",
     LongOptionId::PlainFiles,
     false,
     {},
     "mit --tar: unverschlüsselte Dateien unverändert dazu"},
    {"--recursive",
     LongOptionId::Recursive,
     false,
     {},
     "Muster auch in allen Unterverzeichnissen anwenden"},
    {"--quiet", LongOptionId::Quiet, false, {}, "nur Fehler, Hinweise, Fragen und die Summe"},
    {"--password-file", LongOptionId::PasswordFile, true, "DATEI",
     "Passwort aus der 1. Zeile von DATEI (chmod 600)"},
    {"--password-fd", LongOptionId::PasswordFd, true, "N",
     "Passwort aus der 1. Zeile von Deskriptor N"},
    {"--unix-exit",
     LongOptionId::UnixExit,
     false,
     {},
     "Exit 0 Erfolg/1 Fehler/2 nichts/3 E/A/130 Abbruch"},
    {"--settings",
     LongOptionId::Settings,
     false,
     {},
     "zeigen, welche VK.INI gilt und wohin /y sichert"},
    {"--reset", LongOptionId::Reset, false, {}, "mit --settings: VK.INI löschen, die /y schreibt"},
    {"--help", LongOptionId::Help, false, {}, "diese Hilfe"},
    {"--version", LongOptionId::Version, false, {}, "Version zeigen"},
};

// An argument such as /dev/brief.txt is an absolute path, not an
// option: it begins with "/", holds a second "/", and what stands before
// its last "/" is an existing directory.
bool ExistingDirectoryPart(std::string_view arg, FileSystem& fs) {
  const std::size_t last = arg.rfind('/');
  if (arg.empty() || arg[0] != '/' || last == 0) return false;
  FileInfo info;
  return fs.StatAt(CurrentDirectory, arg.substr(0, last + 1), Follow::Yes, info) == FsError::None &&
         info.Directory;
}

// Whether an argument that begins with an introducer is a file argument
// after all: under Posix paths a path must never be read as an option.
// Only /d and /p may hold a "/" in their value; /d stays an option unless
// its directory part exists, and a password with a "/" must be spelled -p.
bool IsPathArgument(std::string_view arg, PathSyntax paths, FileSystem& fs) {
  if (paths == PathSyntax::Windows || arg.size() < 2 || arg.find('/', 1) == std::string_view::npos)
    return false;
  switch (Upper(arg[1])) {
    case 'D':
      return ExistingDirectoryPart(arg, fs);
    case 'P':
      return !ReadsAsPassword(arg, paths);
    default:
      return true;
  }
}

bool IsOption(std::string_view arg, PathSyntax paths, FileSystem& fs) {
  return !arg.empty() && IsIntroducer(arg[0]) && !IsPathArgument(arg, paths, fs);
}

// The last argument of a password option at i: i, or for a quoted one the
// word that closes it (the last argument when none does).
int PasswordEnd(const CommandLine& line, int i) {
  bool closed = !OpensQuotedPassword(ArgumentAt(line, i));
  while (!closed && i < line.Count) closed = ClosesQuotedPassword(ArgumentAt(line, ++i));
  return i;
}

const LongOption* FindLongOption(std::span<const LongOption> options, std::string_view arg) {
  for (const LongOption& option : options)
    if (option.Name == arg) return &option;
  return nullptr;
}

// One argument's tokens: kind, or a password's span for an argument that
// reads as one where kind is no Option (each word then its own token).
int AddToken(CommandTokens& tokens, const CommandLine& line, int i, TokenKind kind) {
  if (!ReadsAsPassword(ArgumentAt(line, i), line.Paths)) {
    tokens.push_back({kind, i, i});
    return i;
  }
  const int last = PasswordEnd(line, i);
  if (kind == TokenKind::Option) {
    tokens.push_back({TokenKind::Password, i, last, nullptr, true});
  } else {
    tokens.push_back({kind, i, i, nullptr, true});
    for (int k = i + 1; k <= last; ++k) tokens.push_back({TokenKind::File, k, k, nullptr, true});
  }
  return last;
}

int AddLongToken(CommandTokens& tokens, const CommandLine& line, int i, const LongOption& option) {
  const int last = option.TakesValue && i < line.Count ? i + 1 : i;
  tokens.push_back({TokenKind::Long, i, last, &option});
  return last;
}

}  // namespace

char Upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool IsIntroducer(char c) {
  return c == '-' || c == '/';
}

bool ReadsAsPassword(std::string_view arg, PathSyntax paths) {
  if (arg.size() < 2 || !IsIntroducer(arg[0]) || Upper(arg[1]) != 'P') return false;
  return arg[0] == '-' || paths == PathSyntax::Windows ||
         arg.find('/', 1) == std::string_view::npos;
}

bool OpensQuotedPassword(std::string_view arg) {
  return arg.size() >= 3 && arg[2] == '"' && (arg.size() == 3 || arg.back() != '"');
}

// The words are joined with blanks, so an empty word closes nothing.
bool ClosesQuotedPassword(std::string_view word) {
  return !word.empty() && word.back() == '"';
}

std::string_view ArgumentAt(const CommandLine& line, int i) {
  if (i < 0 || i > line.Count || line.Values == nullptr) return {};
  return line.Values[i];
}

std::span<const LongOption> KnownLongOptions() {
  return LongOptionTable;
}

CommandTokens TokenizeCommandLine(const CommandLine& line, FileSystem& fs,
                                  std::span<const LongOption> longOptions) {
  CommandTokens tokens;
  enum class Region { Options, Files, AfterEnd } region = Region::Options;
  for (int i = 1; i <= line.Count; ++i) {
    const std::string_view arg = ArgumentAt(line, i);
    const LongOption* option =
        region == Region::AfterEnd ? nullptr : FindLongOption(longOptions, arg);
    if (option != nullptr) {
      i = AddLongToken(tokens, line, i, *option);
    } else if (i == 1) {
      i = AddToken(tokens, line, i, TokenKind::Mode);
    } else if (region != Region::AfterEnd && arg == "--") {
      tokens.push_back({TokenKind::EndOfOptions, i, i});
      region = Region::AfterEnd;
    } else if (region == Region::Options && IsOption(arg, line.Paths, fs)) {
      i = AddToken(tokens, line, i, TokenKind::Option);
    } else {
      if (region == Region::Options) region = Region::Files;
      i = AddToken(tokens, line, i, TokenKind::File);
    }
  }
  return tokens;
}

bool HasLongOption(const CommandTokens& tokens, LongOptionId id) {
  return FindLongToken(tokens, id) != nullptr;
}

const CommandToken* FindLongToken(const CommandTokens& tokens, LongOptionId id) {
  const CommandToken* found = nullptr;
  for (const CommandToken& token : tokens)
    if (token.Kind == TokenKind::Long && token.Long->Id == id) found = &token;
  return found;
}
