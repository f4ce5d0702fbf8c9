// The password prompt and its line editor.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

constexpr int PasswordMinLength = 4;
constexpr int PasswordMaxLength = 56;

// Length-prefixed password of code page 437 bytes. A fixed array, so that
// every byte of it can be cleared in place.
struct PasswordText {
  uint8_t Length;
  uint8_t Chars[PasswordMaxLength];
};

// A zeroed password of its own in locked memory (platform/locked_memory.h),
// kept for the rest of the process; fallback, zeroed, when no page can be had.
PasswordText& LockedPasswordText(PasswordText& fallback);

// What the field shows of each typed character (/s0, /s1, /s2).
enum class PasswordEcho : uint8_t { Shown = 0, Stars = 1, Hidden = 2 };

struct PasswordPrompt {
  // Encrypting: the password is typed twice, and a cursor or function key
  // (or Ctrl-@), which would put a zero into it, beeps and is not taken.
  bool Confirm;
  PasswordEcho Echo;
  bool SoundOn;  // Backspace in an empty field beeps
};

// Asks for the password (twice when confirming) unless given is true, and
// stores it in password. False after "Die Passwörter sind nicht gleich."
// (password then unchanged) or "Das Passwort ist zu kurz.".
// When the keys do not come from a terminal, each entry is one input line
// read without field or echo; a missing line is an empty text. A break
// signal during an entry ends it at once: "BENUTZERABBRUCH." and false.
bool EnterPassword(const PasswordPrompt& prompt, bool given, PasswordText& password);

// Bytes a password may take before it is refused for its size: far more
// than 56 characters of four bytes each (or of a key's escape sequence).
constexpr std::size_t PasswordLineLimit = 1024;

// The one conversion of bytes into a password, for /p, a piped line, a
// password file and a descriptor alike: UTF-8 text, each character the
// byte a DOS keyboard gives for it (the glyphs of the control codes
// theirs, § 0x15), DEL the byte 0x7F, a NUL byte or a cursor or function
// key's escape sequence the extended key (0 and its scan code; refused
// with refuseExtended, as the key would end at its zero). Invalid UTF-8,
// a character the code page lacks, Backspace, Enter, Esc and a size
// outside 4..56 are refused. False: a line says why.
bool TakePasswordBytes(std::string_view bytes, bool refuseExtended, PasswordText& password);

// A password line as it is read, one byte at a time; wiped when it goes.
class PasswordLine {
 public:
  PasswordLine() = default;
  PasswordLine(const PasswordLine&) = delete;
  PasswordLine& operator=(const PasswordLine&) = delete;
  ~PasswordLine();
  // Takes the next byte; false at the line's end ("\n"), or when the line
  // is too long to be a password anyway.
  bool Add(char c);
  // Whether a byte came, the line end included.
  bool Started() const { return started_; }
  // The line without its end (a CR before it belongs to the end).
  std::string_view Bytes() const;

 private:
  // Two over the limit: a line cut here stays too long without its last CR.
  std::array<char, PasswordLineLimit + 2> bytes_{};
  std::size_t length_ = 0;
  bool started_ = false;
};

// How reading a password line ended.
enum class LineRead : uint8_t {
  Taken,    // a line, or bytes up to the end of input
  Missing,  // the input ended before its first byte
  Failed,   // a read failed
  Broken,   // a break signal ended the wait
};

// The password from a line read from a file or descriptor
// (TakePasswordBytes), or the line that says why there is none.
bool TakePasswordLine(LineRead read, const PasswordLine& line, bool refuseExtended,
                      PasswordText& password);

// Reads one line of at most max (1..PasswordMaxLength) code page 437 bytes
// into text, showing what echo says at the cursor (nothing when input is
// no terminal) within the console's width; extended keys as Confirm says.
// Writes no line end. False when a break signal ended the entry (text empty).
[[nodiscard]] bool EditPasswordLine(PasswordText& text, int max, const PasswordPrompt& prompt);
