#pragma once
// Blocking sends and receives with a time-out on a socket that no port
// serves: for one short exchange made off the loops.
#include <cstdint>

#include "Socket.h"

// Sends all `length` bytes, waiting at most `timeoutMs` for room each time
// the socket has none: 0, ETIMEDOUT, or the socket's error.
int SocketSendWait(SOCKET socket, const char* data, uint32_t length, uint32_t timeoutMs);
// Receives what has come, up to `capacity` bytes, waiting at most
// `timeoutMs` for the first of them: 0 with `*received` bytes (0 when the
// peer has ended its sending), ETIMEDOUT, or the socket's error.
int SocketRecvWait(SOCKET socket, char* out, uint32_t capacity, uint32_t timeoutMs,
                   uint32_t* received);
