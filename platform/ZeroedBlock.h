#pragma once
// Heap blocks for the relay's contexts.
#include <cstddef>

// A block of `bytes` whose first `zeroed` bytes are zero; the rest is left
// as it comes, so that pages nobody writes are never touched.
void* BlockAllocZeroed(size_t bytes, size_t zeroed);
// True when the block was freed.
bool BlockFree(void* block);
// Gives the pages of freed blocks back to the system.
void BlockTrim();
// Threads allocate from a few shared heaps instead of one heap each: every
// loop that ever opened a socket would keep pages of its own heap.
void BlockShareHeaps();
