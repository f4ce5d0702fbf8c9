#include "ui/password_entry.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "platform/console.h"
#include "platform/cp437.h"
#include "platform/key_decoder.h"
#include "platform/locked_memory.h"
#include "platform/secure_zero.h"
#include "ui/console_routines.h"

namespace {

std::string EchoOf(uint8_t byte, PasswordEcho echo) {
  if (echo == PasswordEcho::Stars) return "*";
  // Written raw, a control code would move the cursor or ring the bell.
  std::string text;
  AppendUtf8(text, Cp437Glyph(byte));
  return text;
}

// Where the field stands: it starts at x0 on row y and holds room
// characters before its marker, so that the marker never passes the
// console's last column. A longer text shows its last room characters.
struct Field {
  int x0, y, room;
  PasswordEcho echo;
};

// The field's last room characters and its marker; the cursor after them.
int DrawTail(const PasswordText& text, const Field& f) {
  std::string cells;
  for (int i = std::max(0, text.Length - f.room); i < text.Length; ++i)
    cells += EchoOf(text.Chars[i], f.echo);
  Con().GotoXY(f.x0, f.y);
  WriteText(cells + "<");
  const int x = f.x0 + std::min<int>(text.Length, f.room);
  Con().GotoXY(x, f.y);
  return x;
}

// A window resized while the field is edited: the field takes the room
// the new width leaves and is drawn anew in it, before the next key.
void FitField(const PasswordText& text, Field& f, int& x) {
  const int room = std::max(1, Con().Width() - f.x0);
  if (room == f.room) return;
  f.room = room;
  Con().GotoXY(f.x0, f.y);
  WriteText(Blanks(room));
  x = DrawTail(text, f);
}

// The field editor; PasswordEcho::Hidden leaves the screen untouched.
// With refuseZero, an extended key (its code 0 and scan code) beeps and is
// not taken: the key ends at the password's first zero, so every key typed
// after it would count for nothing. False on a break.
bool EditLine(PasswordText& text, int max, PasswordEcho echo, bool soundOn, bool refuseZero) {
  const bool field = echo != PasswordEcho::Hidden;
  text.Length = 0;
  Con().KeepRestOfLineOffLog();
  const int x0 = Con().WhereX();
  Field f{x0, Con().WhereY(), std::max(1, Con().Width() - x0), echo};
  int x = x0;
  if (field) {
    WriteText("<");
    Con().GotoXY(x0, f.y);
  }
  for (;;) {
    const int key = field ? Con().ReadKeyOrResize() : Con().ReadKey();
    if (field) FitField(text, f, x);
    if (key == KeyResized) continue;
    if (key == KeyEnter || key == KeyEndOfInput)
      return true;  // after the end of input no Enter comes
    if (key == KeyBreak) {
      SecureZero(&text, sizeof text);
      return false;
    }
    if (key == KeyEscape) {
      SecureZero(&text, sizeof text);
      if (!field) continue;
      Con().GotoXY(x0, f.y);
      WriteText("<");
      WriteText(Blanks(std::min(max, f.room)));
      Con().GotoXY(x0, f.y);
      x = x0;
    } else if (key == KeyBackspace) {
      if (text.Length == 0) {
        Beep(soundOn);
        continue;
      }
      text.Chars[--text.Length] = 0;
      if (!field) continue;
      if (text.Length >= f.room) {
        x = DrawTail(text, f);
        continue;
      }
      Con().GotoXY(--x, f.y);
      WriteText("< ");
      Con().GotoXY(x, f.y);
    } else if (key == KeyExtended && refuseZero) {
      const int scan = Con().ReadKey();
      if (scan == KeyBreak) {
        SecureZero(&text, sizeof text);
        return false;
      }
      if (scan == KeyEndOfInput) return true;
      Beep(soundOn);
    } else if (key == KeyNotInCodePage) {
      Beep(soundOn);  // it could never be typed again where a password is asked
    } else if (key >= 0 && key <= 255 && text.Length < max) {
      text.Chars[text.Length++] = static_cast<uint8_t>(key);
      if (!field) continue;
      if (text.Length > f.room) {
        x = DrawTail(text, f);
        continue;
      }
      WriteText(EchoOf(static_cast<uint8_t>(key), echo) + "<");
      Con().GotoXY(++x, f.y);
    }
  }
}

bool SameText(const PasswordText& a, const PasswordText& b) {
  return a.Length == b.Length && std::memcmp(a.Chars, b.Chars, a.Length) == 0;
}

// What a password line from a pipe or file was found to hold.
enum class LineCheck { Fine, NotInCodePage, ExtendedKey, BadSize };

// A line's keys as they come, and what they were found to hold.
struct LineKeys {
  PasswordText& Text;
  int Length = 0;
  bool Outside = false, Extended = false;
};

// Takes one key into the line; false at its end.
bool TakeKey(LineKeys& line, int key, bool refuseZero) {
  if (key == KeyEnter || key == KeyEndOfInput) return false;
  if (key == KeyNotInCodePage) line.Outside = true;
  if (key == KeyExtended && refuseZero) line.Extended = true;
  if (key < 0 || key > 255) return true;
  if (line.Length < PasswordMaxLength) line.Text.Chars[line.Length] = static_cast<uint8_t>(key);
  ++line.Length;
  return true;
}

LineCheck Finish(const LineKeys& line) {
  line.Text.Length = static_cast<uint8_t>(std::min(line.Length, PasswordMaxLength));
  return line.Outside    ? LineCheck::NotInCodePage
         : line.Extended ? LineCheck::ExtendedKey
         : line.Length < PasswordMinLength || line.Length > PasswordMaxLength ? LineCheck::BadSize
                                                                              : LineCheck::Fine;
}

// One line of input that is no terminal, taken as the bytes /p would take:
// nothing is edited, dropped or cut, so that a password that /p refuses
// is refused here too. With refuseZero, an extended key (a NUL byte, a
// cursor key's sequence) refuses the line, as the key would end at its
// zero. False on a break.
bool ReadPipedLine(PasswordText& text, bool refuseZero, LineCheck& check) {
  text.Length = 0;
  LineKeys line{text};
  for (;;) {
    const int key = Con().ReadKey();
    if (key == KeyBreak) return false;
    if (!TakeKey(line, key, refuseZero)) break;
  }
  check = Finish(line);
  return true;
}

// The message /p gives for the same password; false when there is one.
bool LineAccepted(LineCheck check) {
  if (check == LineCheck::NotInCodePage) {
    WriteLine("Das Passwort enthält ein Zeichen, das es in Codepage 437 nicht gibt.");
  } else if (check == LineCheck::ExtendedKey) {
    WriteLine("Das Passwort enthält eine Sondertaste und wird nicht angenommen.");
  } else if (check == LineCheck::BadSize) {
    WriteLine("Ungültige Passwortgröße (4..56) !");
  }
  return check == LineCheck::Fine;
}

// One entry: a line from a pipe or file (piped), with the checks of /p,
// or the field at the terminal. False on a break.
bool ReadEntry(PasswordText& text, const PasswordPrompt& prompt, bool piped, LineCheck& check) {
  check = LineCheck::Fine;
  return piped ? ReadPipedLine(text, prompt.Confirm, check)
               : EditPasswordLine(text, PasswordMaxLength, prompt);
}

// Reads the entries and, when they agree, stores the first as the password.
// A break ends the entry at once, before any file: no report exists yet,
// so the break line is all there is to write.
bool AskPassword(const PasswordPrompt& prompt, bool piped, PasswordText& password) {
  PasswordText first{}, second{};
  LineCheck firstCheck, secondCheck;
  WriteText("\r\nPasswort (" + std::to_string(PasswordMinLength) + ".." +
            std::to_string(PasswordMaxLength) + ") >");
  bool entered = ReadEntry(first, prompt, piped, firstCheck);
  if (entered) WriteLine();
  if (entered && prompt.Confirm) {
    WriteText("bestätigen       >");
    entered = ReadEntry(second, prompt, piped, secondCheck);
    if (entered) WriteText("\r\n\r\n");
  } else if (entered) {
    WriteText("\r\n");
  }
  const bool same = !prompt.Confirm || SameText(first, second);
  bool accepted = false;
  if (!entered) {
    WriteText("\r\n\r\n");
    WriteLine("BENUTZERABBRUCH.");
  } else if (LineAccepted(firstCheck)) {
    // A second line that matches passed the same checks.
    if (!same) WriteLine("Die Passwörter sind nicht gleich.");
    accepted = same;
  }
  if (accepted) password = first;
  SecureZero(&first, sizeof first);
  SecureZero(&second, sizeof second);
  return accepted;
}

}  // namespace

PasswordText& LockedPasswordText(PasswordText& fallback) {
  void* memory = AllocateLocked(sizeof(PasswordText));
  if (memory != nullptr) return *new (memory) PasswordText{};
  fallback = PasswordText{};
  return fallback;
}

bool EditPasswordLine(PasswordText& text, int max, const PasswordPrompt& prompt) {
  max = std::clamp(max, 1, PasswordMaxLength);
  // Decrypting still takes extended keys: files keyed with one stay readable.
  return EditLine(text, max, Con().InputIsTerminal() ? prompt.Echo : PasswordEcho::Hidden,
                  prompt.SoundOn, prompt.Confirm);
}

bool TakePasswordLine(std::string_view bytes, bool refuseZero, PasswordText& password) {
  PasswordText text{};
  LineKeys line{text};
  std::vector<int> keys;
  bool more = true;
  while (more && !bytes.empty()) {
    const std::size_t used = DecodeKey(bytes, false, keys);
    bytes.remove_prefix(std::max<std::size_t>(used, 1));
    for (const int key : keys) more = more && TakeKey(line, key, refuseZero);
    SecureZero(keys.data(), keys.size() * sizeof(int));
    keys.clear();
  }
  const bool accepted = LineAccepted(Finish(line));
  if (accepted) password = text;
  SecureZero(&text, sizeof text);
  return accepted;
}

bool EnterPassword(const PasswordPrompt& prompt, bool given, PasswordText& password) {
  if (!given && !AskPassword(prompt, !Con().InputIsTerminal(), password)) return false;
  if (password.Length >= PasswordMinLength) return true;
  WriteLine("Das Passwort ist zu kurz.");
  return false;
}
