// Clearing of secrets that the compiler may not drop as a dead store.
#pragma once

#include <cstddef>

void SecureZero(void* data, std::size_t size);

// Zeroes the processor's vector registers of the calling thread. Copies and
// compares of a secret leave its bytes there after its memory is cleared,
// and from there they reach memory again: a thread started later inherits
// them, and a signal frame or the dynamic linker's lazy binding saves them
// on a stack. Does nothing on processors other than x86-64.
void ClearVectorRegisters();
