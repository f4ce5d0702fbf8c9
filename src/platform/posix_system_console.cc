#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <string>

#include "platform/cp437.h"
#include "platform/process.h"
#include "platform/secure_zero.h"
#include "platform/system_console.h"
#include "platform/terminal_info.h"
#include "platform/terminal_mode.h"

namespace {

void WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t done = write(fd, bytes.data(), bytes.size());
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) return;  // output is gone (a closed pipe): the work goes on
    bytes.remove_prefix(static_cast<std::size_t>(done));
  }
}

// The second cell of a wide character in the remembered row.
constexpr char32_t WideCharTail = 0xFFFFFFFE;

// Cells in UTF-8, appended to out, which the caller has reserved room in.
void AppendCells(std::string& out, std::u32string_view cells) {
  for (const char32_t c : cells) AppendUtf8(out, c);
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

// Text in a colour of its own (the title, the headings) stands on black
// as on the PC screen, whatever the terminal's background: green on a
// light background would be hard to read. Grey text keeps the terminal's
// own background.
int BackgroundCode(uint8_t color, uint8_t textColor) {
  if (color != ColorBlack) return 40 + (color & 7);
  return textColor == ColorLightGrey ? 49 : 40;
}

constexpr int DefaultBackground = 49;

volatile std::sig_atomic_t resized = 1;
volatile std::sig_atomic_t resizeForKeys = 0;  // a field waiting for a key draws itself anew

void OnResize(int) {
  resized = 1;
  resizeForKeys = 1;
  WakeFromSignal();
}

bool TakeResizeForKeys() {
  if (resizeForKeys == 0) return false;
  resizeForKeys = 0;
  return true;
}

int TerminalColumns(int fd) {
  winsize size{};
  if (ioctl(fd, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return 80;
  return size.ws_col;
}

// Whether process pid holds the pipe named pipeName for reading.
bool ReadsPipe(const std::string& pid, const std::string& pipeName) {
  const std::string fdDir = "/proc/" + pid + "/fd/";
  DIR* fds = opendir(fdDir.c_str());
  if (fds == nullptr) return false;
  bool reads = false;
  char target[64];
  for (dirent* e = readdir(fds); e != nullptr && !reads; e = readdir(fds)) {
    const ssize_t n = readlink((fdDir + e->d_name).c_str(), target, sizeof target - 1);
    if (n <= 0 || std::string_view(target, static_cast<std::size_t>(n)) != pipeName) continue;
    std::ifstream info("/proc/" + pid + "/fdinfo/" + e->d_name);
    std::string key;
    unsigned flags = 0;
    while (info >> key && key != "flags:") info.ignore(256, '\n');
    reads = info >> std::oct >> flags && (flags & O_ACCMODE) == O_RDONLY;
  }
  closedir(fds);
  return reads;
}

// Whether outFd is a pipe that another process of this one's process group
// (the next command of a shell pipeline) reads and writes on to the
// terminal at ttyFd, as tee does: what goes into the pipe reaches that
// terminal through it.
bool PipeReaderWritesTo(int outFd, int ttyFd) {
  struct stat out {
  }, tty{};
  if (fstat(outFd, &out) != 0 || !S_ISFIFO(out.st_mode) || fstat(ttyFd, &tty) != 0 ||
      !S_ISCHR(tty.st_mode))
    return false;
  // /dev/tty (with 2>&1 | tee) is no terminal of its own but the
  // controlling one, which the keys come from.
  if (tty.st_rdev == makedev(5, 0) && (fstat(STDIN_FILENO, &tty) != 0 || !S_ISCHR(tty.st_mode)))
    return false;
  const std::string pipeName = "pipe:[" + std::to_string(out.st_ino) + "]";
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return false;
  bool found = false;
  for (dirent* e = readdir(proc); e != nullptr && !found; e = readdir(proc)) {
    const pid_t pid = static_cast<pid_t>(atoi(e->d_name));
    if (pid <= 0 || pid == getpid() || getpgid(pid) != getpgrp()) continue;
    const std::string name = e->d_name;
    struct stat shown {};
    for (const char* fd : {"/1", "/2"}) {
      found = found || (stat(("/proc/" + name + "/fd" + fd).c_str(), &shown) == 0 &&
                        S_ISCHR(shown.st_mode) && shown.st_rdev == tty.st_rdev);
    }
    found = found && ReadsPipe(name, pipeName);
  }
  closedir(proc);
  return found;
}

std::string CursorToColumn(int x) {
  return x > 1 ? "\r\x1b[" + std::to_string(x - 1) + "C" : "\r";
}

}  // namespace

TerminalConsole::TerminalConsole(int outFd, int inFd, bool colors)
    : fd_(outFd), colors_(colors), keyboard_(inFd) {
  struct sigaction action {};
  sigaction(SIGWINCH, nullptr, &action);
  if (action.sa_handler == SIG_IGN) return;  // what the caller ignores stays ignored
  sigemptyset(&action.sa_mask);
  action.sa_handler = OnResize;
  action.sa_flags = SA_RESTART;
  sigaction(SIGWINCH, &action, nullptr);
}

TerminalConsole::~TerminalConsole() {
  if (colors_) Emit("\x1b[0m");
  ClearRow();
}

int TerminalConsole::Width() const {
  if (resized != 0 || columns_ == 0) {
    resized = 0;
    columns_ = TerminalColumns(fd_);
  }
  return columns_;
}

void TerminalConsole::KeysDone() {
  if (isatty(STDOUT_FILENO) != 1) keyboard_.Release();
}

void TerminalConsole::ClearRow() {
  SecureZero(row_, sizeof row_);
  rowLength_ = 0;
}

// After fg the cursor stands at the start of a fresh row, below what the
// shell wrote: the row is drawn there, and the moves within it stay right.
// Only what fits the width it has now: it may have been resized while
// stopped, when the shell held the terminal and so got the SIGWINCH. The
// line's owner draws the rest anew when it sees the change.
void TerminalConsole::RedrawAfterStop() {
  resized = 1;
  std::string out = "\r\x1b[K";
  const int cells = std::min(rowLength_, Width());
  for (int i = 0; i < cells; ++i) {
    if (i + 1 == cells && i + 1 < RowCells && row_[i + 1] == WideCharTail)
      break;  // half of it fits
    if (row_[i] != WideCharTail) AppendUtf8(out, row_[i] == 0 ? U' ' : row_[i]);
  }
  out += CursorToColumn(x_);
  Emit(out);
  SecureZero(out.data(), out.size());
}

int TerminalConsole::ReadKey() {
  for (;;) {
    const int key = keyboard_.ReadKey();
    if (key != KeyContinued) return key;
    RedrawAfterStop();
  }
}

int TerminalConsole::ReadByte() {
  for (;;) {
    const int byte = keyboard_.ReadByte();
    if (byte != KeyContinued) return byte;
    RedrawAfterStop();
  }
}

int TerminalConsole::ReadKeyOrResize() {
  // A resize seen before (the flag stays until a wait takes it) costs one
  // redraw that changes nothing.
  for (;;) {
    const int key = keyboard_.ReadKey(TakeResizeForKeys);
    if (key != KeyContinued) return key;
    RedrawAfterStop();
  }
}

void TerminalConsole::Emit(std::string_view bytes) {
  WriteAll(fd_, bytes);
}

void TerminalConsole::Write(std::string_view text) {
  if (TakeContinued()) RedrawAfterStop();
  std::string out;
  for (std::size_t pos = 0; pos < text.size();) {
    const char32_t c = NextCodePoint(text, pos);
    if (c == U'\r') {
      out += '\r';
      x_ = 1;
    } else if (c == U'\n') {
      AppendColors(out, true);
      out += '\n';
      ++y_;
      ClearRow();
    } else {
      AppendColors(out, false);
      const char32_t shown = ShownAs(c);
      const int cells = CellWidth(shown);
      AppendUtf8(out, shown);
      if (x_ + cells - 1 <= RowCells) {
        row_[x_ - 1] = shown;
        if (cells == 2) {
          row_[x_] = WideCharTail;
        } else if (x_ < RowCells && row_[x_] == WideCharTail) {
          row_[x_] = U' ';  // the wide character it replaced is gone
        }
        rowLength_ = std::max(rowLength_, x_ + cells - 1);
      }
      x_ += cells;
    }
  }
  Emit(out);
  SecureZero(out.data(), out.size());
}

void TerminalConsole::SetTextColor(uint8_t color) {
  color_ = color;
}

void TerminalConsole::SetBackground(uint8_t color) {
  background_ = color;
}

// The colours are sent with the text they are for; a line end is sent on
// the terminal's own background, so that no row is painted beyond the text.
void TerminalConsole::AppendColors(std::string& out, bool lineEnd) {
  if (!colors_) return;
  const int foreground = lineEnd ? shownForeground_ : ForegroundCode(color_);
  const int background = lineEnd ? DefaultBackground : BackgroundCode(background_, color_);
  if (foreground != shownForeground_) out += "\x1b[" + std::to_string(foreground) + "m";
  if (background != shownBackground_) out += "\x1b[" + std::to_string(background) + "m";
  shownForeground_ = foreground;
  shownBackground_ = background;
}

void TerminalConsole::GotoXY(int x, int y) {
  if (TakeContinued()) RedrawAfterStop();
  if (x < 1) x = 1;
  if (y < 1) y = 1;
  std::string out;
  if (y < y_) out += "\x1b[" + std::to_string(y_ - y) + "A";
  if (y > y_) out += "\x1b[" + std::to_string(y - y_) + "B";
  if (y != y_) ClearRow();
  out += CursorToColumn(x);
  Emit(out);
  x_ = x;
  y_ = y;
}

void TerminalConsole::Bell() {
  Emit("\a");
}

PlainConsole::PlainConsole(int outFd, int inFd, int promptFd, bool ownsPrompt)
    : fd_(outFd), promptFd_(promptFd), ownsPrompt_(ownsPrompt), keyboard_(inFd) {
  line_.reserve(Width());  // grown in place, a line leaves no copies behind
}

PlainConsole::~PlainConsole() {
  if (!line_.empty()) EndLine();  // the last line, left without a line end
  if (ownsPrompt_) close(promptFd_);
}

void PlainConsole::EndLine() {
  std::size_t end = line_.find_last_not_of(U' ');
  end = end == std::u32string::npos ? 0 : end + 1;
  const std::u32string_view cells(line_.data(), end);
  // A field for the terminal only stays out of an output that is no terminal.
  const std::size_t logged =
      offLogFrom_ > 0 && promptFd_ != fd_ ? std::min(end, std::size_t(offLogFrom_ - 1)) : end;
  const bool throughReader = readerShows_ == 1;
  std::string out;
  out.reserve(8 * end + shown_ + 4);  // grown in place: no copy of the line is left behind
  if (shown_ > 0 && throughReader) {
    // The reader's copy of the line takes its place on the terminal.
    out += '\r';
    out.append(shown_, ' ');
    out += '\r';
    WriteAll(promptFd_, out);
    out.clear();
  }
  if (shown_ == 0 || promptFd_ != fd_) {
    AppendCells(out, cells.substr(0, logged));
    out += '\n';
    WriteAll(fd_, out);
    out.clear();
    written_ = true;
  }
  if (shown_ > 0 && !throughReader) {
    // Blanks over what the prompt terminal shows beyond the final text.
    out += '\r';
    AppendCells(out, cells);
    out.append(shown_ > end ? shown_ - end : 0, ' ');
    out += promptFd_ == fd_ ? "\n" : "\r\n";
    WriteAll(promptFd_, out);
  }
  // A screen's worth is all a question can refer to.
  constexpr std::size_t ScreenRows = 24;
  if (shown_ == 0 && promptFd_ >= 0 && promptFd_ != fd_ && !throughReader) {
    if (unshown_.size() == ScreenRows) unshown_.erase(unshown_.begin());
    unshown_.emplace_back(line_, 0, logged);
  }
  shown_ = 0;
  offLogFrom_ = 0;
  SecureZero(out.data(), out.size());
  SecureZero(line_.data(), line_.size() * sizeof line_[0]);
  line_.clear();
}

void PlainConsole::ShowPrompt() {
  if (promptFd_ < 0) return;
  // Asked at the first key, when the pipeline's commands have all started.
  if (readerShows_ < 0) readerShows_ = PipeReaderWritesTo(fd_, promptFd_) ? 1 : 0;
  if (readerShows_ == 1) {
    unshown_.clear();  // the reader shows them
    WaitForReader();
  }
  const std::u32string_view row(line_);
  std::size_t cells = 2 * row.size();
  for (const std::u32string& line : unshown_) cells += line.size() + 2;
  std::string out;
  out.reserve(4 * cells + shown_ + 4);
  for (const std::u32string& line : unshown_) {
    AppendCells(out, line);
    out += "\r\n";
  }
  unshown_.clear();
  // Text only, no cursor moves: the cursor is put in place by writing the row's head again.
  out += '\r';
  AppendCells(out, row);
  out.append(shown_ > row.size() ? shown_ - row.size() : 0, ' ');
  out += '\r';
  AppendCells(out, row.substr(0, static_cast<std::size_t>(x_ - 1)));
  WriteAll(promptFd_, out);
  shown_ = std::max(shown_, row.size());
  SecureZero(out.data(), out.size());  // the row may hold a password shown as typed
}

void PlainConsole::WaitForReader() {
  if (!written_) return;
  written_ = false;
  // A reader that takes nothing (stopped, or gone) holds the prompt up a second at most.
  for (int i = 0; i < 100; ++i) {
    int queued = 0;
    if (ioctl(fd_, FIONREAD, &queued) != 0 || queued == 0) break;
    usleep(10000);
  }
  usleep(10000);  // what it has taken, it writes to the terminal at once
}

int PlainConsole::ReadKey() {
  for (;;) {
    ShowPrompt();
    const int key = keyboard_.ReadKey();
    if (key != KeyContinued) return key;
    shown_ = 0;  // the shell's lines stand where the row was
  }
}

int PlainConsole::ReadByte() {
  for (;;) {
    ShowPrompt();
    const int byte = keyboard_.ReadByte();
    if (byte != KeyContinued) return byte;
    shown_ = 0;
  }
}

void PlainConsole::KeysDone() {
  if (isatty(STDOUT_FILENO) != 1) keyboard_.Release();
}

void PlainConsole::Bell() {
  if (promptFd_ >= 0) WriteAll(promptFd_, "\a");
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
      line_[x_ - 1] = ShownAs(c);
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

namespace {

bool SameTerminal(int a, int b) {
  struct stat sa {
  }, sb{};
  return isatty(a) == 1 && isatty(b) == 1 && fstat(a, &sa) == 0 && fstat(b, &sb) == 0 &&
         sa.st_rdev == sb.st_rdev;
}

// Where the prompts of a plain console on outFd go: outFd itself when it
// is a terminal (dumb or narrow); else the terminal the keys come from, as
// standard error when that is it, or /dev/tty (opened here).
int PromptTerminal(int outFd, bool& opened) {
  opened = false;
  if (isatty(STDIN_FILENO) != 1) return -1;
  if (isatty(outFd) == 1) return outFd;  // a terminal that cannot draw: plain text on it
  if (SameTerminal(STDIN_FILENO, STDERR_FILENO)) return STDERR_FILENO;
  const int fd = open("/dev/tty", O_WRONLY | O_CLOEXEC | O_NOCTTY);
  opened = fd >= 0;
  return fd;
}

}  // namespace

std::unique_ptr<Console> OpenSystemConsole(int outFd) {
  if (isatty(outFd) != 1 || !TerminalCanMoveCursor(getenv("TERM")) ||
      TerminalColumns(outFd) < MinTerminalColumns) {
    bool opened = false;
    const int promptFd = PromptTerminal(outFd, opened);
    return std::make_unique<PlainConsole>(outFd, STDIN_FILENO, promptFd, opened);
  }
  const char* noColor = getenv("NO_COLOR");
  return std::make_unique<TerminalConsole>(outFd, STDIN_FILENO,
                                           noColor == nullptr || *noColor == '\0');
}
