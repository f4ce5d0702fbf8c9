/*
 * Grows and shrinks the set only at its end, so the valid entries stay contiguous and each
 * buffer's hidden room can be worked out again from its index when it is freed.
 */
#include "ops/work_buffers.h"

#include "platform/locked_memory.h"

namespace {

void FreeLast(WorkBufferSet& buffers) {
  // Count drops first, so it then indexes the last buffer.
  uint8_t*& buffer = buffers.Buffer[--buffers.Count];
  const std::size_t room = RoomBefore(buffers.Count);
  FreeLocked(buffer - room, room + BufferSize);
  buffer = nullptr;
}

}  // namespace

bool AllocateWorkBuffers(WorkBufferSet& buffers, int count) {
  while (buffers.Count > count) FreeLast(buffers);
  while (buffers.Count < count && buffers.Count < MaxWorkBuffers) {
    const std::size_t room = RoomBefore(buffers.Count);
    auto* memory = static_cast<uint8_t*>(AllocateLocked(room + BufferSize));
    if (memory == nullptr) break;
    buffers.Buffer[buffers.Count++] = memory + room;
  }
  return buffers.Count > 0;
}

void FreeWorkBuffers(WorkBufferSet& buffers) {
  while (buffers.Count > 0) FreeLast(buffers);
}
