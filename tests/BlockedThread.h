#pragma once
// Whether a thread of this process sits in a blocking system call, as the
// kernel reports it in /proc/self/task/ID/syscall. A test that must act
// only once another thread waits (a close that has to wake an accept) waits
// for this instead of sleeping and hoping the thread got there.
namespace test {

// The kernel's id of the calling thread.
int CurrentThreadId();
// Until thread `threadId` is blocked in accept, or in poll; false after
// `timeoutMs`.
bool WaitUntilBlockedInAccept(int threadId, int timeoutMs = 10000);
bool WaitUntilBlockedInPoll(int threadId, int timeoutMs = 10000);

}  // namespace test
