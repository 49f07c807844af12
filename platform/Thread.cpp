/*
 * Starts detached threads, sleeps and counts usable CPUs. A heap record carries the entry and its
 * parameter to the new thread, because ThreadStart may return before that thread has read them.
 */
#include "Thread.h"

#include <pthread.h>
#include <sched.h>
#include <time.h>

#include <cerrno>

namespace {

struct ThreadStartRecord {
  ThreadEntry entry;
  void* parameter;
};

void* ThreadMain(void* argument) {
  ThreadStartRecord record = *static_cast<ThreadStartRecord*>(argument);
  delete static_cast<ThreadStartRecord*>(argument);
  record.entry(record.parameter);
  return nullptr;
}

}  // namespace

int ThreadStart(ThreadEntry entry, void* parameter) {
  // Belongs to ThreadMain once pthread_create succeeds; freed here when it fails.
  auto* record = new ThreadStartRecord{entry, parameter};
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
  pthread_t thread;
  int rc = pthread_create(&thread, &attributes, ThreadMain, record);
  pthread_attr_destroy(&attributes);
  if (rc != 0) {
    delete record;
    errno = rc;
  }
  return rc;
}

void SleepMs(uint32_t milliseconds) {
  timespec delay{static_cast<time_t>(milliseconds / 1000),
                 static_cast<long>(milliseconds % 1000) * 1000000L};
  // nanosleep writes the time left into delay, so an interrupted sleep resumes instead of starting
  // over.
  while (nanosleep(&delay, &delay) != 0 && errno == EINTR) {
  }
}

int ThreadCpuCount() {
  cpu_set_t set;
  CPU_ZERO(&set);
  // Counts the CPUs the affinity mask allows, not all that are installed.
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  int count = CPU_COUNT(&set);
  return count > 0 ? count : 1;
}
