#pragma once
// The process's limit on open descriptors.
#include <cstdint>

// The soft limit now (the most descriptors open at once).
uint64_t DescriptorLimit();
// Raises the soft limit to the hard one; returns the soft limit after.
uint64_t RaiseDescriptorLimit();
