// Turns the key events a Windows console delivers (ReadConsoleInputW)
// into the key codes of the PC keyboard, the same codes key_decoder.h
// makes of what a terminal sends. Nothing here calls the system: the
// record is the console's key event, field for field.
#pragma once

#include <cstdint>
#include <vector>

// One key event of the console's input buffer (KEY_EVENT_RECORD).
struct ConsoleKeyRecord {
  bool keyDown;
  uint16_t repeatCount;
  uint16_t virtualKeyCode;
  uint16_t virtualScanCode;
  char16_t unicodeChar;
  uint32_t controlKeyState;
};

// The bits of controlKeyState.
constexpr uint32_t RightAltPressed = 0x0001, LeftAltPressed = 0x0002, RightCtrlPressed = 0x0004,
                   LeftCtrlPressed = 0x0008, ShiftPressed = 0x0010, NumLockOn = 0x0020,
                   EnhancedKey = 0x0100;

// Appends the key codes of record to keys: those of a pressed key's
// character (KeyNotInCodePage where code page 437 lacks it), else of the
// cursor or function key it is, once per repeat; the character of an
// Alt+numpad entry, which comes with the Alt key's release; none for any
// other record.
void DecodeKeyRecord(const ConsoleKeyRecord& record, std::vector<int>& keys);
