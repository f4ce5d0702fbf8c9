#include "platform/key_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/console.h"

namespace {

// Decodes a whole input as it would arrive, all at once, then ended.
std::vector<int> DecodeAll(std::string_view input) {
  std::vector<int> keys;
  while (!input.empty()) {
    std::size_t used = DecodeKey(input, true, keys);
    if (used == 0) used = DecodeKey(input, false, keys);
    input.remove_prefix(used);
  }
  return keys;
}

TEST(DecodeKey, WhatTerminalsSend) {
  const struct {
    const char* input;
    std::vector<int> keys;
  } cases[] = {
      {"aZ3", {'a', 'Z', '3'}},
      {"\x7f\x08", {8, 8}},
      {"\r", {13}},
      {"\n", {13}},
      {"\r\n", {13}},  // one line end from a file written elsewhere
      {"\r\r", {13, 13}},
      {"\x1b", {27}},
      {"\x1b[A\x1b[B\x1b[D\x1b[C", {0, 0x48, 0, 0x50, 0, 0x4B, 0, 0x4D}},
      {"\x1bOA", {0, 0x48}},
      {"\x1b[H\x1b[F\x1b[1~\x1b[4~\x1bOH", {0, 0x47, 0, 0x4F, 0, 0x47, 0, 0x4F, 0, 0x47}},
      {"\x1b[5~\x1b[6~\x1b[2~\x1b[3~", {0, 0x49, 0, 0x51, 0, 0x52, 0, 0x53}},
      {"\x1bOP\x1bOS\x1b[15~\x1b[17~\x1b[21~", {0, 0x3B, 0, 0x3E, 0, 0x3F, 0, 0x40, 0, 0x44}},
      {"\x1b[[A\x1b[[E", {0, 0x3B, 0, 0x3F}},
      {"\x1b[1;5C", {0, 0x4D}},  // a modifier is ignored
      {"\x1b[99~x", {'x'}},      // a sequence with no meaning is dropped
      {"\x1bx", {27, 'x'}},
      {"ü", {0x81}},
      {"ß€é", {0xE1, KeyNotInCodePage, 0x82}},  // € has no code page 437 byte
      {"§¶⌂", {0x15, 0x14, 0x7F}},              // the glyphs of control codes
      {"◘♪←", {KeyNotInCodePage, KeyNotInCodePage, KeyNotInCodePage}},  // not the editor's keys
      {"\xff"
       "a",
       {KeyNotInCodePage, 'a'}},  // not UTF-8
  };
  for (const auto& c : cases) EXPECT_EQ(DecodeAll(c.input), c.keys) << c.input;
  // Ctrl-@ sends a zero byte; the PC keyboard gave it as an extended key.
  EXPECT_EQ(DecodeAll(std::string("a\0b", 3)), (std::vector<int>{'a', 0, 3, 'b'}));
}

TEST(DecodeKey, WaitsForTheRestOfASequence) {
  std::vector<int> keys;
  for (const char* start : {"\x1b", "\x1b[", "\x1b[1", "\x1bO", "\xc3", "\xe2\x82", "\r"}) {
    EXPECT_EQ(DecodeKey(start, true, keys), 0u) << start;
  }
  EXPECT_TRUE(keys.empty());
  EXPECT_EQ(DecodeKey("\xc3", false, keys), 1u);  // cut short at the end: no character
  EXPECT_EQ(keys, std::vector<int>{KeyNotInCodePage});
}

}  // namespace
