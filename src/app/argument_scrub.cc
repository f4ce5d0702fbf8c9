#include "app/argument_scrub.h"

#include <cstring>

#include "platform/secure_zero.h"

namespace {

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
