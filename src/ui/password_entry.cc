#include "ui/password_entry.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/console.h"
#include "platform/cp437.h"
#include "platform/secure_zero.h"
#include "ui/console_routines.h"

namespace {

// What the PC text screen shows for the control codes 0..31 (127 is a
// house): written raw they would move the terminal's cursor or ring its bell.
constexpr char32_t ControlGlyphs[32] = {
    U' ',      U'\u263A', U'\u263B', U'\u2665', U'\u2666', U'\u2663', U'\u2660', U'\u2022',
    U'\u25D8', U'\u25CB', U'\u25D9', U'\u2642', U'\u2640', U'\u266A', U'\u266B', U'\u263C',
    U'\u25BA', U'\u25C4', U'\u2195', U'\u203C', U'\u00B6', U'\u00A7', U'\u25AC', U'\u21A8',
    U'\u2191', U'\u2193', U'\u2192', U'\u2190', U'\u221F', U'\u2194', U'\u25B2', U'\u25BC',
};

std::string EchoOf(uint8_t byte, PasswordEcho echo) {
  if (echo == PasswordEcho::Stars) return "*";
  const char32_t c = byte < 32     ? ControlGlyphs[byte]
                     : byte == 127 ? U'\u2302'
                                   : Cp437ToUnicode(byte);
  std::string text;
  AppendUtf8(text, c);
  return text;
}

// The field editor; PasswordEcho::Hidden leaves the screen untouched.
void EditLine(PasswordText& text, int max, PasswordEcho echo, bool soundOn) {
  const bool field = echo != PasswordEcho::Hidden;
  text.Length = 0;
  const int x0 = Con().WhereX(), y = Con().WhereY();
  int x = x0;
  if (field) {
    WriteText("<");
    Con().GotoXY(x0, y);
  }
  for (;;) {
    const int key = Con().ReadKey();
    if (key == KeyEnter || key == KeyEndOfInput) break;  // after the end of input no Enter comes
    if (key == KeyEscape) {
      SecureZero(&text, sizeof text);
      if (!field) continue;
      Con().GotoXY(x0, y);
      WriteText("<");
      WriteText(Blanks(max));
      Con().GotoXY(x0, y);
      x = x0;
    } else if (key == KeyBackspace) {
      if (text.Length == 0) {
        Beep(soundOn);
        continue;
      }
      text.Chars[--text.Length] = 0;
      if (!field) continue;
      Con().GotoXY(--x, y);
      WriteText("< ");
      Con().GotoXY(x, y);
    } else if (key >= 0 && key <= 255 && text.Length < max) {
      text.Chars[text.Length++] = static_cast<uint8_t>(key);
      if (!field) continue;
      WriteText(EchoOf(static_cast<uint8_t>(key), echo) + "<");
      Con().GotoXY(++x, y);
    }
  }
}

bool SameText(const PasswordText& a, const PasswordText& b) {
  return a.Length == b.Length && std::memcmp(a.Chars, b.Chars, a.Length) == 0;
}

// Reads the entries and, when they agree, stores the first as the password.
bool AskPassword(const PasswordPrompt& prompt, PasswordText& password) {
  PasswordText first{}, second{};
  WriteText("\r\nPasswort (" + std::to_string(PasswordMinLength) + ".." +
            std::to_string(PasswordMaxLength) + ") >");
  EditPasswordLine(first, PasswordMaxLength, prompt);
  WriteLine();
  bool same = true;
  if (prompt.Confirm) {
    WriteText("bestätigen       >");
    EditPasswordLine(second, PasswordMaxLength, prompt);
    WriteText("\r\n\r\n");
    same = SameText(first, second);
  } else {
    WriteText("\r\n");
  }
  if (same) password = first;
  SecureZero(&first, sizeof first);
  SecureZero(&second, sizeof second);
  if (!same) WriteLine("Die Passwörter sind nicht gleich.");
  return same;
}

}  // namespace

void EditPasswordLine(PasswordText& text, int max, const PasswordPrompt& prompt) {
  max = std::clamp(max, 1, PasswordMaxLength);
  EditLine(text, max, Con().InputIsTerminal() ? prompt.Echo : PasswordEcho::Hidden, prompt.SoundOn);
}

bool EnterPassword(const PasswordPrompt& prompt, bool given, PasswordText& password) {
  if (!given && !AskPassword(prompt, password)) return false;
  if (password.Length >= PasswordMinLength) return true;
  WriteLine("Das Passwort ist zu kurz.");
  return false;
}
