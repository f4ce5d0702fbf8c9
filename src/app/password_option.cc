#include "app/password_option.h"

#include <string>

#include "platform/console.h"
#include "platform/secure_zero.h"
#include "ui/password_entry.h"

namespace {

// The password must not stay readable in the process list: its argument
// keeps only its "/p", the further words of a quoted one nothing.
void WipeArgument(const CommandLine& line, int i, std::size_t keep) {
  std::string_view arg = ArgumentAt(line, i);
  if (arg.size() > keep) SecureZero(line.Values[i] + keep, arg.size() - keep);
}

// A run of blanks and tabs becomes one blank: the DOS version split its
// command tail at them and joined a quoted password's words with one
// blank, so a password given on a command line never held two in a row,
// whichever system's shell passed it. Other control characters stay: they
// are keys (0x15 is §).
void CollapseBlanks(std::string& text) {
  std::size_t kept = 0;
  bool inRun = false;
  for (const char c : text) {
    const bool blank = c == ' ' || c == '\t';
    if (blank && inRun) continue;
    inRun = blank;
    text[kept++] = blank ? ' ' : c;
  }
  SecureZero(text.data() + kept, text.size() - kept);
  text.resize(kept);
}

// Stores a password given in UTF-8 as the code page 437 bytes the key is
// made of, converted as a password file's line is; false (message
// written) when it cannot be one.
bool StorePassword(const RunSettings& settings, PasswordText& password, const std::string& typed) {
  return TakePasswordBytes(typed, settings.Mode == RunMode::Encrypt, password);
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

}  // namespace

bool ParsePasswordOption(const CommandLine& line, const CommandToken& token, RunSettings& settings,
                         PasswordText& password) {
  if (settings.PasswordGiven) {
    WriteLine("Sie haben mehr als ein Password deklariert.");
    return false;
  }
  std::string_view arg = ArgumentAt(line, token.First);
  std::string pw;
  bool ok;
  if (arg.size() < 3 || arg[2] != '"') {
    settings.PasswordGiven = true;
    pw = arg.substr(2);
    CollapseBlanks(pw);
    ok = StorePassword(settings, password, pw);
  } else {
    pw = arg.substr(3);
    for (int k = token.First + 1; k <= token.Last; ++k) {
      pw += ' ';
      pw += ArgumentAt(line, k);
    }
    if (pw.empty() || pw.back() != '"') {
      WriteLine("Unvollständige Passworddefinition ('\"' fehlt).");
      ok = false;
    } else {
      pw.pop_back();
      CollapseBlanks(pw);
      ok = StorePassword(settings, password, pw);
      if (ok) settings.PasswordGiven = true;
    }
  }
  SecureZero(pw.data(), pw.size());
  for (int k = token.First; k <= token.Last; ++k) WipeArgument(line, k, k == token.First ? 2 : 0);
  return ok;
}

bool ApplyPasswordSource(const CommandLine& line, const CommandTokens& tokens,
                         RunSettings& settings) {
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
  if (file != nullptr) settings.PasswordFile = value;
  if (fd != nullptr && (settings.PasswordFd = PasswordDescriptor(line, tokens)) < 0) {
    WriteLine("--password-fd braucht die Nummer eines offenen Dateideskriptors.");
    return false;
  }
  return true;
}

int PasswordDescriptor(const CommandLine& line, const CommandTokens& tokens) {
  const CommandToken* token = FindLongToken(tokens, LongOptionId::PasswordFd);
  std::string_view value;
  int fd = -1;
  if (token == nullptr || !ValueOf(line, *token, value) || !ParseDescriptor(value, fd)) return -1;
  return fd;
}
