#include "platform/key_record.h"

#include <algorithm>

#include "platform/console.h"
#include "platform/cp437.h"

namespace {

// Virtual key codes of the keys that type no character.
constexpr uint16_t VkMenu = 0x12;  // Alt
constexpr uint16_t VkPageUp = 0x21, VkPageDown = 0x22, VkEnd = 0x23, VkHome = 0x24;
constexpr uint16_t VkLeft = 0x25, VkUp = 0x26, VkRight = 0x27, VkDown = 0x28;
constexpr uint16_t VkInsert = 0x2D, VkDelete = 0x2E, VkTwo = 0x32, VkF1 = 0x70, VkF10 = 0x79;

// The PC scan code of a cursor or function key, 0 for any other. F11 and
// F12 give none, as the DOS keyboard read and the terminal decoder drop them.
int ScanOf(uint16_t virtualKey) {
  switch (virtualKey) {
    case VkUp:
      return 0x48;
    case VkDown:
      return 0x50;
    case VkLeft:
      return 0x4B;
    case VkRight:
      return 0x4D;
    case VkHome:
      return 0x47;
    case VkEnd:
      return 0x4F;
    case VkPageUp:
      return 0x49;
    case VkPageDown:
      return 0x51;
    case VkInsert:
      return 0x52;
    case VkDelete:
      return 0x53;
    default:
      return virtualKey >= VkF1 && virtualKey <= VkF10 ? 0x3B + (virtualKey - VkF1) : 0;
  }
}

// With Alt held, the numeric keypad's keys are the digits of an Alt+numpad
// entry: with Num Lock off they arrive as cursor keys, without the flag of
// the separate cursor block.
bool AltNumpadDigit(const ConsoleKeyRecord& r) {
  const bool alt = (r.controlKeyState & (LeftAltPressed | RightAltPressed)) != 0;
  const bool ctrl = (r.controlKeyState & (LeftCtrlPressed | RightCtrlPressed)) != 0;
  return alt && !ctrl && (r.controlKeyState & EnhancedKey) == 0 && r.virtualKeyCode != VkDelete;
}

// A character beyond the 16-bit range comes as two records, one per half
// of its surrogate pair: the first stands for it, the second adds nothing.
void AppendCharacter(char16_t c, std::vector<int>& keys) {
  if (c >= 0xDC00 && c <= 0xDFFF) return;
  const int byte = c >= 0xD800 && c <= 0xDBFF ? -1 : KeyToCp437(c);
  keys.push_back(byte >= 0 ? byte : KeyNotInCodePage);
}

void AppendKeyDown(const ConsoleKeyRecord& r, std::vector<int>& keys) {
  if (r.unicodeChar != 0) {
    AppendCharacter(r.unicodeChar, keys);
    return;
  }
  const bool ctrl = (r.controlKeyState & (LeftCtrlPressed | RightCtrlPressed)) != 0;
  if (ctrl && r.virtualKeyCode == VkTwo) {  // Ctrl-@, the PC's only way to type a zero
    keys.push_back(KeyExtended);
    keys.push_back(0x03);
    return;
  }
  const int scan = ScanOf(r.virtualKeyCode);
  if (scan == 0 || AltNumpadDigit(r)) return;
  keys.push_back(KeyExtended);
  keys.push_back(scan);
}

}  // namespace

void DecodeKeyRecord(const ConsoleKeyRecord& r, std::vector<int>& keys) {
  if (!r.keyDown) {
    if (r.virtualKeyCode == VkMenu && r.unicodeChar != 0) AppendCharacter(r.unicodeChar, keys);
    return;
  }
  for (int i = std::max<int>(r.repeatCount, 1); i > 0; --i) AppendKeyDown(r, keys);
}
