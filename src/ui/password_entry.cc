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
int DrawTail(const PasswordText& text, const Field& field) {
  std::string cells;
  for (int i = std::max(0, text.Length - field.room); i < text.Length; ++i)
    cells += EchoOf(text.Chars[i], field.echo);
  Con().GotoXY(field.x0, field.y);
  WriteText(cells + "<");
  const int x = field.x0 + std::min<int>(text.Length, field.room);
  Con().GotoXY(x, field.y);
  return x;
}

// A window resized while the field is edited: the field takes the room
// the new width leaves and is drawn anew in it, before the next key.
void FitField(const PasswordText& text, Field& field, int& x) {
  const int room = std::max(1, Con().Width() - field.x0);
  if (room == field.room) return;
  field.room = room;
  Con().GotoXY(field.x0, field.y);
  WriteText(Blanks(room));
  x = DrawTail(text, field);
}

// The field editor; PasswordEcho::Hidden leaves the screen untouched.
// With refuseZero, an extended key (its code 0 and scan code) beeps and is
// not taken: the key ends at the password's first zero, so every key typed
// after it would count for nothing. False on a break.
bool EditLine(PasswordText& text, int max, PasswordEcho echo, bool soundOn, bool refuseZero) {
  const bool echoed = echo != PasswordEcho::Hidden;
  text.Length = 0;
  Con().KeepRestOfLineOffLog();
  const int x0 = Con().WhereX();
  Field field{x0, Con().WhereY(), std::max(1, Con().Width() - x0), echo};
  int x = x0;
  if (echoed) {
    WriteText("<");
    Con().GotoXY(x0, field.y);
  }
  for (;;) {
    const int key = echoed ? Con().ReadKeyOrResize() : Con().ReadKey();
    if (echoed) FitField(text, field, x);
    if (key == KeyResized) continue;
    if (key == KeyEnter || key == KeyEndOfInput)
      return true;  // after the end of input no Enter comes
    if (key == KeyBreak) {
      SecureZero(&text, sizeof text);
      return false;
    }
    if (key == KeyEscape) {
      SecureZero(&text, sizeof text);
      if (!echoed) continue;
      Con().GotoXY(x0, field.y);
      WriteText("<");
      WriteText(Blanks(std::min(max, field.room)));
      Con().GotoXY(x0, field.y);
      x = x0;
    } else if (key == KeyBackspace) {
      if (text.Length == 0) {
        Beep(soundOn);
        continue;
      }
      text.Chars[--text.Length] = 0;
      if (!echoed) continue;
      if (text.Length >= field.room) {
        x = DrawTail(text, field);
        continue;
      }
      Con().GotoXY(--x, field.y);
      WriteText("< ");
      Con().GotoXY(x, field.y);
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
      if (!echoed) continue;
      if (text.Length > field.room) {
        x = DrawTail(text, field);
        continue;
      }
      WriteText(EchoOf(static_cast<uint8_t>(key), echo) + "<");
      Con().GotoXY(++x, field.y);
    }
  }
}

bool SameText(const PasswordText& a, const PasswordText& b) {
  return a.Length == b.Length && std::memcmp(a.Chars, b.Chars, a.Length) == 0;
}

// What a password's bytes were found to hold; the first fault counts.
enum class PasswordCheck : uint8_t {
  Fine,
  NotUtf8,
  NotInCodePage,
  EditingKey,   // Backspace, Enter or Esc: no key can put them into a password
  ExtendedKey,  // refused when encrypting
  BadSize,
};

// The keys that bytes' first character or sequence stands for, as a DOS
// keyboard gives them, and how many bytes it took; a fault when it is none.
PasswordCheck FirstKeys(std::string_view bytes, bool refuseExtended, std::vector<int>& keys,
                        std::size_t& used) {
  const auto c = static_cast<unsigned char>(bytes[0]);
  used = 1;
  if (c == 0x7F) {  // the byte of ⌂, as /p has always taken it
    keys.push_back(c);
    return PasswordCheck::Fine;
  }
  if (c == '\b' || c == '\r' || c == '\n') return PasswordCheck::EditingKey;
  used = DecodeKey(bytes, false, keys);
  if (c == 27 && (keys.size() != 2 || keys[0] != KeyExtended)) return PasswordCheck::EditingKey;
  if (!keys.empty() && keys[0] == KeyNotInCodePage) {
    std::size_t pos = 0;
    return NextCodePoint(bytes, pos) == InvalidCodePoint ? PasswordCheck::NotUtf8
                                                         : PasswordCheck::NotInCodePage;
  }
  const bool extended = keys.size() == 2 && keys[0] == KeyExtended;
  return extended && refuseExtended ? PasswordCheck::ExtendedKey : PasswordCheck::Fine;
}

// The password that bytes make: text, or the first fault found (text then empty).
PasswordCheck ConvertBytes(std::string_view bytes, bool refuseExtended, PasswordText& text) {
  text = {};
  if (bytes.size() > PasswordLineLimit) return PasswordCheck::BadSize;
  PasswordCheck check = PasswordCheck::Fine;
  std::vector<int> keys;
  keys.reserve(2);
  int length = 0;
  while (!bytes.empty() && check == PasswordCheck::Fine) {
    std::size_t used;
    check = FirstKeys(bytes, refuseExtended, keys, used);
    for (const int key : keys) {
      if (length < PasswordMaxLength) text.Chars[length] = static_cast<uint8_t>(key);
      ++length;
    }
    SecureZero(keys.data(), keys.size() * sizeof(int));
    keys.clear();
    bytes.remove_prefix(used);
  }
  if (check == PasswordCheck::Fine && (length < PasswordMinLength || length > PasswordMaxLength))
    check = PasswordCheck::BadSize;
  if (check == PasswordCheck::Fine)
    text.Length = static_cast<uint8_t>(length);
  else
    SecureZero(&text, sizeof text);
  return check;
}

// The line for a password refused for what it holds; false when there is one.
bool CheckAccepted(PasswordCheck check) {
  switch (check) {
    case PasswordCheck::Fine:
      return true;
    case PasswordCheck::NotUtf8:
      WriteLine("Das Passwort ist nicht in UTF-8: umwandeln, z. B. mit iconv -f CP437 -t UTF-8.");
      break;
    case PasswordCheck::NotInCodePage:
      WriteLine("Das Passwort enthält ein Zeichen, das es in Codepage 437 nicht gibt.");
      break;
    case PasswordCheck::EditingKey:
      WriteLine("Das Passwort enthält Backspace, Enter oder Esc und wird nicht angenommen.");
      break;
    case PasswordCheck::ExtendedKey:
      WriteLine("Das Passwort enthält eine Sondertaste und wird nicht angenommen.");
      break;
    case PasswordCheck::BadSize:
      WriteLine("Ungültige Passwortgröße (4..56) !");
      break;
  }
  return false;
}

// The line for a read that gave no line; false when there is one.
bool ReadAccepted(LineRead read) {
  if (read == LineRead::Missing) WriteLine("Kein Passwort erhalten: die Eingabe ist leer.");
  if (read == LineRead::Failed) WriteLine("Das Passwort konnte nicht gelesen werden.");
  if (read == LineRead::Broken) WriteLine("BENUTZERABBRUCH.");
  return read == LineRead::Taken;
}

// One line of input that is no terminal, its bytes as they came.
LineRead ReadPipedLine(PasswordLine& line) {
  for (;;) {
    const int byte = Con().ReadByte();
    if (byte == KeyBreak) return LineRead::Broken;
    if (byte == KeyReadFailed) return LineRead::Failed;
    if (byte == KeyEndOfInput) return line.Started() ? LineRead::Taken : LineRead::Missing;
    if (!line.Add(static_cast<char>(byte))) return LineRead::Taken;
  }
}

// One entry, a line from a pipe or file or the field at the terminal.
struct Entry {
  PasswordText Text{};
  LineRead Read = LineRead::Taken;
  PasswordCheck Check = PasswordCheck::Fine;
};

// Reads one entry: piped, the bytes converted as /p converts them. False on a break.
bool ReadEntry(Entry& entry, const PasswordPrompt& prompt, bool piped) {
  if (!piped) return EditPasswordLine(entry.Text, PasswordMaxLength, prompt);
  PasswordLine line;
  entry.Read = ReadPipedLine(line);
  if (entry.Read == LineRead::Taken)
    entry.Check = ConvertBytes(line.Bytes(), prompt.Confirm, entry.Text);
  return entry.Read != LineRead::Broken;
}

// Whether the entries give a password, else the line that says why not.
// A second line that matches the first passed the same checks.
bool EntriesAccepted(const Entry& first, const Entry* second) {
  if (!ReadAccepted(first.Read) || !CheckAccepted(first.Check)) return false;
  if (second == nullptr) return true;
  if (second->Read == LineRead::Missing) {
    WriteLine("Die Bestätigung fehlt: zum Verschlüsseln das Passwort in zwei Zeilen geben.");
    return false;
  }
  if (!ReadAccepted(second->Read)) return false;
  const bool same = SameText(first.Text, second->Text);
  if (!same) WriteLine("Die Passwörter sind nicht gleich.");
  return same;
}

// Reads the entries and, when they agree, stores the first as the password.
// A break ends the entry at once, before any file: no report exists yet,
// so the break line is all there is to write.
bool AskPassword(const PasswordPrompt& prompt, bool piped, PasswordText& password) {
  Entry first, second;
  WriteText("\r\nPasswort (" + std::to_string(PasswordMinLength) + ".." +
            std::to_string(PasswordMaxLength) + ") >");
  bool entered = ReadEntry(first, prompt, piped);
  if (entered) WriteLine();
  if (entered && prompt.Confirm) {
    WriteText("bestätigen       >");
    entered = ReadEntry(second, prompt, piped);
    if (entered) WriteText("\r\n\r\n");
  } else if (entered) {
    WriteText("\r\n");
  }
  bool accepted = false;
  if (!entered) {
    WriteText("\r\n\r\n");
    WriteLine("BENUTZERABBRUCH.");
  } else {
    accepted = EntriesAccepted(first, prompt.Confirm ? &second : nullptr);
  }
  if (accepted) password = first.Text;
  SecureZero(&first.Text, sizeof first.Text);
  SecureZero(&second.Text, sizeof second.Text);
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

PasswordLine::~PasswordLine() {
  SecureZero(bytes_.data(), bytes_.size());
}

bool PasswordLine::Add(char c) {
  started_ = true;
  if (c == '\n') return false;
  bytes_[length_++] = c;
  return length_ < bytes_.size();
}

std::string_view PasswordLine::Bytes() const {
  std::string_view bytes(bytes_.data(), length_);
  if (!bytes.empty() && bytes.back() == '\r') bytes.remove_suffix(1);  // CR LF ends it too
  return bytes;
}

bool TakePasswordBytes(std::string_view bytes, bool refuseExtended, PasswordText& password) {
  PasswordText text;
  const bool accepted = CheckAccepted(ConvertBytes(bytes, refuseExtended, text));
  if (accepted) password = text;
  SecureZero(&text, sizeof text);
  return accepted;
}

bool TakePasswordLine(LineRead read, const PasswordLine& line, bool refuseExtended,
                      PasswordText& password) {
  return ReadAccepted(read) && TakePasswordBytes(line.Bytes(), refuseExtended, password);
}

bool EnterPassword(const PasswordPrompt& prompt, bool given, PasswordText& password) {
  if (!given && !AskPassword(prompt, !Con().InputIsTerminal(), password)) return false;
  if (password.Length >= PasswordMinLength) return true;
  WriteLine("Das Passwort ist zu kurz.");
  return false;
}
