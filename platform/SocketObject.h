#pragma once
// Inside of a socket object, shared by the socket and completion-port units.
#include <atomic>
#include <cstdint>
#include <mutex>

#include "CompletionPort.h"
#include "SplicePipe.h"

// What a pending operation waits for.
enum : uint8_t { IO_DATA = 0, IO_CONNECT = 1, IO_WATCH = 2 };

struct PendingIo {
  OVERLAPPED* overlapped = nullptr;  // null: none pending
  uint8_t kind = IO_DATA;
  char* buffer = nullptr;
  uint32_t length = 0;
  uint32_t done = 0;  // bytes of a send handed to the kernel so far
  // Set: the bytes go into (receive) or come from (send) this pipe
  // instead of the buffer.
  PIPE pipe = INVALID_PIPE;
  // A pooled receive: a pipe of the port's pool (where one may be used)
  // or a buffer of its source, taken as bytes come, and where it goes.
  bool pooled = false;
  PIPE* pooledPipe = nullptr;
  char** pooledBuffer = nullptr;
  uint32_t bufferLength = 0;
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
  // In the port's epoll set, edge-triggered for every event, from the
  // first operation that had to wait until the close.
  bool registered = false;
  // The poller has seen the peer end its sending, or the connection fail:
  // an edge that does not come again, kept for a watch posted later.
  bool peerEnded = false;
  bool hungUp = false;
  // One for the owner (dropped by SocketClose), one for a port
  // association (dropped at the close).
  std::atomic<int> references{1};
};

void SocketRelease(SocketObject* socket);
