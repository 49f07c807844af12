#include "ZeroedBlock.h"

#include <malloc.h>

#include <cstdlib>
#include <cstring>

void* BlockAllocZeroed(size_t bytes, size_t zeroed) {
  void* block = std::malloc(bytes);
  if (block != nullptr) std::memset(block, 0, zeroed < bytes ? zeroed : bytes);
  return block;
}

bool BlockFree(void* block) {
  if (block == nullptr) return false;
  std::free(block);
  return true;
}

void BlockTrim() { malloc_trim(0); }

// Two heaps allocated new connections as fast as one per thread; one alone
// made the listener and the loops wait for each other.
void BlockShareHeaps() { mallopt(M_ARENA_MAX, 2); }
