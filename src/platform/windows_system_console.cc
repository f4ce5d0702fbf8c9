#include <io.h>
#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <string>
#include <vector>

#include "platform/code_page.h"
#include "platform/cp437.h"
#include "platform/key_decoder.h"
#include "platform/key_record.h"
#include "platform/process.h"
#include "platform/secure_zero.h"
#include "platform/system_console.h"
#include "platform/windows_console_state.h"

namespace {

// ---- The modes vk found, put back at every exit ----------------------------

struct KeptModes {
  HANDLE input = nullptr, output = nullptr;
  DWORD inputMode = 0, outputMode = 0;
  WORD attributes = 0;
  bool hasInput = false, hasOutput = false;
};
KeptModes kept;
volatile LONG restoring = 0;

bool IsConsoleHandle(HANDLE handle) {
  DWORD mode = 0;
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode);
}

HANDLE StandardHandle(int fd) {
  return GetStdHandle(fd == StandardErrorFd    ? STD_ERROR_HANDLE
                      : fd == StandardOutputFd ? STD_OUTPUT_HANDLE
                                               : STD_INPUT_HANDLE);
}

// ---- Keys ------------------------------------------------------------------

constexpr int KeyCtrlC = 3;

// Keys from standard input: a console's key records, or the bytes of a
// pipe or file decoded as a terminal's are.
class Keys {
 public:
  explicit Keys(HANDLE in) : in_(in), console_(IsConsoleHandle(in)) {}
  bool IsConsole() const { return console_; }
  int Read(bool wantResize);
  int Byte();

 private:
  // Waits for input or a break; KeyBreak when the break came first.
  int WaitForInput();
  // Moves what the console holds into keys_; KeyResized, KeyBreak or 0.
  int TakeRecords(bool wantResize);
  // Reads bytes of a pipe or file into pending_; 0 at its end.
  int ReadBytes();

  HANDLE in_;
  bool console_;
  bool ended_ = false, failed_ = false;
  std::string pending_;
  std::deque<int> keys_;
};

int Keys::WaitForInput() {
  const HANDLE wake = static_cast<HANDLE>(BreakWakeEvent());
  if (wake != nullptr && !BreakSignalled()) ResetEvent(wake);
  if (BreakSignalled()) return KeyBreak;
  if (!console_ && GetFileType(in_) != FILE_TYPE_PIPE) return 0;  // a file: read at once
  for (;;) {
    if (console_) {
      const HANDLE waits[2] = {in_, wake};
      const DWORD got = WaitForMultipleObjects(wake != nullptr ? 2 : 1, waits, FALSE, INFINITE);
      if (BreakSignalled()) return KeyBreak;
      if (got != WAIT_OBJECT_0 + 1) return 0;
      continue;
    }
    // A pipe cannot be waited on: it is looked at until bytes are there.
    DWORD available = 0;
    if (!PeekNamedPipe(in_, nullptr, 0, nullptr, &available, nullptr) || available > 0) return 0;
    if (wake != nullptr) WaitForSingleObject(wake, 20);
    if (BreakSignalled()) return KeyBreak;
  }
}

int Keys::TakeRecords(bool wantResize) {
  INPUT_RECORD records[16];
  DWORD got = 0;
  if (!ReadConsoleInputW(in_, records, 16, &got) || got == 0) {
    ended_ = true;
    return 0;
  }
  int result = 0;
  std::vector<int> codes;
  for (DWORD i = 0; i < got; ++i) {
    const INPUT_RECORD& record = records[i];
    if (record.EventType == WINDOW_BUFFER_SIZE_EVENT && wantResize) result = KeyResized;
    if (record.EventType != KEY_EVENT) continue;
    const KEY_EVENT_RECORD& key = record.Event.KeyEvent;
    DecodeKeyRecord({key.bKeyDown != FALSE, key.wRepeatCount, key.wVirtualKeyCode,
                     key.wVirtualScanCode, static_cast<char16_t>(key.uChar.UnicodeChar),
                     static_cast<uint32_t>(key.dwControlKeyState)},
                    codes);
  }
  SecureZero(records, sizeof records);  // typed passwords pass through them
  for (const int code : codes) {
    // Ctrl-C as a key (processed input off, or a host that sends it so)
    // is the break, as the console's own Ctrl-C is; keys after it wait.
    if (code == KeyCtrlC) {
      BreakFlag = 1;
      result = KeyBreak;
    } else {
      keys_.push_back(code);
    }
  }
  SecureZero(codes.data(), codes.size() * sizeof codes[0]);
  return result;
}

int Keys::ReadBytes() {
  char chunk[64];
  DWORD got = 0;
  const bool read = ReadFile(in_, chunk, sizeof chunk, &got, nullptr) != FALSE;
  if (!read || got == 0) {
    // A pipe whose writer is gone ends as a file does.
    const DWORD error = read ? ERROR_SUCCESS : GetLastError();
    ended_ = true;
    failed_ = error != ERROR_SUCCESS && error != ERROR_BROKEN_PIPE && error != ERROR_HANDLE_EOF;
    return 0;
  }
  pending_.append(chunk, got);
  SecureZero(chunk, sizeof chunk);
  return 1;
}

int Keys::Read(bool wantResize) {
  while (keys_.empty()) {
    if (ended_ && pending_.empty()) return KeyEndOfInput;
    if (!pending_.empty()) {
      std::vector<int> codes;
      std::size_t used = DecodeKey(pending_, !ended_, codes);
      if (used == 0 && ReadBytes() == 1) continue;
      if (used == 0) used = DecodeKey(pending_, false, codes);
      pending_.erase(0, used);
      keys_.insert(keys_.end(), codes.begin(), codes.end());
      continue;
    }
    if (WaitForInput() == KeyBreak) return KeyBreak;
    const int taken = console_ ? TakeRecords(wantResize) : ReadBytes();
    if (taken == KeyBreak || taken == KeyResized) return taken;
  }
  const int key = keys_.front();
  keys_.pop_front();
  return key;
}

int Keys::Byte() {
  if (console_) return Read(false);
  while (pending_.empty()) {
    if (ended_) return failed_ ? KeyReadFailed : KeyEndOfInput;
    if (WaitForInput() == KeyBreak) return KeyBreak;
    (void)ReadBytes();
  }
  const int byte = static_cast<unsigned char>(pending_[0]);
  pending_[0] = 0;  // a password passes through it
  pending_.erase(0, 1);
  return byte;
}

// The key mode: no echo, no line editing, the window's size changes
// reported; Ctrl-C stays the console's break. Keys as records, never as
// terminal sequences.
void SetKeyMode(HANDLE in) {
  DWORD mode = 0;
  if (!GetConsoleMode(in, &mode)) return;
  mode &=
      ~static_cast<DWORD>(ENABLE_ECHO_INPUT | ENABLE_LINE_INPUT | ENABLE_VIRTUAL_TERMINAL_INPUT);
  SetConsoleMode(in, mode | ENABLE_PROCESSED_INPUT | ENABLE_WINDOW_INPUT);
}

void AppendUtf16(std::wstring& out, char32_t c) {
  if (c < 0x10000) {
    out += static_cast<wchar_t>(c);
    return;
  }
  c -= 0x10000;
  out += static_cast<wchar_t>(0xD800 + (c >> 10));
  out += static_cast<wchar_t>(0xDC00 + (c & 0x3FF));
}

void WriteWide(HANDLE out, const std::wstring& text) {
  for (std::size_t done = 0; done < text.size();) {
    DWORD written = 0;
    const DWORD piece = static_cast<DWORD>(std::min<std::size_t>(text.size() - done, 8192));
    if (!WriteConsoleW(out, text.data() + done, piece, &written, nullptr) || written == 0) return;
    done += written;
  }
}

void WriteBytes(HANDLE out, std::string_view bytes) {
  while (!bytes.empty()) {
    DWORD written = 0;
    const DWORD piece = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 65536));
    if (!WriteFile(out, bytes.data(), piece, &written, nullptr) || written == 0)
      return;  // output is gone (a closed pipe): the work goes on
    bytes.remove_prefix(written);
  }
}

int WindowColumns(HANDLE out) {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!GetConsoleScreenBufferInfo(out, &info)) return 80;
  const int window = info.srWindow.Right - info.srWindow.Left + 1;
  return std::max(1, std::min<int>(window, info.dwSize.X));
}

bool IsBarCell(char32_t c) {
  return c == U'░' || c == U'▒' || c == U'▓' || c == U'█';
}

// ---- The console window ------------------------------------------------------

// Draws the screen in a console window through the console API: text by
// WriteConsoleW, colours by the text attributes, moves relative to the
// cursor as on a terminal. A row may fill its last column: wrapping at
// the end of a row is off while vk runs.
class WindowsConsole : public Console {
 public:
  WindowsConsole(HANDLE out, HANDLE in, bool colors);
  ~WindowsConsole() override;
  void Write(std::string_view text) override;
  void SetTextColor(uint8_t color) override { color_ = color; }
  void SetBackground(uint8_t color) override { background_ = color; }
  int WhereX() const override { return x_; }
  int WhereY() const override { return y_; }
  void GotoXY(int x, int y) override;
  int ReadKey() override { return keys_.Read(false); }
  int ReadByte() override { return keys_.Byte(); }
  int ReadKeyOrResize() override { return keys_.Read(true); }
  bool InputIsTerminal() const override { return keys_.IsConsole(); }
  void Bell() override { WriteWide(out_, L"\a"); }
  // The window's columns, asked anew each time: a resize shows at once.
  int Width() const override { return WindowColumns(out_); }
  void KeysDone() override;

 private:
  void Flush(std::wstring& pending);
  void ShowColors(bool lineEnd, std::wstring& pending);

  HANDLE out_;
  Keys keys_;
  bool colors_;
  WORD own_;  // the attributes the window had: grey text keeps its background
  uint8_t color_ = ColorLightGrey, background_ = ColorBlack;
  WORD shown_;
  int x_ = 1, y_ = 1;
};

WindowsConsole::WindowsConsole(HANDLE out, HANDLE in, bool colors)
    : out_(out), keys_(in), colors_(colors) {
  KeepConsoleModes(keys_.IsConsole() ? in : nullptr, out);
  own_ = shown_ = kept.attributes;
  if (keys_.IsConsole()) SetKeyMode(in);
  DWORD mode = 0;
  if (GetConsoleMode(out, &mode))
    SetConsoleMode(out, (mode | ENABLE_PROCESSED_OUTPUT) & ~ENABLE_WRAP_AT_EOL_OUTPUT);
}

WindowsConsole::~WindowsConsole() {
  RestoreConsoleModes();
}

void WindowsConsole::KeysDone() {
  // Another program may share the console (vk ... | more): it gets the
  // keys' mode back now.
  if (!IsConsoleHandle(GetStdHandle(STD_OUTPUT_HANDLE)) && kept.hasInput)
    SetConsoleMode(kept.input, kept.inputMode);
}

void WindowsConsole::Flush(std::wstring& pending) {
  WriteWide(out_, pending);
  SecureZero(pending.data(), pending.size() * sizeof pending[0]);
  pending.clear();
}

// Text in a colour of its own stands on black as on the PC screen; grey
// text and line ends keep the window's own attributes.
void WindowsConsole::ShowColors(bool lineEnd, std::wstring& pending) {
  if (!colors_) return;
  WORD wanted = own_;
  if (!lineEnd && (color_ != ColorLightGrey || background_ != ColorBlack))
    wanted = static_cast<WORD>((color_ & 15) | ((background_ & 7) << 4));
  if (wanted == shown_) return;
  Flush(pending);
  SetConsoleTextAttribute(out_, wanted);
  shown_ = wanted;
}

void WindowsConsole::Write(std::string_view text) {
  std::wstring pending;
  pending.reserve(text.size() + 2);
  for (std::size_t pos = 0; pos < text.size();) {
    const char32_t c = NextCodePoint(text, pos);
    if (c == U'\r') {
      pending += L'\r';
      x_ = 1;
    } else if (c == U'\n') {
      ShowColors(true, pending);
      pending += L'\n';
      ++y_;
    } else {
      ShowColors(false, pending);
      const char32_t shown = ShownAs(c);
      AppendUtf16(pending, shown);
      x_ += CellWidth(shown);
    }
  }
  Flush(pending);
}

void WindowsConsole::GotoXY(int x, int y) {
  x = std::max(x, 1);
  y = std::max(y, 1);
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (GetConsoleScreenBufferInfo(out_, &info)) {
    const int row = std::clamp(info.dwCursorPosition.Y + (y - y_), 0, info.dwSize.Y - 1);
    const int column = std::min(x - 1, info.dwSize.X - 1);
    SetConsoleCursorPosition(out_, {static_cast<SHORT>(column), static_cast<SHORT>(row)});
  }
  x_ = x;
  y_ = y;
}

// ---- Output that is no console -------------------------------------------------

// Writes each screen line once as its final state reads, in the console's
// output code page with CRLF line ends, as the plain console of a
// terminal does; a person typing sees the prompt on the console window
// the keys come from.
class WindowsPlainConsole : public Console {
 public:
  WindowsPlainConsole(HANDLE out, HANDLE in, HANDLE prompt, bool ownsPrompt, unsigned codePage);
  ~WindowsPlainConsole() override;
  void Write(std::string_view text) override;
  void SetTextColor(uint8_t) override {}
  void SetBackground(uint8_t) override {}
  int WhereX() const override { return x_; }
  int WhereY() const override { return y_; }
  void GotoXY(int x, int y) override;
  int ReadKey() override;
  int ReadByte() override;
  bool InputIsTerminal() const override { return keys_.IsConsole(); }
  void Bell() override {
    if (prompt_ != nullptr) WriteWide(prompt_, L"\a");
  }
  int Width() const override { return 1024; }
  bool HasEdge() const override { return false; }
  void KeepRestOfLineOffLog() override { offLogFrom_ = x_; }

 private:
  void EndLine();
  void ShowPrompt();

  HANDLE out_;
  Keys keys_;
  HANDLE prompt_;  // the console window of the keys, or null
  bool ownsPrompt_;
  unsigned codePage_;
  std::u32string line_;
  std::vector<std::u32string> unshown_;  // lines ended since the prompt last showed any
  int x_ = 1, y_ = 1;
  bool lineKept_ = false;
  std::size_t shown_ = 0;  // cells of line_ on the prompt window (0: none)
  int offLogFrom_ = 0;
};

std::wstring Wide(std::u32string_view cells) {
  std::wstring out;
  out.reserve(cells.size() + 4);
  for (const char32_t c : cells) AppendUtf16(out, c);
  return out;
}

void Wipe(std::wstring& text) {
  SecureZero(text.data(), text.size() * sizeof text[0]);
}

WindowsPlainConsole::WindowsPlainConsole(HANDLE out, HANDLE in, HANDLE prompt, bool ownsPrompt,
                                         unsigned codePage)
    : out_(out), keys_(in), prompt_(prompt), ownsPrompt_(ownsPrompt), codePage_(codePage) {
  if (keys_.IsConsole()) {
    KeepConsoleModes(in, nullptr);
    SetKeyMode(in);
  }
  line_.reserve(256);  // grown in place, a line leaves no copies behind
}

WindowsPlainConsole::~WindowsPlainConsole() {
  if (!line_.empty()) EndLine();
  RestoreConsoleModes();
  if (ownsPrompt_) CloseHandle(prompt_);
}

void WindowsPlainConsole::EndLine() {
  std::size_t end = line_.find_last_not_of(U' ');
  end = end == std::u32string::npos ? 0 : end + 1;
  const std::u32string_view cells(line_.data(), end);
  const std::size_t logged =
      offLogFrom_ > 0 ? std::min(end, static_cast<std::size_t>(offLogFrom_ - 1)) : end;
  std::string utf8;
  utf8.reserve(4 * logged + 2);
  for (const char32_t c : cells.substr(0, logged)) AppendUtf8(utf8, c);
  if (prompt_ != out_) {
    std::string bytes = EncodeForCodePage(utf8, codePage_) + "\r\n";
    WriteBytes(out_, bytes);
    SecureZero(bytes.data(), bytes.size());
  }
  SecureZero(utf8.data(), utf8.size());
  if (shown_ > 0 || prompt_ == out_) {
    // The prompt's row gets its final text, blanks over the rest (a
    // console too narrow to draw on takes its lines so alone).
    std::wstring row = L"\r" + Wide(cells) + std::wstring(shown_ > end ? shown_ - end : 0, L' ');
    row += L"\r\n";
    WriteWide(prompt_, row);
    Wipe(row);
  } else if (prompt_ != nullptr) {
    constexpr std::size_t ScreenRows = 24;  // a screen's worth is all a question refers to
    if (unshown_.size() == ScreenRows) unshown_.erase(unshown_.begin());
    unshown_.emplace_back(line_, 0, logged);
  }
  shown_ = 0;
  offLogFrom_ = 0;
  SecureZero(line_.data(), line_.size() * sizeof line_[0]);
  line_.clear();
}

void WindowsPlainConsole::ShowPrompt() {
  if (prompt_ == nullptr) return;
  std::wstring out;
  for (const std::u32string& line : unshown_) out += Wide(line) + L"\r\n";
  unshown_.clear();
  out += L"\r" + Wide(line_);
  out.append(shown_ > line_.size() ? shown_ - line_.size() : 0, L' ');
  out += L"\r" + Wide(std::u32string_view(line_).substr(0, static_cast<std::size_t>(x_ - 1)));
  WriteWide(prompt_, out);
  Wipe(out);  // the row may hold a password shown as typed
  shown_ = std::max(shown_, line_.size());
}

int WindowsPlainConsole::ReadKey() {
  ShowPrompt();
  return keys_.Read(false);
}

int WindowsPlainConsole::ReadByte() {
  ShowPrompt();
  return keys_.Byte();
}

void WindowsPlainConsole::Write(std::string_view text) {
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

void WindowsPlainConsole::GotoXY(int x, int y) {
  x = std::max(x, 1);
  if ((y != y_ || x == 1) && !line_.empty()) {
    // A console would write over this line now: keep it as it stands.
    EndLine();
    lineKept_ = true;
  }
  x_ = x;
  y_ = std::max(y, 1);
}

// The code page "type" shows a file in: the console's, else the system's
// OEM code page.
unsigned OutputCodePage() {
  const UINT page = GetConsoleOutputCP();
  return page != 0 ? page : GetOEMCP();
}

// Where a plain console's prompts go: the console window the keys come
// from, as standard error when that is one, else CONOUT$ (opened here).
HANDLE PromptWindow(HANDLE in, bool& opened) {
  opened = false;
  if (!IsConsoleHandle(in)) return nullptr;
  const HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
  if (IsConsoleHandle(err)) return err;
  const HANDLE window =
      CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_EXISTING, 0, nullptr);
  if (window == INVALID_HANDLE_VALUE) return nullptr;
  opened = true;
  return window;
}

void RestoreAtExit() {
  RestoreConsoleModes();
}

}  // namespace

void KeepConsoleModes(void* input, void* output) {
  static bool registered = false;
  if (input != nullptr && !kept.hasInput) {
    kept.hasInput = GetConsoleMode(input, &kept.inputMode) != 0;
    kept.input = input;
  }
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (output != nullptr && !kept.hasOutput && GetConsoleMode(output, &kept.outputMode) &&
      GetConsoleScreenBufferInfo(output, &info)) {
    kept.output = output;
    kept.attributes = info.wAttributes;
    kept.hasOutput = true;
  }
  if (!registered) registered = std::atexit(RestoreAtExit) == 0;
}

void RestoreConsoleModes() {
  if (InterlockedExchange(&restoring, 1) != 0) return;  // another thread is at it
  if (kept.hasInput) SetConsoleMode(kept.input, kept.inputMode);
  if (kept.hasOutput) {
    SetConsoleMode(kept.output, kept.outputMode);
    SetConsoleTextAttribute(kept.output, kept.attributes);
  }
  kept.hasInput = kept.hasOutput = false;  // put back: the next console keeps its own
  InterlockedExchange(&restoring, 0);
}

std::unique_ptr<Console> OpenSystemConsole(int outFd) {
  const HANDLE out = StandardHandle(outFd);
  const HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  if (IsConsoleHandle(out) && WindowColumns(out) >= MinTerminalColumns) {
    const char* noColor = std::getenv("NO_COLOR");
    return std::make_unique<WindowsConsole>(out, in, noColor == nullptr || *noColor == '\0');
  }
  bool opened = false;
  const HANDLE prompt = IsConsoleHandle(out) ? out : PromptWindow(in, opened);
  return std::make_unique<WindowsPlainConsole>(out, in, prompt, opened, OutputCodePage());
}
