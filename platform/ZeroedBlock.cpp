#include "ZeroedBlock.h"

#include <cstdlib>

void* BlockAllocZeroed(size_t bytes) { return std::calloc(1, bytes); }

bool BlockFree(void* block) {
  if (block == nullptr) return false;
  std::free(block);
  return true;
}
