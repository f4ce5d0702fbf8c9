// The command-line parser on arbitrary arguments: the input split at zero
// bytes gives the arguments after the program's name. Whatever they hold,
// the tokens cover each argument once, the parser stays inside them,
// leaves only settings the rest of the program can work with, and hands on
// no password as a file argument; and a password that /p takes is the one
// a password file of the same bytes gives, each run of blanks and tabs in
// it one blank.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "app/command_line.h"
#include "app/run_settings.h"
#include "fuzz_support.h"

namespace {

// Each argument with its closing zero in a heap block of exactly its
// size, so that a read past its end is caught.
std::vector<std::vector<char>> SplitArguments(const uint8_t* data, std::size_t size) {
  std::vector<std::vector<char>> args;
  args.emplace_back(std::begin("vk"), std::end("vk"));
  std::size_t start = 0;
  for (std::size_t i = 0; i <= size; ++i) {
    if (i < size && data[i] != 0) continue;
    std::vector<char> arg(i - start + 1, 0);
    std::copy(data + start, data + i, arg.begin());
    args.push_back(std::move(arg));
    start = i + 1;
  }
  return args;
}

void CheckSettings(const RunSettings& s, const PasswordText& password) {
  FUZZ_CHECK(s.Mode <= RunMode::Status);
  FUZZ_CHECK(s.WipePasses >= 1 && s.WipePasses <= 9);
  FUZZ_CHECK(s.Echo <= PasswordEcho::Hidden);
  FUZZ_CHECK(!s.TargetDirGiven || (!s.TargetDir.empty() && s.TargetDir.back() == '/'));
  // A password from a file or descriptor is read after the parse.
  const bool readLater = !s.PasswordFile.empty() || s.PasswordFd >= 0;
  FUZZ_CHECK(!s.PasswordGiven || readLater ||
             (password.Length >= PasswordMinLength && password.Length <= PasswordMaxLength));
  FUZZ_CHECK(!readLater || password.Length == 0);
}

// The text of the first unquoted /p argument, before the parse wipes it;
// empty when there is none.
std::string UnquotedPassword(const CommandLine& line, const CommandTokens& tokens) {
  for (const CommandToken& token : tokens) {
    if (token.Kind != TokenKind::Password) continue;
    const std::string_view arg = ArgumentAt(line, token.First);
    return arg.size() >= 3 && arg[2] == '"' ? std::string() : std::string(arg.substr(2));
  }
  return {};
}

// The same bytes as a password file's first line, each run of blanks and
// tabs one blank: taken, and the same key.
void CheckFileRouteAgrees(const std::string& text, bool encrypting, const PasswordText& given) {
  std::string words;
  for (const char c : text) {
    const bool blank = c == ' ' || c == '\t';
    if (!blank || words.empty() || words.back() != ' ') words += blank ? ' ' : c;
  }
  PasswordLine line;
  bool more = true;
  for (const char c : words + "\n") more = more && line.Add(c);
  PasswordText fromFile{};
  FUZZ_CHECK(TakePasswordLine(LineRead::Taken, line, encrypting, fromFile));
  FUZZ_CHECK(fromFile.Length == given.Length &&
             std::memcmp(fromFile.Chars, given.Chars, given.Length) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  static FuzzConsole console;
  SetConsole(&console);
  RunSettings settings;
  PasswordText password{};

  std::vector<std::vector<char>> args = SplitArguments(data, size);
  std::vector<char*> argv;
  for (std::vector<char>& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  const int argc = static_cast<int>(args.size());
  const CommandLine line{argc - 1, argv.data()};

  if (!ShowUsageIfAsked(line)) {
    FileSystem& fs = SystemFileSystem();
    const CommandTokens tokens = TokenizeCommandLine(line, fs);
    int next = 1;  // tokens cover every argument once, in order
    for (const CommandToken& token : tokens) {
      FUZZ_CHECK(token.First == next && token.Last >= token.First && token.Last < argc);
      next = token.Last + 1;
    }
    FUZZ_CHECK(next == argc);
    const std::string option = UnquotedPassword(line, tokens);
    const ParsedLine parsed = ParseCommandLine(line, tokens, fs, settings, password);
    for (int n : parsed.FileArgs) FUZZ_CHECK(n >= 2 && n < argc);
    // A password never becomes a name: no secret argument is a file's.
    for (const CommandToken& token : tokens)
      for (int n : parsed.FileArgs) FUZZ_CHECK(!token.Secret || n < token.First || n > token.Last);
    FUZZ_CHECK(password.Length <= PasswordMaxLength);
    if (parsed.Verdict == LineVerdict::Accepted) CheckSettings(settings, password);
    if (parsed.Verdict == LineVerdict::Accepted && settings.PasswordGiven && !option.empty())
      CheckFileRouteAgrees(option, settings.Mode == RunMode::Encrypt, password);
  }
  return 0;
}
