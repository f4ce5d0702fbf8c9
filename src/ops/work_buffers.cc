/*
 * Grows and shrinks the set at its end, so the valid entries stay contiguous from 0. A failed
 * allocation ends the growth and keeps the buffers already made.
 */
#include "ops/work_buffers.h"

#include "platform/locked_memory.h"

namespace {

void FreeLast(WorkBufferSet& buffers) {
  uint8_t*& buffer = buffers.Buffer[--buffers.Count];
  // The stored pointer lies 8 bytes into its allocation, so step back to the start.
  FreeLocked(buffer - BufferHeadroom, BufferHeadroom + BufferSize);
  buffer = nullptr;
}

}  // namespace

bool AllocateWorkBuffers(WorkBufferSet& buffers, int count) {
  while (buffers.Count > count) FreeLast(buffers);
  while (buffers.Count < count && buffers.Count < MaxWorkBuffers) {
    auto* memory = static_cast<uint8_t*>(AllocateLocked(BufferHeadroom + BufferSize));
    if (memory == nullptr) break;
    buffers.Buffer[buffers.Count++] = memory + BufferHeadroom;
  }
  return buffers.Count > 0;
}

void FreeWorkBuffers(WorkBufferSet& buffers) {
  while (buffers.Count > 0) FreeLast(buffers);
}
