#include "ops/work_buffers.h"

#include <new>

#include "platform/secure_zero.h"

bool AllocateWorkBuffers(WorkBufferSet& buffers, int count) {
  FreeWorkBuffers(buffers);
  while (buffers.Count < count && buffers.Count < MaxWorkBuffers) {
    uint8_t* buffer = new (std::nothrow) uint8_t[BufferSize]();
    if (buffer == nullptr) break;
    buffers.Buffer[buffers.Count++] = buffer;
  }
  return buffers.Count > 0;
}

void FreeWorkBuffers(WorkBufferSet& buffers) {
  for (int i = 0; i < buffers.Count; ++i) {
    SecureZero(buffers.Buffer[i], BufferSize);
    delete[] buffers.Buffer[i];
    buffers.Buffer[i] = nullptr;
  }
  buffers.Count = 0;
}
