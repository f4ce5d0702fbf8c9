// Clearing of secrets that the compiler may not drop as a dead store.
#pragma once

#include <cstddef>

void SecureZero(void* data, std::size_t size);

// Zeroes the calling thread's vector registers, where copies and clears of
// a secret leave its last bytes. A new thread starts with a copy of its
// creator's registers and saves them to its own stack (on its first lazy
// symbol lookup, for instance), so a creator clears them first.
void ClearVectorRegisters();
