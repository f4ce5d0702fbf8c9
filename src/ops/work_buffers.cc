#include "ops/work_buffers.h"

#include "platform/locked_memory.h"

bool AllocateWorkBuffers(WorkBufferSet& buffers, int count) {
  FreeWorkBuffers(buffers);
  while (buffers.Count < count && buffers.Count < MaxWorkBuffers) {
    auto* buffer = static_cast<uint8_t*>(AllocateLocked(BufferSize));
    if (buffer == nullptr) break;
    buffers.Buffer[buffers.Count++] = buffer;
  }
  return buffers.Count > 0;
}

void FreeWorkBuffers(WorkBufferSet& buffers) {
  for (int i = 0; i < buffers.Count; ++i) {
    FreeLocked(buffers.Buffer[i], BufferSize);
    buffers.Buffer[i] = nullptr;
  }
  buffers.Count = 0;
}
