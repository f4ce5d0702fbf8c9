/*
 * Fills the shared WorkBuffers with zeroed buffers and wipes each one before freeing it.
 */
#include <new>

#include "app/program.h"
#include "platform/secure_zero.h"

bool AllocateWorkBuffers(int count) {
  FreeWorkBuffers();
  while (WorkBuffers.Count < count && WorkBuffers.Count < MaxWorkBuffers) {
    uint8_t* buffer = new (std::nothrow) uint8_t[BufferSize]();
    // Fewer buffers than asked for still count as success; only none at all returns false.
    if (buffer == nullptr) break;
    WorkBuffers.Buffer[WorkBuffers.Count++] = buffer;
  }
  return WorkBuffers.Count > 0;
}

void FreeWorkBuffers() {
  for (int i = 0; i < WorkBuffers.Count; ++i) {
    SecureZero(WorkBuffers.Buffer[i], BufferSize);
    delete[] WorkBuffers.Buffer[i];
    WorkBuffers.Buffer[i] = nullptr;
  }
  WorkBuffers.Count = 0;
}
