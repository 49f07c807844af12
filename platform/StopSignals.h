#pragma once
// The signals that ask a program to stop (SIGINT, SIGTERM), taken by a
// thread that waits for them instead of by a handler. zarnel-relay blocks
// them in its main thread before the engine starts any thread, so every
// thread inherits the mask and only the main thread's wait receives them.
#include <cstdint>

enum : int { STOP_SIGNAL_NONE = 0, STOP_SIGNAL_INTERRUPT = 1, STOP_SIGNAL_TERMINATE = 2 };

// Blocks the stop signals in the calling thread: 0, or -1 with errno.
int StopSignalsBlock();
// Waits up to `timeoutMs` for a stop signal blocked by StopSignalsBlock
// and takes it: STOP_SIGNAL_INTERRUPT or STOP_SIGNAL_TERMINATE, or
// STOP_SIGNAL_NONE when none came (or another signal cut the wait short);
// -1 with errno when the wait failed.
int StopSignalsWait(uint32_t timeoutMs);
