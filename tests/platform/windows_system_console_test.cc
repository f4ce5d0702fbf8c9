// The console window as vk draws on it and reads keys from it: a console
// of the test's own (AllocConsole), keys put into its input buffer as a
// person's would arrive, the screen read back cell by cell.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "platform/console.h"
#include "platform/process.h"
#include "platform/system_console.h"

namespace {

HANDLE conin = nullptr, conout = nullptr;

// Opens the console's two handles once for the suite, then gives each test an empty key queue, 80
// columns and a console object of its own. The static helpers go to Windows directly, past the
// object under test, so that what they read back is independent of it.
class WindowsConsoleTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    AllocConsole();  // a console of its own where the test has none
    // CONIN$ and CONOUT$ name the console itself even where the standard handles are redirected.
    // Making them the standard handles below lets the code under test and the helpers meet at the
    // same console.
    conin = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                        nullptr, OPEN_EXISTING, 0, nullptr);
    conout = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                         FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    SetStdHandle(STD_INPUT_HANDLE, conin);
    SetStdHandle(STD_OUTPUT_HANDLE, conout);
  }

  void SetUp() override {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!GetConsoleScreenBufferInfo(conout, &info))
      GTEST_SKIP() << "no console window: tests/windows/at_console.sh runs these at a terminal";
    // Records left over from an earlier test would otherwise be read as this test's first keys.
    FlushConsoleInputBuffer(conin);
    SetColumns(80);
    console_ = OpenSystemConsole(StandardOutputFd);
    // Starts the test at the first column of a new row, which CursorRow then names.
    console_->Write("\r\n");
  }

  // Windows refuses a buffer narrower than its window and a window wider than its buffer, so the
  // window shrinks first, then the buffer changes, then the window takes its final width. From 80
  // to 100 columns the right edge, which is inclusive, goes 79, buffer 100, 99; from 100 to 60 it
  // goes 59, buffer 60, 59.
  static void SetColumns(SHORT columns) {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    ASSERT_TRUE(GetConsoleScreenBufferInfo(conout, &info));
    const SMALL_RECT narrow{0, 0, static_cast<SHORT>(std::min<SHORT>(columns, info.dwSize.X) - 1),
                            static_cast<SHORT>(info.srWindow.Bottom - info.srWindow.Top)};
    SetConsoleWindowInfo(conout, TRUE, &narrow);
    SetConsoleScreenBufferSize(conout, {columns, info.dwSize.Y});
    const SMALL_RECT window{0, 0, static_cast<SHORT>(columns - 1), narrow.Bottom};
    SetConsoleWindowInfo(conout, TRUE, &window);
  }

  static SHORT CursorRow() {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    GetConsoleScreenBufferInfo(conout, &info);
    return info.dwCursorPosition.Y;
  }

  // The cells of a row from column 1, blanks at its end cut off.
  static std::wstring Row(SHORT row, DWORD cells = 80) {
    std::wstring text(cells, L' ');
    DWORD read = 0;
    ReadConsoleOutputCharacterW(conout, text.data(), cells, {0, row}, &read);
    text.resize(read);
    // For a row of blanks find_last_not_of gives npos, and npos + 1 is 0: the result is empty.
    return text.substr(0, text.find_last_not_of(L' ') + 1);
  }

  static WORD Attribute(SHORT column, SHORT row) {
    WORD attribute = 0;
    DWORD read = 0;
    ReadConsoleOutputAttribute(conout, &attribute, 1, {column, row}, &read);
    return attribute;
  }

  static INPUT_RECORD Key(WORD virtualKey, wchar_t character, DWORD state = 0, bool down = true) {
    INPUT_RECORD record{};
    record.EventType = KEY_EVENT;
    record.Event.KeyEvent.bKeyDown = down;
    record.Event.KeyEvent.wRepeatCount = 1;
    record.Event.KeyEvent.wVirtualKeyCode = virtualKey;
    record.Event.KeyEvent.uChar.UnicodeChar = character;
    record.Event.KeyEvent.dwControlKeyState = state;
    return record;
  }

  static void Type(std::initializer_list<INPUT_RECORD> records) {
    DWORD written = 0;
    ASSERT_TRUE(
        WriteConsoleInputW(conin, records.begin(), static_cast<DWORD>(records.size()), &written));
    ASSERT_EQ(written, records.size());
  }

  std::unique_ptr<Console> console_;
};

TEST_F(WindowsConsoleTest, DrawsTheGlyphsAsUnicodeInThePcColours) {
  const SHORT row = CursorRow();
  console_->SetTextColor(ColorLightGreen);
  console_->Write("╒═╕ Größe");
  console_->SetTextColor(ColorLightGrey);
  console_->Write(" ░▓ \x01");  // a control character shows as "?", never acts
  EXPECT_EQ(Row(row), L"╒═╕ Größe ░▓ ?");
  // The text fills 14 cells, counted as characters and not as UTF-8 bytes, and WhereX counts from
  // 1. Attribute counts from 0, so its column 10 below is the "░" written in grey.
  EXPECT_EQ(console_->WhereX(), 15);
  EXPECT_EQ(Attribute(0, row), ColorLightGreen);  // on black, as the PC screen had it
  CONSOLE_SCREEN_BUFFER_INFO info{};
  GetConsoleScreenBufferInfo(conout, &info);
  EXPECT_EQ(Attribute(10, row), info.wAttributes);  // grey text: the window's own attributes
  console_.reset();
  GetConsoleScreenBufferInfo(conout, &info);
  EXPECT_EQ(info.wAttributes, Attribute(10, row)) << "the colours are put back";
}

// A line that fills the last column ends there: the line end that follows
// leaves no empty row, as on the DOS screen.
TEST_F(WindowsConsoleTest, AFullRowDoesNotWrapBeforeItsLineEnd) {
  const SHORT row = CursorRow();
  console_->Write(std::string(80, 'x') + "\r\nA");
  EXPECT_EQ(Row(row), std::wstring(80, L'x'));
  EXPECT_EQ(Row(row + 1), L"A");
  // The cursor stands in the row of "A", so one row up is the full one; column 3 is its third
  // cell.
  console_->GotoXY(3, console_->WhereY() - 1);
  console_->Write("B");
  EXPECT_EQ(Row(row), L"xxB" + std::wstring(77, L'x'));
}

TEST_F(WindowsConsoleTest, KeysArriveAsThePcKeyboardsCodes) {
  Type({Key(0xDE, L'ä'), Key(0xDE, L'ä', 0, false), Key(VK_UP, 0, ENHANCED_KEY), Key(VK_F1, 0),
        Key(VK_ESCAPE, 27), Key(VK_RETURN, 13),
        Key('Q', L'@', RIGHT_ALT_PRESSED | LEFT_CTRL_PRESSED)});
  // Seven records give eight codes: the release of "ä" gives none, the arrow and F1 give two each.
  // AltGr arrives as right Alt with left Ctrl, and must still yield the character.
  for (const int expected : {0x84, KeyExtended, 72, KeyExtended, 59, KeyEscape, KeyEnter, int{'@'}})
    EXPECT_EQ(console_->ReadKey(), expected);
}

TEST_F(WindowsConsoleTest, AResizeEndsOnlyTheWaitThatAsksForIt) {
  // Only the record is queued; the window keeps its size.
  INPUT_RECORD resize{};
  resize.EventType = WINDOW_BUFFER_SIZE_EVENT;
  resize.Event.WindowBufferSizeEvent.dwSize = {60, 300};
  Type({resize, Key('A', L'a')});
  EXPECT_EQ(console_->ReadKeyOrResize(), KeyResized);
  EXPECT_EQ(console_->ReadKeyOrResize(), 'a');
  // The same record before a plain ReadKey is passed over, and the wait goes on to the key behind
  // it.
  Type({resize, Key('B', L'b')});
  EXPECT_EQ(console_->ReadKey(), 'b');
}

TEST_F(WindowsConsoleTest, TheWidthFollowsTheWindow) {
  EXPECT_EQ(console_->Width(), 80);
  // The console object was opened at 80 columns, so a width remembered from then would fail here.
  SetColumns(100);
  EXPECT_EQ(console_->Width(), 100);
  SetColumns(60);
  EXPECT_EQ(console_->Width(), 60);
}

TEST_F(WindowsConsoleTest, CtrlCEndsTheWaitForAKeyAsABreak) {
  // Hooked before the event is sent, since the default handling of Ctrl-C ends the process.
  HookBreakSignals(&BreakFlag);
  BreakFlag = 0;
  std::thread press([] {
    // The delay gives ReadKey time to be waiting already when the event comes.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0);
  });
  EXPECT_EQ(console_->ReadKey(), KeyBreak);
  press.join();
  EXPECT_TRUE(BreakSignalled());
  // Where Ctrl-C comes as a key (processed input off), it is the break too.
  BreakFlag = 0;
  DWORD mode = 0;
  GetConsoleMode(conin, &mode);
  SetConsoleMode(conin, mode & ~ENABLE_PROCESSED_INPUT);
  Type({Key('C', 3, LEFT_CTRL_PRESSED), Key('X', L'x')});
  EXPECT_EQ(console_->ReadKey(), KeyBreak);
  EXPECT_TRUE(BreakSignalled());
  // Cleared so that the next read starts with no break pending; "x" then shows that the break took
  // only its own record.
  BreakFlag = 0;
  EXPECT_EQ(console_->ReadKey(), 'x');
  RestoreBreakSignals();
}

TEST_F(WindowsConsoleTest, TheModesArePutBackWhenTheConsoleCloses) {
  // The console from SetUp has to close first. Assigning over it would open the new one before
  // destroying the old, whose restored modes would then overwrite the new one's.
  console_.reset();
  const DWORD input = ENABLE_ECHO_INPUT | ENABLE_LINE_INPUT | ENABLE_PROCESSED_INPUT;
  const DWORD output = ENABLE_PROCESSED_OUTPUT | ENABLE_WRAP_AT_EOL_OUTPUT;
  ASSERT_TRUE(SetConsoleMode(conin, input));
  ASSERT_TRUE(SetConsoleMode(conout, output));
  console_ = OpenSystemConsole(StandardOutputFd);
  DWORD mode = 0;
  GetConsoleMode(conin, &mode);
  EXPECT_EQ(mode & (ENABLE_ECHO_INPUT | ENABLE_LINE_INPUT), 0u) << "no echo while vk reads keys";
  EXPECT_NE(mode & ENABLE_PROCESSED_INPUT, 0u) << "Ctrl-C stays the break";
  GetConsoleMode(conout, &mode);
  EXPECT_EQ(mode & ENABLE_WRAP_AT_EOL_OUTPUT, 0u);
  console_.reset();
  GetConsoleMode(conin, &mode);
  EXPECT_EQ(mode & ~ENABLE_EXTENDED_FLAGS, input);
  GetConsoleMode(conout, &mode);
  EXPECT_EQ(mode, output);
}

}  // namespace
