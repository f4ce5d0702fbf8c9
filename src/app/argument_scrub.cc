#include "app/argument_scrub.h"

#include <algorithm>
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
void HideInArgumentArea(int argc, char** argv, const std::vector<bool>& secret) {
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

// The text rewritten without the secrets; the copies vk does not read
// cleared whole.
void HideInText(CommandLineMemory& memory, const ArgumentCopy& copy,
                const std::vector<bool>& secret) {
  RewriteCommandText(memory.Text, copy.Spans, secret);
  for (int i = 0; i < memory.Count; ++i)
    SecureZero(memory.Values[i], std::strlen(memory.Values[i]));
  if (!memory.NarrowText.empty()) SecureZero(memory.NarrowText.data(), memory.NarrowText.size());
}

}  // namespace

CommandLine CopyArguments(const CommandLineMemory& memory, ArgumentCopy& copy) {
  const bool text = !memory.Text.empty();
  if (text) {
    SplitCommandText({memory.Text.data(), memory.Text.size()}, copy.Texts, copy.Spans);
  } else {
    copy.Texts.reserve(memory.Count);  // no string moves, no stray copies of a password
    for (int i = 0; i < memory.Count; ++i) copy.Texts.emplace_back(memory.Values[i]);
  }
  for (std::string& arg : copy.Texts) copy.Values.push_back(arg.data());
  copy.Values.push_back(nullptr);
  return {static_cast<int>(copy.Texts.size()) - 1, copy.Values.data(),
          text ? PathSyntax::Windows : PathSyntax::Posix};
}

void HideSecrets(CommandLineMemory& memory, const ArgumentCopy& copy, const CommandTokens& tokens) {
  const std::vector<bool> secret = SecretArguments(static_cast<int>(copy.Texts.size()), tokens);
  if (std::find(secret.begin(), secret.end(), true) == secret.end()) return;
  if (memory.Text.empty()) {
    HideInArgumentArea(memory.Count, memory.Values, secret);
  } else {
    HideInText(memory, copy, secret);
  }
}

void WipeArguments(ArgumentCopy& copy) {
  for (std::string& text : copy.Texts) SecureZero(text.data(), text.size());
}
