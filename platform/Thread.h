#pragma once
// Detached threads (never joined; their owners count them) and sleeping.
#include <cstdint>

using ThreadEntry = void (*)(void* parameter);

// Starts `entry(parameter)` on a new detached thread: 0 or the error.
int ThreadStart(ThreadEntry entry, void* parameter);
void SleepMs(uint32_t milliseconds);
// The CPUs this process may run on (its affinity), at least 1.
int ThreadCpuCount();
