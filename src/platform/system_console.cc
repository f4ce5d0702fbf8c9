#include "platform/system_console.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "platform/cp437.h"

namespace {

void WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t done = write(fd, bytes.data(), bytes.size());
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) return;  // output is gone (a closed pipe): the work goes on
    bytes.remove_prefix(static_cast<std::size_t>(done));
  }
}

// A character of program text as it may reach the screen: control
// characters and invalid bytes (from file names) become "?", so no name
// can move the cursor or send the terminal a command.
char32_t Printable(char32_t c) {
  if (c == InvalidCodePoint || c < 0x20 || (c >= 0x7F && c < 0xA0)) return U'?';
  return c;
}

bool IsBarCell(char32_t c) {
  return c == U'░' || c == U'▒' || c == U'▓' || c == U'█';
}

// SGR codes of the PC colours; light grey on black, the colours the
// program ends in, are the terminal's own defaults.
int ForegroundCode(uint8_t color) {
  static constexpr int Codes[16] = {30, 34, 32, 36, 31, 35, 33, 39, 90, 94, 92, 96, 91, 95, 93, 97};
  return Codes[color & 15];
}

int BackgroundCode(uint8_t color) {
  return color == 0 ? 49 : 40 + (color & 7);
}

}  // namespace

TerminalConsole::TerminalConsole(int outFd, int inFd, bool colors)
    : fd_(outFd), colors_(colors), keyboard_(inFd) {}

TerminalConsole::~TerminalConsole() {
  if (colors_) Emit("\x1b[0m");
}

void TerminalConsole::Emit(std::string_view bytes) {
  WriteAll(fd_, bytes);
}

void TerminalConsole::Write(std::string_view text) {
  std::string out;
  for (std::size_t pos = 0; pos < text.size();) {
    const char32_t c = NextCodePoint(text, pos);
    if (c == U'\r') {
      out += '\r';
      x_ = 1;
    } else if (c == U'\n') {
      out += '\n';
      ++y_;
    } else {
      AppendUtf8(out, Printable(c));
      ++x_;
    }
  }
  Emit(out);
}

void TerminalConsole::SetTextColor(uint8_t color) {
  if (colors_) Emit("\x1b[" + std::to_string(ForegroundCode(color)) + "m");
}

void TerminalConsole::SetBackground(uint8_t color) {
  if (colors_) Emit("\x1b[" + std::to_string(BackgroundCode(color)) + "m");
}

void TerminalConsole::GotoXY(int x, int y) {
  if (x < 1) x = 1;
  if (y < 1) y = 1;
  std::string out;
  if (y < y_) out += "\x1b[" + std::to_string(y_ - y) + "A";
  if (y > y_) out += "\x1b[" + std::to_string(y - y_) + "B";
  out += "\r";
  if (x > 1) out += "\x1b[" + std::to_string(x - 1) + "C";
  Emit(out);
  x_ = x;
  y_ = y;
}

void TerminalConsole::Bell() {
  Emit("\a");
}

PlainConsole::PlainConsole(int outFd, int inFd) : fd_(outFd), keyboard_(inFd) {}

PlainConsole::~PlainConsole() {
  if (!line_.empty()) EndLine();  // the last line, left without a line end
}

void PlainConsole::EndLine() {
  std::string out;
  std::size_t end = line_.find_last_not_of(U' ');
  end = end == std::u32string::npos ? 0 : end + 1;
  for (std::size_t i = 0; i < end; ++i) AppendUtf8(out, line_[i]);
  out += '\n';
  WriteAll(fd_, out);
  line_.clear();
}

void PlainConsole::Write(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    const char32_t c = NextCodePoint(text, pos);
    if (c == U'\r') {
      x_ = 1;
      continue;
    }
    if (c == U'\n') {
      if (!lineKept_) EndLine();  // a kept line has had its line end already
      lineKept_ = false;
      ++y_;
      continue;
    }
    lineKept_ = false;
    if (!IsBarCell(c)) {
      if (line_.size() < static_cast<std::size_t>(x_)) line_.resize(x_, U' ');
      line_[x_ - 1] = Printable(c);
    }
    ++x_;
  }
}

void PlainConsole::GotoXY(int x, int y) {
  if (x < 1) x = 1;
  if (y != y_ || x == 1) {
    // The terminal would write over this line now: keep it as it stands.
    if (!line_.empty()) {
      EndLine();
      lineKept_ = true;
    }
  }
  x_ = x;
  y_ = y < 1 ? 1 : y;
}

Console* OpenSystemConsole() {
  if (isatty(STDOUT_FILENO) != 1) {
    static PlainConsole plain(STDOUT_FILENO, STDIN_FILENO);
    return &plain;
  }
  const char* noColor = getenv("NO_COLOR");
  const char* term = getenv("TERM");
  const bool colors =
      (noColor == nullptr || *noColor == '\0') && !(term != nullptr && strcmp(term, "dumb") == 0);
  static TerminalConsole terminal(STDOUT_FILENO, STDIN_FILENO, colors);
  return &terminal;
}
