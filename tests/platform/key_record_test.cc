#include "platform/key_record.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/key_decoder.h"

namespace {

constexpr bool Dn = true, Up = false;
constexpr uint32_t LAlt = LeftAltPressed, LCtrl = LeftCtrlPressed, RAlt = RightAltPressed,
                   Shift = ShiftPressed, Num = NumLockOn, Enh = EnhancedKey;
constexpr uint32_t AltGr = LeftCtrlPressed | RightAltPressed;  // as Windows reports AltGr

std::vector<int> DecodeAll(const std::vector<ConsoleKeyRecord>& records) {
  std::vector<int> keys;
  for (const ConsoleKeyRecord& r : records) DecodeKeyRecord(r, keys);
  return keys;
}

// The records a console delivers for each key on a German keyboard, key-ups
// included (they carry the key's character too): the character decides,
// else the cursor or function key; modifiers alone give nothing.
TEST(DecodeKeyRecord, WhatTheConsoleDelivers) {
  const struct {
    const char* what;
    std::vector<ConsoleKeyRecord> records;
    std::vector<int> keys;
  } cases[] = {
      {"a, then Shift+A",
       {{Dn, 1, 0x41, 0x1E, u'a', 0},
        {Up, 1, 0x41, 0x1E, u'a', 0},
        {Dn, 1, 0x10, 0x2A, 0, Shift},
        {Dn, 1, 0x41, 0x1E, u'A', Shift},
        {Up, 1, 0x41, 0x1E, u'A', Shift},
        {Up, 1, 0x10, 0x2A, 0, 0}},
       {'a', 'A'}},
      {"Enter, keypad Enter, Backspace, Esc, Tab",
       {{Dn, 1, 0x0D, 0x1C, u'\r', 0},
        {Dn, 1, 0x0D, 0x1C, u'\r', Enh},
        {Dn, 1, 0x08, 0x0E, u'\b', 0},
        {Dn, 1, 0x1B, 0x01, 0x1B, 0},
        {Dn, 1, 0x09, 0x0F, u'\t', 0}},
       {13, 13, 8, 27, 9}},
      {"the arrows of the cursor block and of the keypad with Num Lock off",
       {{Dn, 1, 0x26, 0x48, 0, Enh},
        {Dn, 1, 0x28, 0x50, 0, Enh},
        {Dn, 1, 0x25, 0x4B, 0, 0},
        {Dn, 1, 0x27, 0x4D, 0, Shift | Enh}},  // a modifier is ignored, as on a terminal
       {0, 0x48, 0, 0x50, 0, 0x4B, 0, 0x4D}},
      {"Home, End, Page Up, Page Down, Insert, Delete",
       {{Dn, 1, 0x24, 0x47, 0, Enh},
        {Dn, 1, 0x23, 0x4F, 0, Enh},
        {Dn, 1, 0x21, 0x49, 0, Enh},
        {Dn, 1, 0x22, 0x51, 0, Enh},
        {Dn, 1, 0x2D, 0x52, 0, Enh},
        {Dn, 1, 0x2E, 0x53, 0, Enh}},
       {0, 0x47, 0, 0x4F, 0, 0x49, 0, 0x51, 0, 0x52, 0, 0x53}},
      {"keypad 4 with Num Lock on, and its decimal key on a German layout",
       {{Dn, 1, 0x64, 0x4B, u'4', Num}, {Dn, 1, 0x6E, 0x53, u',', Num}},
       {'4', ','}},
      {"F1, F10; F11 and F12 give nothing, as at a terminal",
       {{Dn, 1, 0x70, 0x3B, 0, 0},
        {Dn, 1, 0x79, 0x44, 0, 0},
        {Dn, 1, 0x7A, 0x57, 0, 0},
        {Dn, 1, 0x7B, 0x58, 0, 0}},
       {0, 0x3B, 0, 0x44}},
      {"umlauts, ß and § (Shift+3)",
       {{Dn, 1, 0xDE, 0x28, u'ä', 0},
        {Dn, 1, 0xC0, 0x27, u'Ö', Shift},
        {Dn, 1, 0xBA, 0x1A, u'ü', 0},
        {Dn, 1, 0xDB, 0x0C, u'ß', 0},
        {Dn, 1, 0x33, 0x04, u'§', Shift}},
       {0x84, 0x99, 0x81, 0xE1, 0x15}},
      // AltGr comes as a left Ctrl the system adds, the right Alt, then the
      // key with both flags and its character.
      {"AltGr+Q, AltGr+M, AltGr+E",
       {{Dn, 1, 0x11, 0x1D, 0, LCtrl},
        {Dn, 1, 0x12, 0x38, 0, AltGr | Enh},
        {Dn, 1, 0x51, 0x10, u'@', AltGr},
        {Up, 1, 0x51, 0x10, u'@', AltGr},
        {Dn, 1, 0x4D, 0x32, u'µ', AltGr},
        {Dn, 1, 0x45, 0x12, u'€', AltGr},
        {Up, 1, 0x11, 0x1D, 0, RAlt | Enh},
        {Up, 1, 0x12, 0x38, 0, Enh}},
       {'@', 0xE6, KeyNotInCodePage}},
      // A dead key's press has no character; the next key brings the
      // composed one, or the accent and its own where they do not compose.
      {"´ e, ^ space, ´ x",
       {{Dn, 1, 0xDD, 0x0D, 0, 0},
        {Up, 1, 0xDD, 0x0D, 0, 0},
        {Dn, 1, 0x45, 0x12, u'é', 0},
        {Up, 1, 0x45, 0x12, u'e', 0},
        {Dn, 1, 0xDC, 0x29, 0, 0},
        {Dn, 1, 0x20, 0x39, u'^', 0},
        {Dn, 1, 0xDD, 0x0D, 0, 0},
        {Dn, 1, 0x58, 0x2D, u'´', 0},
        {Dn, 1, 0x58, 0x2D, u'x', 0}},
       {0x82, '^', KeyNotInCodePage, 'x'}},
      // Alt+numpad: the digits' presses carry no character, with Num Lock
      // off they even arrive as cursor keys; the character comes with the
      // release of Alt (Alt+132 from the OEM code page, Alt+0228 from the
      // ANSI one, both ä).
      {"Alt+1 3 2 with Num Lock on",
       {{Dn, 1, 0x12, 0x38, 0, LAlt | Num},
        {Dn, 1, 0x61, 0x4F, 0, LAlt | Num},
        {Up, 1, 0x61, 0x4F, 0, LAlt | Num},
        {Dn, 1, 0x63, 0x51, 0, LAlt | Num},
        {Up, 1, 0x63, 0x51, 0, LAlt | Num},
        {Dn, 1, 0x62, 0x50, 0, LAlt | Num},
        {Up, 1, 0x62, 0x50, 0, LAlt | Num},
        {Up, 1, 0x12, 0x38, u'ä', Num}},
       {0x84}},
      {"Alt+0 2 2 8 with Num Lock off",
       {{Dn, 1, 0x12, 0x38, 0, LAlt},
        {Dn, 1, 0x2D, 0x52, 0, LAlt},
        {Dn, 1, 0x22, 0x51, 0, LAlt},
        {Dn, 1, 0x22, 0x51, 0, LAlt},
        {Dn, 1, 0x28, 0x50, 0, LAlt},
        {Up, 1, 0x28, 0x50, 0, LAlt},
        {Up, 1, 0x12, 0x38, u'ä', 0}},
       {0x84}},
      {"Alt+3 as the OEM glyph or the control code; Alt alone; Alt+cursor block",
       {{Up, 1, 0x12, 0x38, u'♥', 0},
        {Up, 1, 0x12, 0x38, 0x03, 0},
        {Dn, 1, 0x12, 0x38, 0, LAlt},
        {Up, 1, 0x12, 0x38, 0, 0},
        {Dn, 1, 0x25, 0x4B, 0, LAlt | Enh}},
       {3, 3, 0, 0x4B}},
      {"Ctrl-C with processed input off, Ctrl-@, Ctrl-Break, Ctrl alone",
       {{Dn, 1, 0x11, 0x1D, 0, LCtrl},
        {Dn, 1, 0x43, 0x2E, 0x03, LCtrl},
        {Dn, 1, 0x32, 0x03, 0, LCtrl | Shift},
        {Dn, 1, 0x03, 0x46, 0, LCtrl | Enh},
        {Up, 1, 0x11, 0x1D, 0, 0}},
       {3, 0, 0x03}},
      {"a held: one record counts the repeats",
       {{Dn, 3, 0x41, 0x1E, u'a', 0}, {Dn, 2, 0x26, 0x48, 0, Enh}},
       {'a', 'a', 'a', 0, 0x48, 0, 0x48}},
      {"a character beyond 16 bits, pasted as its surrogate pair",
       {{Dn, 1, 0xE7, 0, 0xD83D, 0}, {Dn, 1, 0xE7, 0, 0xDE00, 0}, {Dn, 1, 0xE7, 0, u'k', 0}},
       {KeyNotInCodePage, 'k'}},
  };
  for (const auto& c : cases) EXPECT_EQ(DecodeAll(c.records), c.keys) << c.what;
}

// A key gives the same codes on both systems: a password typed at a
// terminal is the password typed in a Windows console.
TEST(DecodeKeyRecord, AsTheTerminalDecoderGivesTheSameKey) {
  const struct {
    std::string terminal;
    ConsoleKeyRecord console;
  } cases[] = {
      {"\x1b[A", {Dn, 1, 0x26, 0x48, 0, Enh}},
      {"\x1b[3~", {Dn, 1, 0x2E, 0x53, 0, Enh}},
      {"\x1bOP", {Dn, 1, 0x70, 0x3B, 0, 0}},
      {"\x1b[21~", {Dn, 1, 0x79, 0x44, 0, 0}},
      {"\x1b", {Dn, 1, 0x1B, 0x01, 0x1B, 0}},
      {"\x7f", {Dn, 1, 0x08, 0x0E, u'\b', 0}},
      {"\r", {Dn, 1, 0x0D, 0x1C, u'\r', 0}},
      {"\x03", {Dn, 1, 0x43, 0x2E, 0x03, LCtrl}},
      {std::string(1, '\0'), {Dn, 1, 0x32, 0x03, 0, LCtrl}},
      {"ä", {Dn, 1, 0xDE, 0x28, u'ä', 0}},
      {"@", {Dn, 1, 0x51, 0x10, u'@', AltGr}},
      {"€", {Dn, 1, 0x45, 0x12, u'€', AltGr}},
  };
  for (const auto& c : cases) {
    std::vector<int> keys;
    std::string_view input = c.terminal;
    while (!input.empty()) input.remove_prefix(DecodeKey(input, false, keys));
    EXPECT_EQ(DecodeAll({c.console}), keys) << c.terminal;
    EXPECT_FALSE(keys.empty()) << c.terminal;
  }
}

}  // namespace
