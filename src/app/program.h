// The program's spine: start-up, the one exit routine, and the memory and
// flags that live from start-up to exit.
#pragma once

#include <csignal>
#include <cstddef>
#include <cstdint>

#include "cipher/cipher.h"
#include "cipher/second_core.h"

constexpr std::size_t BufferSize = 65024;  // 127 × 512: a whole number of cipher blocks
constexpr int MaxWorkBuffers = 10;

// The I/O buffers of encryption, decryption and wiping: entries
// 0..Count-1 are valid once StartUp has succeeded.
struct WorkBufferSet {
  uint8_t Count;
  uint8_t* Buffer[MaxWorkBuffers];
};
inline WorkBufferSet WorkBuffers{};

// Allocates count work buffers (1..MaxWorkBuffers), or as many as memory
// allows; false when not even one could be had. FreeWorkBuffers zeroes
// and frees them.
bool AllocateWorkBuffers(int count);
void FreeWorkBuffers();

// The run's key (nullptr until RunBatch keys it) and the worker the buffer
// routines split large buffers with. Temporary: to be passed down instead.
inline KeyHandle RunKey;
inline SecondCore RunSecondCore;

// Set to 1 by the break signals (Ctrl-C, Ctrl-\, SIGTERM, SIGHUP);
// read and cleared only by BreakPending.
inline volatile std::sig_atomic_t BreakFlag = 0;

// Checks the environment, hooks the break signals, allocates the work
// buffers and gives RunSettings its defaults. False: a message was written.
bool StartUp(const char* argv0);

// Clears the password, the cipher tables and the work buffers, frees
// the memory, restores the signal dispositions, beeps and ends the process.
[[noreturn]] void ExitProgram(uint8_t exitCode);
