/*
 * Queues keys or bytes on a simulated screen, then runs one field, a whole entry or one conversion
 * to its end and compares what is left: the screen's text, the cursor, the bells, the unread keys
 * and the password's bytes. Input has to be queued before the call, because the call reads until
 * Enter, a line end or the end of the queue. Expected screens are UTF-8 text, while expected
 * passwords are code page 437 bytes that may contain zeros. The table tests create a new screen
 * for each case but reuse the fixture's prompt, so a case sets the prompt fields it depends on.
 */
#include "ui/password_entry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/console.h"
#include "support/screen_console.h"

namespace {

// Both prompts are 18 cells wide, so either field starts in column 19. The ä makes Confirm 19
// bytes long in UTF-8, so its size() is not its width.
const std::string Prompt = "Passwort (4..56) >";
const std::string Confirm = "bestätigen       >";

// GoogleTest builds a new fixture for every test, so a changed prompt or password does not reach
// the next test. Within one test the changes do carry over from case to case.
class PasswordEntryTest : public ::testing::Test {
 protected:
  // The functions under test are given no screen and write to the current console. In the table
  // tests a nested ScopedScreen named fresh takes this one's place for the length of one case.
  ScopedScreen screen;
  PasswordPrompt prompt{true, PasswordEcho::Stars, true};  // encrypting, sound on
  PasswordText password{};
};

// Goes by Length and not by a terminating zero, since an extended key puts a zero inside the text:
// a, 0, H has to come back as three bytes.
std::string Bytes(const PasswordText& text) {
  return std::string(reinterpret_cast<const char*>(text.Chars), text.Length);
}

// Suits 7-bit text. Where char is signed, a byte such as 0x81 would turn into a negative key code,
// and a plain literal would stop at its first zero, so the tables list such keys as integers.
std::vector<int> Keys(const std::string& text) {
  return std::vector<int>(text.begin(), text.end());
}

// One field after a sequence of keys: what stands on the row, where the
// cursor is and what was typed. The field starts in column 19, behind the prompt.
struct FieldCase {
  const char* name;
  PasswordEcho echo;
  std::vector<int> keys;
  std::string row;  // trailing blanks removed
  // Counted from 1. The cursor rests on the marker: two stars fill columns 19 and 20, which gives
  // 21. With hidden echo it stays at 19.
  int cursorX;
  // Code page 437 bytes as stored, not the characters seen on the row: ü is the single byte 0x81
  // here. Texts with a zero need the std::string constructor that takes a length.
  std::string text;
  int bells;
};

// An extended key arrives as two codes, 0 and a scan code, and both are stored and echoed. The
// keys a, 0, 72 therefore give three stars, cursor column 22 and the text a, 0, H, as 72 is the
// code of H.
TEST_F(PasswordEntryTest, FieldAfterEachStep) {
  const std::vector<FieldCase> cases = {
      {"empty field shows the marker", PasswordEcho::Stars, {}, Prompt + "<", 19, "", 0},
      {"stars", PasswordEcho::Stars, Keys("ab"), Prompt + "**<", 21, "ab", 0},
      {"backspace moves the marker back", PasswordEcho::Stars, Keys("ab\b"), Prompt + "*<", 20, "a",
       0},
      {"backspace to empty", PasswordEcho::Stars, Keys("ab\b\b"), Prompt + "<", 19, "", 0},
      {"backspace on empty beeps", PasswordEcho::Stars, Keys("\b"), Prompt + "<", 19, "", 1},
      {"escape clears text and field", PasswordEcho::Stars, Keys("abc\x1b"), Prompt + "<", 19, "",
       0},
      {"typing after escape", PasswordEcho::Stars, Keys("abc\x1bxy"), Prompt + "**<", 21, "xy", 0},
      {"extended key is two stars",
       PasswordEcho::Stars,
       {'a', 0, 72},
       Prompt + "***<",
       22,
       std::string("a\0H", 3),
       0},
      {"code 3 is a character", PasswordEcho::Stars, {3}, Prompt + "*<", 20, "\x03", 0},
      {"characters shown", PasswordEcho::Shown, Keys("Ab1"), Prompt + "Ab1<", 22, "Ab1", 0},
      {"code page 437 shown as its character",
       PasswordEcho::Shown,
       {0x81, 0xE1},
       Prompt + "üß<",
       21,
       "\x81\xE1",
       0},
      {"extended key shows blank and scan code",
       PasswordEcho::Shown,
       {0, 59},
       Prompt + " ;<",
       21,
       std::string("\0;", 2),
       0},
      {"control codes shown as PC glyphs",
       PasswordEcho::Shown,
       {1, 7, 127},
       Prompt + "☺•⌂<",
       22,
       "\x01\x07\x7f",
       0},
      {"backspace in shown mode", PasswordEcho::Shown, Keys("abc\b"), Prompt + "ab<", 21, "ab", 0},
      {"hidden: nothing on screen", PasswordEcho::Hidden, Keys("abc"), Prompt, 19, "abc", 0},
      {"hidden: escape and backspace act", PasswordEcho::Hidden, Keys("abc\x1bxy\b"), Prompt, 19,
       "x", 0},
      {"hidden: backspace on empty beeps", PasswordEcho::Hidden, Keys("\b\b"), Prompt, 19, "", 2},
  };
  prompt.Confirm = false;  // decrypting: extended keys are taken
  for (const FieldCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Bells, unread keys and the cursor row are checked as absolute values, so no case may inherit
    // the screen of the one before.
    ScopedScreen fresh;
    prompt.Echo = c.echo;
    // EditPasswordLine does not write the prompt itself; the field begins wherever the cursor
    // stands, here column 19.
    WriteText(Prompt);
    for (int key : c.keys) fresh->TypeKey(key);
    fresh->TypeKey(KeyEnter);
    fresh->TypeKey('z');  // must stay unread
    PasswordText text{};
    EXPECT_TRUE(EditPasswordLine(text, PasswordMaxLength, prompt));
    EXPECT_EQ(fresh->Row(1), c.row);
    EXPECT_EQ(fresh->WhereX(), c.cursorX);
    // Enter ends the field without moving to the next row; a line break is left to the caller.
    EXPECT_EQ(fresh->WhereY(), 1);
    EXPECT_EQ(Bytes(text), c.text);
    EXPECT_EQ(fresh->Bells(), c.bells);
    // The one key left is the z queued behind Enter, so the field read nothing past its end.
    EXPECT_EQ(fresh->KeysLeft(), 1);
  }
}

// Encrypting, a key that would put a zero into the password beeps and is
// not taken, scan code and all; decrypting takes it, so that files keyed
// with one stay readable.
TEST_F(PasswordEntryTest, ExtendedKeysOnlyWhenDecrypting) {
  struct Case {
    bool encrypting;
    bool soundOn;
    std::string row, text;
    int bells;
  };
  // Encrypting, the pairs 0, 0x4B and 0, 3 are refused with one beep each, which leaves abc and
  // two bells. Decrypting keeps all seven codes: a, 0, K, b, 0, 3, c. The octal \3 matters,
  // because a hexadecimal \x03 would take the following c as another digit.
  const Case cases[] = {
      {true, true, Prompt + "***<", "abc", 2},
      {true, false, Prompt + "***<", "abc", 0},
      {false, true, Prompt + "*******<", std::string("a\0Kb\0\3c", 7), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "encrypting " << c.encrypting << ", sound " << c.soundOn);
    ScopedScreen fresh;
    prompt.Confirm = c.encrypting;
    prompt.SoundOn = c.soundOn;
    WriteText(Prompt);
    // a, cursor left, b, Ctrl-@, c
    for (const int key : std::vector<int>{'a', 0, 0x4B, 'b', 0, 0x03, 'c', KeyEnter})
      fresh->TypeKey(key);
    PasswordText text{};
    EXPECT_TRUE(EditPasswordLine(text, PasswordMaxLength, prompt));
    EXPECT_EQ(fresh->Row(1), c.row);
    EXPECT_EQ(Bytes(text), c.text);
    EXPECT_EQ(fresh->Bells(), c.bells);
  }
}

// The queue holds 58 characters and no Enter, so this also shows that the end of input completes a
// field with success. At 56 characters the stars fill columns 19 to 74 and the marker stands in
// 75. Sound is on, yet the surplus keys do not beep.
TEST_F(PasswordEntryTest, FiftySeventhCharacterIsDroppedSilently) {
  WriteText(Prompt);
  screen->TypeKeys(std::string(58, 'x'));
  PasswordText text{};
  EXPECT_TRUE(EditPasswordLine(text, PasswordMaxLength, prompt));
  EXPECT_EQ(text.Length, PasswordMaxLength);
  EXPECT_EQ(screen->Row(1), Prompt + std::string(56, '*') + "<");
  EXPECT_EQ(screen->WhereX(), 75);  // the marker never passes column 75
  EXPECT_EQ(screen->Bells(), 0);
}

// A window narrowed while the password is typed: the field takes the room
// of the new width from the next key on, nothing wraps, nothing is lost.
TEST(PasswordFieldResize, FieldFitsTheNarrowedWindow) {
  // Changes the width from inside ReadKey, the one place where a test can step in while
  // EditPasswordLine is running.
  class NarrowingScreen : public ScreenConsole {
   public:
    int ReadKey() override {
      // The counter is compared before it is raised, so the width drops on the 27th read. By then
      // 26 stars and the marker reach column 45, already beyond the new edge at 40.
      if (keys_++ == 26) SetWidth(40);
      return ScreenConsole::ReadKey();
    }

   private:
    int keys_ = 0;
  } screen;
  // Installed by hand because this is a class of the test's own. The console keeps a pointer to a
  // local object, so it has to be reset before the function returns.
  SetConsole(&screen);
  WriteText(Prompt);
  screen.TypeKeys(std::string(30, 'x') + "\r");
  PasswordText text{};
  const bool entered = EditPasswordLine(text, PasswordMaxLength, {true, PasswordEcho::Stars, true});
  SetConsole(nullptr);
  EXPECT_TRUE(entered);
  EXPECT_EQ(text.Length, 30);
  // Of 40 columns the prompt takes 18, leaving 22 cells: 21 stars and the marker. The text still
  // holds all 30 characters, so the number of stars no longer tells its length.
  EXPECT_EQ(screen.Row(1), Prompt + std::string(21, '*') + "<");
  EXPECT_EQ(screen.Row(2), "");
  EXPECT_LE(screen.WhereX(), 40);
}

TEST_F(PasswordEntryTest, EscapeBlanksTheWholeField) {
  WriteText(Prompt);
  // The literals are split because \x1b followed directly by ab would be read as one longer
  // hexadecimal escape. The full field covers columns 19 to 75; any cell that Esc left unblanked
  // would show up as a star behind the new marker.
  screen->TypeKeys(std::string(56, 'x') + "\x1b" + "ab");
  PasswordText text{};
  EXPECT_TRUE(EditPasswordLine(text, PasswordMaxLength, prompt));
  EXPECT_EQ(Bytes(text), "ab");
  EXPECT_EQ(screen->Row(1), Prompt + "**<");
}

TEST_F(PasswordEntryTest, NoBeepWhenSoundIsOff) {
  // Backspace on an empty field rings once when sound is on, as the field table shows, so a count
  // of zero here is the effect of this flag.
  prompt.SoundOn = false;
  screen->TypeKeys("\b");
  PasswordText text{};
  EXPECT_TRUE(EditPasswordLine(text, PasswordMaxLength, prompt));
  EXPECT_EQ(screen->Bells(), 0);
}

// A whole entry: the screen it leaves (with a line written after it, to
// show the empty lines), its result and the stored password.
struct EntryCase {
  const char* name;
  bool confirm;  // encrypting
  // Chooses the way of reading: true edits a field key by key with echo and marker, false takes
  // whole lines of bytes and shows nothing of them.
  bool terminal;
  std::vector<int> keys;  // end of input follows
  bool result;
  std::string screen;
  // A failed entry can still store something: decrypting, the typed abc is refused as too short
  // and yet remains in the password.
  std::string password;
};

// The order of the checks shows in the messages. Typed texts are compared before their length is
// judged: ab and cd are a mismatch, while two empty fields agree and are then too short. With
// piped input both prompts are written first, and a bad first line is reported ahead of a missing
// second one.
TEST_F(PasswordEntryTest, EnterPasswordScreens) {
  const std::string ok = "\n" + Prompt + "******<\n" + Confirm + "******<\n\nNEXT\n";
  const std::vector<EntryCase> cases = {
      {"encrypt, confirmed", true, true, Keys("geheim\rgeheim\r"), true, ok, "geheim"},
      {"decrypt asks once", false, true, Keys("geheim\r"), true,
       "\n" + Prompt + "******<\n\nNEXT\n", "geheim"},
      {"mismatch", true, true, Keys("geheim\rGeheim\r"), false,
       "\n" + Prompt + "******<\n" + Confirm +
           "******<\n\nDie Passwörter sind nicht gleich.\nNEXT\n",
       ""},
      {"a longer confirmation is a mismatch", true, true, Keys("geheim\rgeheim1\r"), false,
       "\n" + Prompt + "******<\n" + Confirm +
           "*******<\n\nDie Passwörter sind nicht gleich.\nNEXT\n",
       ""},
      {"short texts that differ are a mismatch", true, true, Keys("ab\rcd\r"), false,
       "\n" + Prompt + "**<\n" + Confirm + "**<\n\nDie Passwörter sind nicht gleich.\nNEXT\n", ""},
      {"enter on empty fields", true, true, Keys("\r\r"), false,
       "\n" + Prompt + "<\n" + Confirm + "<\n\nDas Passwort ist zu kurz.\nNEXT\n", ""},
      {"three characters are too short", false, true, Keys("abc\r"), false,
       "\n" + Prompt + "***<\n\nDas Passwort ist zu kurz.\nNEXT\n", "abc"},
      {"four characters are enough", false, true, Keys("abcd\r"), true,
       "\n" + Prompt + "****<\n\nNEXT\n", "abcd"},
      {"end of input ends both fields", true, true, Keys("geheim"), false,
       "\n" + Prompt + "******<\n" + Confirm + "<\n\nDie Passwörter sind nicht gleich.\nNEXT\n",
       ""},
      {"a password may begin with an extended key",
       false,
       true,
       {0, 59, 'a', 'b', 13},
       true,
       "\n" + Prompt + "****<\n\nNEXT\n",
       std::string("\0;ab", 4)},
      // Piped: lines of bytes, each converted as /p converts its text.
      {"piped: two lines, no field", true, false, Keys("geheim\ngeheim\n"), true,
       "\n" + Prompt + "\n" + Confirm + "\n\nNEXT\n", "geheim"},
      {"piped: decrypt reads one line", false, false, Keys("geheim\r\nrest\n"), true,
       "\n" + Prompt + "\n\nNEXT\n", "geheim"},
      {"piped: the confirmation line is missing", true, false, Keys("geheim\n"), false,
       "\n" + Prompt + "\n" + Confirm +
           "\n\nDie Bestätigung fehlt: zum Verschlüsseln das Passwort in zwei Zeilen "
           "geben.\nNEXT\n",
       ""},
      {"piped: a confirmation that differs", true, false, Keys("geheim\ngeheiM\n"), false,
       "\n" + Prompt + "\n" + Confirm + "\n\nDie Passwörter sind nicht gleich.\nNEXT\n", ""},
      {"piped: no input at all",
       false,
       false,
       {},
       false,
       "\n" + Prompt + "\n\nKein Passwort erhalten: die Eingabe ist leer.\nNEXT\n",
       ""},
      {"piped: an empty line is a password of no size", false, false, Keys("\n"), false,
       "\n" + Prompt + "\n\nUngültige Passwortgröße (4..56) !\nNEXT\n", ""},
      {"piped: the first line's fault comes first", true, false, Keys("abc\n"), false,
       "\n" + Prompt + "\n" + Confirm + "\n\nUngültige Passwortgröße (4..56) !\nNEXT\n", ""},
      {"piped: DEL is the byte 0x7F, not Backspace", false, false, Keys("abcd\x7f\n"), true,
       "\n" + Prompt + "\n\nNEXT\n", "abcd\x7f"},
  };
  for (const EntryCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedScreen fresh;
    fresh->SetInputIsTerminal(c.terminal);
    prompt.Confirm = c.confirm;
    // The password belongs to the fixture and outlives the case. Without this reset a refused
    // entry would show the password of an earlier case.
    password = {};
    for (int key : c.keys) fresh->TypeKey(key);
    // The false says that no password was given beforehand, so one has to be read.
    EXPECT_EQ(EnterPassword(prompt, false, password), c.result);
    WriteLine("NEXT");
    EXPECT_EQ(fresh->Text(), c.screen);
    EXPECT_EQ(Bytes(password), c.password);
  }
}

// A line's end is LF or CR LF; a line too long for any password stays
// too long however it is cut.
TEST(PasswordLineTest, EndsAtTheLineEndAndNeverShrinksBelowTheLimit) {
  struct Case {
    const char* name;
    std::string input;
    std::string bytes;
  };
  // Built from the constant, so that the last two cases stay at the edge if the limit changes.
  const std::string limit(PasswordLineLimit, 'x');
  // In the last case the CR is followed by y and so is no line end; it stays, and the result is
  // two bytes over the limit. Dropping it as half of a CR LF would bring the line back to exactly
  // the limit.
  const std::vector<Case> cases = {
      {"LF", "abcd\nrest", "abcd"},
      {"CR LF", "abcd\r\nrest", "abcd"},
      {"a CR inside stays", "ab\rcd\n", "ab\rcd"},
      {"the end of input", "abcd", "abcd"},
      {"as long as the limit, with CR LF", limit + "\r\n", limit},
      {"cut after a CR, still over the limit", limit + "\ryz\n", limit + "\ry"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PasswordLine line;
    // Add returns false once the line is complete, so the rest of the input, such as "rest" in the
    // first case, is not offered to it.
    for (const char ch : c.input)
      if (!line.Add(ch)) break;
    EXPECT_TRUE(line.Started());
    EXPECT_EQ(line.Bytes(), c.bytes);
  }
}

TEST_F(PasswordEntryTest, PipedInputIsNeverEchoed) {
  screen->SetInputIsTerminal(false);
  // Shown is the echo that would reveal the most, so a screen with nothing but the prompt proves
  // that piped input disregards the setting.
  prompt = {false, PasswordEcho::Shown, true};
  screen->TypeKeys("geheim\r");
  EXPECT_TRUE(EnterPassword(prompt, false, password));
  EXPECT_EQ(screen->Text(), "\n" + Prompt + "\n");
}

// The key ends at the first zero: a piped line holding an extended key
// would encrypt under its first characters alone, behind a longer password.
TEST_F(PasswordEntryTest, PipedExtendedKeyOnlyWhenDecrypting) {
  // The length is given because the literal contains a zero: a, b, 0, c, d, e, f and the line feed
  // make eight.
  const std::string line("ab\0cdef\n", 8);
  for (const bool encrypting : {true, false}) {
    SCOPED_TRACE(testing::Message() << "encrypting " << encrypting);
    ScopedScreen fresh;
    fresh->SetInputIsTerminal(false);
    // Encrypting reads two lines. With one, the entry would fail for the missing confirmation and
    // not for the special key.
    for (int pass = encrypting ? 2 : 1; pass > 0; --pass) fresh->TypeKeys(line);
    prompt.Confirm = encrypting;
    PasswordText text{};
    EXPECT_EQ(EnterPassword(prompt, false, text), !encrypting);
    // Decrypting turns the single NUL byte into the pair 0, 3, the codes of Ctrl-@, so seven bytes
    // of input become eight in the password.
    EXPECT_EQ(Bytes(text), encrypting ? "" : std::string("ab\0\3cdef", 8));
    const bool refused = fresh->Text().find(
                             "\nDas Passwort enthält eine Sondertaste und wird nicht "
                             "angenommen.\n") != std::string::npos;
    EXPECT_EQ(refused, encrypting) << fresh->Text();
  }
}

TEST_F(PasswordEntryTest, GivenPasswordIsOnlyChecked) {
  // Starts with the length, which has to match the number of characters listed after it.
  password = {4, {'a', 'b', 'c', 'd'}};
  screen->TypeKeys("other\r");
  EXPECT_TRUE(EnterPassword(prompt, true, password));
  EXPECT_EQ(screen->Text(), "");
  EXPECT_EQ(Bytes(password), "abcd");
  // All six keys of "other" and Enter are still waiting: with a given password nothing is read and
  // no prompt is written.
  EXPECT_EQ(screen->KeysLeft(), 6);

  password = {3, {'a', 'b', 'c'}};
  EXPECT_FALSE(EnterPassword(prompt, true, password));
  EXPECT_EQ(screen->Text(), "Das Passwort ist zu kurz.\n");
}

// Encrypting, the typed text may reach the caller's password only after both fields agree. The
// entries differ in the case of one letter, and the old four characters have to survive.
TEST_F(PasswordEntryTest, MismatchKeepsThePreviousPassword) {
  password = {4, {'o', 'l', 'd', '!'}};
  screen->TypeKeys("geheim\rgeheiM\r");
  EXPECT_FALSE(EnterPassword(prompt, false, password));
  EXPECT_EQ(Bytes(password), "old!");
}

// The one conversion from bytes to a password that /p, a piped line, a
// password file and a descriptor share (each route is shown to reach it
// in the program's tests): what each kind of byte becomes.
TEST(PasswordBytes, OneConversionForEveryRoute) {
  const std::string NotUtf8 =
      "Das Passwort ist nicht in UTF-8: umwandeln, z. B. mit iconv -f CP437 -t UTF-8.";
  const std::string Outside =
      "Das Passwort enthält ein Zeichen, das es in Codepage 437 nicht gibt.";
  const std::string Editing =
      "Das Passwort enthält Backspace, Enter oder Esc und wird nicht angenommen.";
  const std::string Special = "Das Passwort enthält eine Sondertaste und wird nicht angenommen.";
  const std::string Size = "Ungültige Passwortgröße (4..56) !";
  struct Case {
    const char* name;
    std::string bytes;
    std::string decrypting;  // the password's bytes, or the refusal's line
    std::string encrypting;  // empty: as decrypting
  };
  // The pair an up arrow becomes, 0 and scan code 72, which is H.
  const std::string up("\0H", 2);
  // The cases also fix which fault wins. 55 characters and a cursor key make 57 bytes: a wrong
  // size when decrypting, but a special key when encrypting, so that check precedes the size. The
  // 1100-digit sequence is refused for its size in both modes, before its meaning matters.
  // Literals are split where a hexadecimal escape would swallow the digits or letters after it.
  const std::vector<Case> cases = {
      {"ASCII", "Geheim1", "Geheim1", ""},
      {"an umlaut is its code page byte", "Müller", "M\x81ller", ""},
      {"§ is 0x15, as a German DOS keyboard typed it", "Akte§1995",
       "Akte\x15"
       "1995",
       ""},
      {"⌂ is 0x7F", "abc⌂", "abc\x7f", ""},
      {"DEL is 0x7F too",
       "abc\x7f"
       "def",
       "abc\x7f"
       "def",
       ""},
      {"a control code and a blank are bytes", "a\x01 b\tc", "a\x01 b\tc", ""},
      {"a cursor key's sequence", "abcd\x1b[Aef", "abcd" + up + "ef", Special},
      {"its modifiers are no part of it", "abcd\x1b[1;5A", "abcd" + up, Special},
      {"a function key", "abcd\x1bOP", std::string("abcd\0;", 6), Special},
      {"a NUL byte is Ctrl-@", std::string("ab\0cd", 5), std::string("ab\0\3cd", 6), Special},
      {"a lone Esc",
       "abc\x1b"
       "def",
       Editing, ""},
      {"a sequence that is no key", "abcd\x1b[Z", Editing, ""},
      {"Backspace", "abcd\bx", Editing, ""},
      {"a carriage return inside", "ab\rcdef", Editing, ""},
      {"Latin-1 is no UTF-8", "M\xfcller", NotUtf8, ""},
      {"a sequence cut off at the end", "abcd\xc3", NotUtf8, ""},
      {"the first fault counts", "ab\xfc€cd", NotUtf8, ""},
      {"a character the code page lacks", "pass€word", Outside, ""},
      {"Backspace's glyph", "abcd◘", Outside, ""},
      {"three characters", "abc", Size, ""},
      {"four", "abcd", "abcd", ""},
      {"56", std::string(56, 'x'), std::string(56, 'x'), ""},
      {"57", std::string(57, 'x'), Size, ""},
      {"a key counts two", std::string(55, 'x') + "\x1b[A", Size, Special},
      {"more bytes than any line may hold", "abcd\x1b[" + std::string(1100, '1') + "A", Size, Size},
  };
  for (const Case& c : cases) {
    for (const bool encrypting : {false, true}) {
      SCOPED_TRACE(testing::Message() << c.name << (encrypting ? ", encrypting" : ""));
      // An empty encrypting column means the same outcome in both modes, so a row spells it out
      // just where encrypting refuses a special key that decrypting accepts.
      const std::string& expected =
          encrypting && !c.encrypting.empty() ? c.encrypting : c.decrypting;
      ScopedScreen screen;
      PasswordText password{};
      const bool taken = TakePasswordBytes(c.bytes, encrypting, password);
      const std::string shown = screen->Text();
      // One expected string serves both outcomes: the password's bytes if it was taken, otherwise
      // the message on the screen, which ends with a line feed. A wrong outcome therefore fails
      // here too.
      EXPECT_EQ(taken ? Bytes(password) : shown, taken ? expected : expected + "\n");
      // Acceptance has to be silent and a refusal has to say something.
      EXPECT_EQ(taken, shown.empty()) << shown;
    }
  }
}

}  // namespace
