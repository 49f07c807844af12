#pragma once
// Zeroed heap blocks.
#include <cstddef>

void* BlockAllocZeroed(size_t bytes);
// True when the block was freed.
bool BlockFree(void* block);
