#pragma once
// Inside of a socket object, shared by the socket and completion-port units.
#include <atomic>
#include <cstdint>
#include <mutex>

#include "CompletionPort.h"
#include "SplicePipe.h"

struct PendingIo {
  OVERLAPPED* overlapped = nullptr;  // null: none pending
  char* buffer = nullptr;
  uint32_t length = 0;
  uint32_t done = 0;  // bytes of a send handed to the kernel so far
  // Set: the bytes go into (receive) or come from (send) this pipe
  // instead of the buffer.
  PIPE pipe = INVALID_PIPE;
  // The poster waits for this operation by polling the socket itself; the
  // port's poller leaves it alone until the poster gives up.
  bool selfPolled = false;
};

struct SocketObject {
  std::mutex lock;
  int fd = -1;
  bool closed = false;
  // Threads using the descriptor outside the lock (a blocked accept, a
  // poll): while any does, a close only shuts the socket down and the
  // descriptor is closed by the last of them, so its number cannot be
  // reused under them.
  int holds = 0;
  bool closeDeferred = false;
  CompletionPortObject* port = nullptr;
  uintptr_t key = 0;
  PendingIo receive;
  PendingIo send;
  // The events the poller is armed for; cleared when it reports one (the
  // registration is one-shot), so that arming again for the same costs
  // no system call.
  uint32_t armed = 0;
  // In the poller's epoll set (from the first arming until the close).
  bool registered = false;
  // One for the owner (dropped by SocketClose), one for a port
  // registration (dropped by the port once no readiness report for the
  // socket can still be in hand).
  std::atomic<int> references{1};
};

void SocketRelease(SocketObject* socket);
