/*
 * Keeps returned buffers in a list and hands the latest one out first, going to malloc only when
 * the list is empty; Source wraps the pool as two plain functions and an owner pointer.
 */
#include "BufferPool.h"

#include <cstdlib>

#include "MessageTrack.h"

namespace {

// Empty buffers kept for the next receives; more go back to the heap.
constexpr size_t IDLE_BUFFERS_KEPT = 64;

char* TakeFrom(void* owner) { return static_cast<CBufferPool*>(owner)->Take(); }
void GiveTo(void* owner, char* data) { static_cast<CBufferPool*>(owner)->Give(data); }

}  // namespace

CBufferPool::~CBufferPool() {
  // The list holds data pointers, so each free steps back over the tail to the address malloc
  // gave.
  for (char* data : m_idle) std::free(data - TRACK_TAIL_SIZE);
}

char* CBufferPool::Take() {
  if (!m_idle.empty()) {
    char* data = m_idle.back();
    m_idle.pop_back();
    return data;
  }
  auto* block = static_cast<char*>(std::malloc(TRACK_TAIL_SIZE + m_dataBytes));
  return block != nullptr ? block + TRACK_TAIL_SIZE : nullptr;
}

void CBufferPool::Give(char* data) {
  if (data == nullptr) return;
  if (m_idle.size() < IDLE_BUFFERS_KEPT) {
    m_idle.push_back(data);
  } else {
    std::free(data - TRACK_TAIL_SIZE);
  }
}

BUFFER_SOURCE CBufferPool::Source() { return {TakeFrom, GiveTo, this}; }
