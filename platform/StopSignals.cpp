/*
 * Masks SIGINT and SIGTERM, then takes them with sigtimedwait. Blocking must come first: by
 * default either signal would end the process if it arrived between two waits.
 */
#include "StopSignals.h"

#include <pthread.h>
#include <signal.h>
#include <time.h>

#include <cerrno>

namespace {

sigset_t StopSet() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  return set;
}

}  // namespace

int StopSignalsBlock() {
  sigset_t set = StopSet();
  int rc = pthread_sigmask(SIG_BLOCK, &set, nullptr);
  if (rc != 0) {
    errno = rc;
    return -1;
  }
  return 0;
}

int StopSignalsWait(uint32_t timeoutMs) {
  sigset_t set = StopSet();
  timespec timeout{static_cast<time_t>(timeoutMs / 1000),
                   static_cast<long>(timeoutMs % 1000) * 1000000L};
  int signal = sigtimedwait(&set, nullptr, &timeout);
  if (signal == SIGINT) return STOP_SIGNAL_INTERRUPT;
  if (signal == SIGTERM) return STOP_SIGNAL_TERMINATE;
  // EAGAIN is the time-out and EINTR another signal's handler; both count as no stop signal.
  if (signal < 0 && errno != EAGAIN && errno != EINTR) return -1;
  return STOP_SIGNAL_NONE;
}
