#include "app/command_text.h"

#include <algorithm>

#include "app/command_tokens.h"
#include "platform/cp437.h"
#include "platform/secure_zero.h"

namespace {

bool IsBlank(char16_t c) {
  return c == u' ' || c == u'\t';
}

// The end of the word at pos: the next blank or the end of text.
std::size_t WordEnd(std::u16string_view text, std::size_t pos) {
  while (pos < text.size() && !IsBlank(text[pos])) ++pos;
  return pos;
}

// An upper bound of the arguments in text: its words and one.
std::size_t MostArguments(std::u16string_view text) {
  std::size_t words = 1;
  for (std::size_t i = 0; i < text.size(); ++i)
    if (!IsBlank(text[i]) && (i == 0 || IsBlank(text[i - 1]))) ++words;
  return words;
}

// The program's name into out; the position after it.
std::size_t ReadProgram(std::u16string_view text, std::u16string& out) {
  if (text.empty() || text[0] != u'"') {
    const std::size_t end = WordEnd(text, 0);
    out.assign(text.substr(0, end));
    return end;
  }
  const std::size_t close = text.find(u'"', 1);
  const std::size_t end = close == std::u16string_view::npos ? text.size() : close;
  out.assign(text.substr(1, end - 1));
  return close == std::u16string_view::npos ? end : end + 1;
}

// The argument at pos into out as CommandLineToArgvW reads it; the
// position after it.
std::size_t ReadQuotable(std::u16string_view text, std::size_t pos, std::u16string& out) {
  out.clear();
  bool quoted = false;
  std::size_t backslashes = 0;
  for (; pos < text.size(); ++pos) {
    const char16_t c = text[pos];
    if (c == u'\\') {
      ++backslashes;
      continue;
    }
    if (c != u'"') {
      out.append(backslashes, u'\\');
      backslashes = 0;
      if (IsBlank(c) && !quoted) break;
      out += c;
      continue;
    }
    out.append(backslashes / 2, u'\\');
    if (backslashes % 2 == 1) {
      out += u'"';
    } else if (quoted && pos + 1 < text.size() && text[pos + 1] == u'"') {
      out += u'"';
      quoted = false;
      ++pos;
    } else {
      quoted = !quoted;
    }
    backslashes = 0;
  }
  out.append(backslashes, u'\\');
  return pos;
}

// Whether the argument at pos is read as CommandLineToArgvW reads it:
// it begins with a quote, or it is a target directory's option whose
// value does.
bool Quotable(std::u16string_view text, std::size_t pos) {
  if (text[pos] == u'"') return true;
  return pos + 2 < text.size() && (text[pos] == u'/' || text[pos] == u'-') &&
         (text[pos + 1] == u'd' || text[pos + 1] == u'D') && text[pos + 2] == u'"';
}

// UTF-16 units as UTF-8 into out, which has room for three bytes each.
void AppendUnits(std::string& out, std::u16string_view units) {
  for (std::size_t i = 0; i < units.size(); ++i) {
    char32_t c = units[i];
    const bool pair = c >= 0xD800 && c < 0xDC00 && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
                      units[i + 1] < 0xE000;
    if (pair) c = 0x10000 + ((c - 0xD800) << 10) + (units[++i] - 0xDC00);
    AppendUtf8(out, c);
  }
}

void AddArgument(std::vector<std::string>& texts, std::vector<TextSpan>& spans,
                 std::u16string_view units, TextSpan span) {
  std::string& arg = texts.emplace_back();
  arg.reserve(units.size() * 3);  // no growth: no stray copy of a password
  AppendUnits(arg, units);
  spans.push_back(span);
}

}  // namespace

void SplitCommandText(std::u16string_view text, std::vector<std::string>& texts,
                      std::vector<TextSpan>& spans) {
  texts.reserve(MostArguments(text));  // no string moves
  std::u16string units;
  units.reserve(text.size());  // each argument fits: never reallocated
  std::size_t pos = ReadProgram(text, units);
  AddArgument(texts, spans, units, {0, pos});
  bool inPassword = false;  // the words of a quoted password, up to the closing one
  for (;;) {
    while (pos < text.size() && IsBlank(text[pos])) ++pos;
    if (pos == text.size()) break;
    const std::size_t first = pos;
    if (!inPassword && Quotable(text, pos)) {
      pos = ReadQuotable(text, pos, units);
    } else {
      pos = WordEnd(text, pos);
      units.assign(text.substr(first, pos - first));
    }
    AddArgument(texts, spans, units, {first, pos});
    const std::string& arg = texts.back();
    inPassword = inPassword ? !ClosesQuotedPassword(arg)
                            : ReadsAsPassword(arg, PathSyntax::Windows) && OpensQuotedPassword(arg);
  }
  SecureZero(units.data(), units.capacity() * sizeof(char16_t));
}

void RewriteCommandText(std::span<char16_t> text, const std::vector<TextSpan>& spans,
                        const std::vector<bool>& secret) {
  std::u16string shown;
  shown.reserve(text.size());
  for (std::size_t i = 0; i < spans.size(); ++i) {
    if (secret[i]) continue;
    if (i > 0) shown += u' ';  // after an empty program's name too
    shown.append(text.data() + spans[i].First, spans[i].End - spans[i].First);
  }
  std::copy(shown.begin(), shown.end(), text.begin());
  std::fill(text.begin() + static_cast<std::ptrdiff_t>(shown.size()), text.end(), u'\0');
}
