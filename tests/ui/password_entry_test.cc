/*
 * Exercises password input on a simulated console at two levels. The field tests queue keys, call
 * EditPasswordLine and compare the row, the cursor, the stored bytes and the bells. The entry
 * tests call EnterPassword, which adds prompt, confirmation, checks and messages, and compare the
 * whole screen text. Terminal input is drawn as a field ending in a marker, while piped input is
 * read as lines and not echoed. The Confirm flag stands for encrypting: it asks for the password
 * twice and refuses extended keys. Keys must be queued before the call, which ends a field at
 * Enter or when the queue runs out.
 */
#include "ui/password_entry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/console.h"
#include "support/screen_console.h"

namespace {

// Both prompts are 18 characters wide, so the two fields start in column 19, one under the other.
// The expected cursor columns depend on this width.
const std::string Prompt = "Passwort (4..56) >";
const std::string Confirm = "bestätigen       >";

class PasswordEntryTest : public ::testing::Test {
 protected:
  ScopedScreen screen;
  // Tests change these settings freely, since googletest builds a new fixture object for each
  // test. Within one test a change carries over to the next case, so the loops set what they vary.
  PasswordPrompt prompt{true, PasswordEcho::Stars, true};  // encrypting, sound on
  PasswordText password{};
};

std::string Bytes(const PasswordText& text) {
  // The length is passed along because a password may hold zeros from extended keys. Built from
  // the pointer alone, the string would end at the first of them.
  return std::string(reinterpret_cast<const char*>(text.Chars), text.Length);
}

// Suits plain ASCII only: where char is signed, a byte such as 0x81 would turn into a negative
// key. Cases with such bytes, or with a zero, list their keys as numbers instead.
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
  int cursorX;
  std::string text;
  int bells;
};

// An extended key arrives as a zero followed by its scan code, and both count as characters: 'a',
// 0, 72 stores three bytes, draws three stars and puts the marker in column 19 + 3 = 22.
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
    // A new screen for each case, so that the row, the bell count and the unread keys of one case
    // cannot show up in the next.
    ScopedScreen fresh;
    prompt.Echo = c.echo;
    WriteText(Prompt);
    for (int key : c.keys) fresh->TypeKey(key);
    fresh->TypeKey(KeyEnter);
    fresh->TypeKey('z');  // must stay unread
    PasswordText text{};
    EXPECT_TRUE(EditPasswordLine(text, PasswordMaxLength, prompt));
    EXPECT_EQ(fresh->Row(1), c.row);
    // The cursor rests on the marker, not behind it: after two stars in columns 19 and 20 both
    // stand in column 21. With hidden echo it stays in column 19 whatever is typed.
    EXPECT_EQ(fresh->WhereX(), c.cursorX);
    EXPECT_EQ(fresh->WhereY(), 1);
    EXPECT_EQ(Bytes(text), c.text);
    EXPECT_EQ(fresh->Bells(), c.bells);
    // Only the 'z' may be left, which shows that the field consumed Enter and read nothing beyond
    // it.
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
  // The seven keys before Enter hold two extended ones. Encrypting drops both pairs, which leaves
  // "abc" and one bell per pair, not per byte. Decrypting keeps all seven bytes. The explicit
  // length 7 is needed because the literal contains zeros, and the octal \3 ends before the c,
  // which a hex escape would swallow.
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

// Of 58 keys the first 56 are stored and the other two vanish without a bell. No Enter is queued:
// running out of input also ends the field, and the call still returns true.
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
  class NarrowingScreen : public ScreenConsole {
   public:
    int ReadKey() override {
      // The 27th read narrows the window before its key is handed over. By then 26 stars stand on
      // the row and the marker is in column 19 + 26 = 45, already outside the new width.
      if (keys_++ == 26) SetWidth(40);
      return ScreenConsole::ReadKey();
    }

   private:
    int keys_ = 0;
  } screen;
  SetConsole(&screen);
  WriteText(Prompt);
  screen.TypeKeys(std::string(30, 'x') + "\r");
  PasswordText text{};
  const bool entered = EditPasswordLine(text, PasswordMaxLength, {true, PasswordEcho::Stars, true});
  // The console pointer refers to a local object, so it is withdrawn before that object goes out
  // of scope. The checks below ask the object directly.
  SetConsole(nullptr);
  EXPECT_TRUE(entered);
  EXPECT_EQ(text.Length, 30);
  // Columns 19 to 39 leave room for 21 stars and column 40 takes the marker. The stored text still
  // has all 30 characters; only the display is cut.
  EXPECT_EQ(screen.Row(1), Prompt + std::string(21, '*') + "<");
  EXPECT_EQ(screen.Row(2), "");
  EXPECT_LE(screen.WhereX(), 40);
}

TEST_F(PasswordEntryTest, EscapeBlanksTheWholeField) {
  WriteText(Prompt);
  // The literal is split because a and b are hex digits and would otherwise become part of the
  // escape. Stars left over from the 56 would show up behind the new marker.
  screen->TypeKeys(std::string(56, 'x') + "\x1b" + "ab");
  PasswordText text{};
  EXPECT_TRUE(EditPasswordLine(text, PasswordMaxLength, prompt));
  EXPECT_EQ(Bytes(text), "ab");
  EXPECT_EQ(screen->Row(1), Prompt + "**<");
}

TEST_F(PasswordEntryTest, NoBeepWhenSoundIsOff) {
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
  bool terminal;
  std::vector<int> keys;  // end of input follows
  bool result;
  std::string screen;
  // A false result does not imply an empty password: three characters typed when decrypting are
  // refused as too short, yet "abc" is left here.
  std::string password;
};

TEST_F(PasswordEntryTest, EnterPasswordScreens) {
  const std::string ok = "\n" + Prompt + "******<\n" + Confirm + "******<\n\nNEXT\n";
  // The confirmation is compared before the length is checked: "ab" against "cd" reports a
  // mismatch, while two empty fields agree and are reported as too short. Piped lines have their
  // own size message, and 57 characters are refused there instead of being cut as in the field.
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
      {"piped: two lines, no field", true, false, Keys("geheim\rgeheim\r"), true,
       "\n" + Prompt + "\n" + Confirm + "\n\nNEXT\n", "geheim"},
      {"piped: decrypt reads one line", false, false, Keys("geheim\rrest\r"), true,
       "\n" + Prompt + "\n\nNEXT\n", "geheim"},
      {"piped: a missing confirmation is empty", true, false, Keys("geheim\r"), false,
       "\n" + Prompt + "\n" + Confirm + "\n\nDie Passwörter sind nicht gleich.\nNEXT\n", ""},
      // A line gets the checks and messages of /p: nothing dropped or cut.
      {"piped: no input at all",
       false,
       false,
       {},
       false,
       "\n" + Prompt + "\n\nUngültige Passwortgröße (4..56) !\nNEXT\n",
       ""},
      {"piped: three characters", false, false, Keys("abc\r"), false,
       "\n" + Prompt + "\n\nUngültige Passwortgröße (4..56) !\nNEXT\n", ""},
      {"piped: 57 characters are not cut to 56", false, false, Keys(std::string(57, 'x') + "\r"),
       false, "\n" + Prompt + "\n\nUngültige Passwortgröße (4..56) !\nNEXT\n", ""},
      {"piped: a character outside code page 437 is not dropped",
       true,
       false,
       {'p', 'a', 's', 's', KeyNotInCodePage, 'w', 'o', 'r', 'd', 13,
        'p', 'a', 's', 's', KeyNotInCodePage, 'w', 'o', 'r', 'd', 13},
       false,
       "\n" + Prompt + "\n" + Confirm +
           "\n\nDas Passwort enthält ein Zeichen, das es in Codepage 437 nicht gibt.\nNEXT\n",
       ""},
      {"piped: backspace is a character as in /p", false, false, Keys("abcd\b\r"), true,
       "\n" + Prompt + "\n\nNEXT\n", "abcd\b"},
  };
  for (const EntryCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedScreen fresh;
    fresh->SetInputIsTerminal(c.terminal);
    prompt.Confirm = c.confirm;
    // A mismatch leaves the old value in place, so without this reset a case expecting an empty
    // password would find the one from an earlier case.
    password = {};
    for (int key : c.keys) fresh->TypeKey(key);
    EXPECT_EQ(EnterPassword(prompt, false, password), c.result);
    WriteLine("NEXT");
    EXPECT_EQ(fresh->Text(), c.screen);
    EXPECT_EQ(Bytes(password), c.password);
  }
}

TEST_F(PasswordEntryTest, PipedInputIsNeverEchoed) {
  screen->SetInputIsTerminal(false);
  // Echo is set to Shown, the setting that would reveal the most, and still only the prompt may
  // appear.
  prompt = {false, PasswordEcho::Shown, true};
  screen->TypeKeys("geheim\r");
  EXPECT_TRUE(EnterPassword(prompt, false, password));
  EXPECT_EQ(screen->Text(), "\n" + Prompt + "\n");
}

// The key ends at the first zero: a piped line holding an extended key
// would encrypt under its first characters alone, behind a longer password.
TEST_F(PasswordEntryTest, PipedExtendedKeyOnlyWhenDecrypting) {
  const std::vector<int> line = {'a', 'b', 0, 0x03, 'c', 'd', 'e', 'f', KeyEnter};
  for (const bool encrypting : {true, false}) {
    SCOPED_TRACE(testing::Message() << "encrypting " << encrypting);
    ScopedScreen fresh;
    fresh->SetInputIsTerminal(false);
    // Encrypting reads two lines, so the same line is queued twice. The confirmation then matches,
    // and a refusal can only come from the extended key.
    for (int pass = encrypting ? 2 : 1; pass > 0; --pass)
      for (const int key : line) fresh->TypeKey(key);
    prompt.Confirm = encrypting;
    PasswordText text{};
    EXPECT_EQ(EnterPassword(prompt, false, text), !encrypting);
    EXPECT_EQ(Bytes(text), encrypting ? "" : std::string("ab\0\3cdef", 8));
    const bool refused = fresh->Text().find(
                             "\nDas Passwort enthält eine Sondertaste und wird nicht "
                             "angenommen.\n") != std::string::npos;
    EXPECT_EQ(refused, encrypting) << fresh->Text();
  }
}

// With true as the second argument the password passed in is checked for length, but no prompt is
// written and no key is read: all six queued keys remain.
TEST_F(PasswordEntryTest, GivenPasswordIsOnlyChecked) {
  password = {4, {'a', 'b', 'c', 'd'}};
  screen->TypeKeys("other\r");
  EXPECT_TRUE(EnterPassword(prompt, true, password));
  EXPECT_EQ(screen->Text(), "");
  EXPECT_EQ(Bytes(password), "abcd");
  EXPECT_EQ(screen->KeysLeft(), 6);

  password = {3, {'a', 'b', 'c'}};
  EXPECT_FALSE(EnterPassword(prompt, true, password));
  EXPECT_EQ(screen->Text(), "Das Passwort ist zu kurz.\n");
}

TEST_F(PasswordEntryTest, MismatchKeepsThePreviousPassword) {
  password = {4, {'o', 'l', 'd', '!'}};
  // The two entries differ only in the case of the last letter, so the comparison has to be exact
  // up to the end.
  screen->TypeKeys("geheim\rgeheiM\r");
  EXPECT_FALSE(EnterPassword(prompt, false, password));
  EXPECT_EQ(Bytes(password), "old!");
}

}  // namespace
