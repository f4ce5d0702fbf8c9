// Turns what a terminal (or a pipe) sends for key presses into the key
// codes of the PC keyboard: code page 437 bytes, and an extended key as 0
// followed by its scan code.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

// Decodes the first key in input and appends its codes to keys: none for
// a sequence with no meaning, KeyNotInCodePage for a character (or a
// broken UTF-8 sequence) that code page 437 lacks.
// Returns the number of bytes used, or 0 when input may be the start of a
// longer sequence and moreMayFollow is true: the caller then reads more
// (or waits a moment for it) and calls again.
std::size_t DecodeKey(std::string_view input, bool moreMayFollow, std::vector<int>& keys);
