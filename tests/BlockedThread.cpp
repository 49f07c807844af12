#include "BlockedThread.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <fstream>
#include <initializer_list>
#include <string>

#include "WaitUntil.h"

namespace test {

namespace {

// The number of the call the thread is blocked in; -1 while it runs (the
// file then says "running") or when it cannot be read.
long BlockedCall(int threadId) {
  std::ifstream file("/proc/self/task/" + std::to_string(threadId) + "/syscall");
  long call = -1;
  if (!(file >> call)) return -1;
  return call;
}

bool WaitUntilBlockedIn(int threadId, std::initializer_list<long> calls, int timeoutMs) {
  return WaitUntil(
      [&] {
        long call = BlockedCall(threadId);
        for (long c : calls) {
          if (call == c) return true;
        }
        return false;
      },
      timeoutMs);
}

}  // namespace

int CurrentThreadId() { return static_cast<int>(::gettid()); }

bool WaitUntilBlockedInAccept(int threadId, int timeoutMs) {
#ifdef SYS_accept
  return WaitUntilBlockedIn(threadId, {SYS_accept4, SYS_accept}, timeoutMs);
#else
  return WaitUntilBlockedIn(threadId, {SYS_accept4}, timeoutMs);
#endif
}

bool WaitUntilBlockedInPoll(int threadId, int timeoutMs) {
#ifdef SYS_poll
  return WaitUntilBlockedIn(threadId, {SYS_poll, SYS_ppoll}, timeoutMs);
#else
  return WaitUntilBlockedIn(threadId, {SYS_ppoll}, timeoutMs);
#endif
}

}  // namespace test
