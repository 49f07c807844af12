#pragma once
// Calls from the socket unit into the completion-port unit. Both are made
// with the socket's lock held.
#include "SocketObject.h"

// Takes the socket out of the port; the closing descriptor leaves the
// port's epoll set with it.
void PortForget(CompletionPortObject* port, SocketObject* socket);
// Queues the failed completion of a pending operation and clears it.
void PortFailPending(CompletionPortObject* port, uintptr_t key, PendingIo& io, int error);
