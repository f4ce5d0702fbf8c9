// One worker thread on a second processor, so that the buffer routines
// whose blocks are independent can run two parts of a buffer at once.
// Used from the main thread only; one task at a time.
#pragma once

#include <cstdint>

using SecondCoreTask = void (*)(void* argument);

// Runs task(argument) on the worker and returns true at once, starting the
// worker on first use; returns false without running it when there is no
// worker (one usable processor, the thread could not start, or disabled).
bool StartOnSecondCore(SecondCoreTask task, void* argument);

// Returns once the task last started has returned; its writes are then
// visible to the caller.
void WaitForSecondCore();

// Test seam: false keeps all work on the calling thread.
extern bool UseSecondCore;

// Test seam: how many tasks the worker has run so far.
uint64_t SecondCoreTasksRun();
