// The password prompt and its line editor.
#pragma once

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

// A password from bytes that are no terminal's (a password file's first
// line, a descriptor's), taken as a piped line is: up to its line end,
// with the same checks and messages. False: a line says why.
bool TakePasswordLine(std::string_view bytes, bool refuseZero, PasswordText& password);

// Reads one line of at most max (1..PasswordMaxLength) code page 437 bytes
// into text, showing what echo says at the cursor (nothing when input is
// no terminal) within the console's width; extended keys as Confirm says.
// Writes no line end. False when a break signal ended the entry (text empty).
[[nodiscard]] bool EditPasswordLine(PasswordText& text, int max, const PasswordPrompt& prompt);
