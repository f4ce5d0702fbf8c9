// The split of a command line given as one text, as Windows hands it
// over, on arbitrary UTF-16 (the input's byte pairs). Whatever it holds,
// the arguments stand in order inside the text and never overlap, each
// argument's UTF-8 takes at most three bytes a unit, and the text the
// scrub leaves splits again into exactly the arguments it kept: no secret
// word is left in it, nor taken into another argument; and the parser,
// with Windows paths, hands on no password as a file argument.
#include <cstdint>
#include <string>
#include <vector>

#include "app/argument_scrub.h"
#include "app/command_line.h"
#include "app/command_tokens.h"
#include "fuzz_support.h"

namespace {

std::u16string Units(const uint8_t* data, std::size_t size) {
  std::u16string text;
  for (std::size_t i = 0; i + 1 < size; i += 2) {
    const auto unit = static_cast<char16_t>(data[i] | data[i + 1] << 8);
    if (unit != 0) text += unit;  // the system's text ends at its first zero
  }
  return text;
}

void CheckSpans(const std::u16string& text, const ArgumentCopy& copy) {
  FUZZ_CHECK(!copy.Texts.empty() && copy.Texts.size() == copy.Spans.size());
  std::size_t end = 0;
  for (std::size_t i = 0; i < copy.Spans.size(); ++i) {
    const TextSpan span = copy.Spans[i];
    FUZZ_CHECK(span.First >= end && span.First <= span.End && span.End <= text.size());
    FUZZ_CHECK(copy.Texts[i].size() <= 3 * (span.End - span.First));
    end = span.End;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  static FuzzConsole console;
  SetConsole(&console);
  const std::u16string given = Units(data, size);
  if (given.empty()) return 0;  // no text: the arguments would come from argv
  std::u16string text = given;
  char program[] = "vk.exe";
  char* argv[] = {program, nullptr};
  CommandLineMemory memory{1, argv, text};
  ArgumentCopy copy;
  const CommandLine line = CopyArguments(memory, copy);
  CheckSpans(given, copy);
  const CommandTokens tokens = TokenizeCommandLine(line, SystemFileSystem());
  HideSecrets(memory, copy, tokens);

  std::vector<std::string> kept{copy.Texts[0]};
  bool secret = false;
  for (const CommandToken& token : tokens) {
    secret = secret || token.Secret;
    for (int k = token.First; !token.Secret && k <= token.Last; ++k) kept.push_back(copy.Texts[k]);
  }
  if (secret) {
    std::vector<std::string> again;
    std::vector<TextSpan> spans;
    SplitCommandText(std::u16string_view(text).substr(0, text.find(u'\0')), again, spans);
    FUZZ_CHECK(again == kept);
    FUZZ_CHECK(program[0] == '\0');
  } else {
    FUZZ_CHECK(text == given);
  }

  if (line.Count < 2 || ShowUsageIfAsked(line)) return 0;
  RunSettings settings;
  PasswordText password{};
  const ParsedLine parsed = ParseCommandLine(line, tokens, SystemFileSystem(), settings, password);
  for (const CommandToken& token : tokens)
    for (int n : parsed.FileArgs) FUZZ_CHECK(!token.Secret || n < token.First || n > token.Last);
  return 0;
}
