#pragma once
// The signals zarnel-relay answers, taken by a thread that waits for them
// instead of by a handler: SIGINT and SIGTERM ask it to stop, SIGUSR1 to
// show its open pairs. The runner blocks them in its main thread before the
// engine starts any thread, so every thread inherits the mask and only the
// main thread's wait receives them; what it does then runs outside any
// signal handler.
#include <cstdint>

enum : int {
  RUNNER_SIGNAL_NONE = 0,
  RUNNER_SIGNAL_INTERRUPT = 1,  // SIGINT
  RUNNER_SIGNAL_TERMINATE = 2,  // SIGTERM
  RUNNER_SIGNAL_SHOW_PAIRS = 3,  // SIGUSR1
};

// Blocks the runner's signals in the calling thread: 0, or -1 with errno.
int RunnerSignalsBlock();
// Waits up to `timeoutMs` for a signal blocked by RunnerSignalsBlock and
// takes it: one of the RUNNER_SIGNAL_ values, RUNNER_SIGNAL_NONE when none
// came (or another signal cut the wait short); -1 with errno when the wait
// failed.
int RunnerSignalsWait(uint32_t timeoutMs);
