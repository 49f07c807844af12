/*
 * Sizes, allocates and frees context blocks, with g_buffersAllocated counting those not yet freed.
 * ContextAddRef and ContextRelease keep a block's reference count, and the release that ends it
 * gives back what the context holds before the block itself.
 */
#include "IoContext.h"

#include <atomic>

#include "ConnectRace.h"
#include "RelayLoop.h"
#include "RelayServer.h"
#include "ZeroedBlock.h"

std::atomic<int32_t> g_buffersAllocated{0};

uint32_t ContextDataSize(uint32_t bufSizeKB) {
  return bufSizeKB * 1024 + REWRITE_ROOM + TRACK_TAIL_SIZE;
}

uint32_t ContextBlockSize() { return static_cast<uint32_t>(sizeof(IO_CONTEXT)); }

IO_CONTEXT* ContextFromOverlapped(OVERLAPPED* overlapped) {
  // Works only for the record at the start of the header; `watchRecord` lies elsewhere in the
  // block and would give a wrong pointer.
  auto* header = reinterpret_cast<IO_CONTEXT_HEADER*>(overlapped);
  return static_cast<IO_CONTEXT*>(header);
}

void* AllocContextMemory(uint32_t bytes) {
  void* block = BlockAllocZeroed(bytes, sizeof(IO_CONTEXT));
  if (block != nullptr) g_buffersAllocated.fetch_add(1);
  return block;
}

bool FreeContextMemory(void* block) {
  if (!BlockFree(block)) return false;
  g_buffersAllocated.fetch_sub(1);
  return true;
}

void ContextAddRef(IO_CONTEXT* context) {
  std::atomic_ref(context->references).fetch_add(1, std::memory_order_relaxed);
}

void ContextRelease(IO_CONTEXT* context) {
  // fetch_sub returns the count before the drop, so 1 marks the last holder. Acquire-release order
  // lets it see the other holders' writes before it frees.
  if (std::atomic_ref(context->references).fetch_sub(1, std::memory_order_acq_rel) == 1) {
    PipeRelease(context->pipe);
    FreeConnectRace(context->race);
    context->pipe = INVALID_PIPE;
    // The last release is on the pair's loop, which owns the pool.
    if (context->data != nullptr) context->loop->buffers.Give(context->data);
    FreeContextMemory(context);
  }
}
