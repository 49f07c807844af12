/*
 * Blocks three signals, then collects them one at a time with sigtimedwait. Both steps build the
 * same set, so each signal waited for is one the first step has blocked.
 */
#include "RunnerSignals.h"

#include <pthread.h>
#include <signal.h>
#include <time.h>

#include <cerrno>

namespace {

sigset_t RunnerSet() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGUSR1);
  return set;
}

}  // namespace

int RunnerSignalsBlock() {
  sigset_t set = RunnerSet();
  int rc = pthread_sigmask(SIG_BLOCK, &set, nullptr);
  if (rc != 0) {
    // pthread_sigmask returns its error instead of setting errno.
    errno = rc;
    return -1;
  }
  return 0;
}

int RunnerSignalsWait(uint32_t timeoutMs) {
  sigset_t set = RunnerSet();
  // 2500 ms becomes 2 s and 500000000 ns; 0 only polls.
  timespec timeout{static_cast<time_t>(timeoutMs / 1000),
                   static_cast<long>(timeoutMs % 1000) * 1000000L};
  int signal = sigtimedwait(&set, nullptr, &timeout);
  if (signal == SIGINT) return RUNNER_SIGNAL_INTERRUPT;
  if (signal == SIGTERM) return RUNNER_SIGNAL_TERMINATE;
  if (signal == SIGUSR1) return RUNNER_SIGNAL_SHOW_PAIRS;
  if (signal < 0 && errno != EAGAIN && errno != EINTR) return -1;
  return RUNNER_SIGNAL_NONE;
}
