#pragma once
// TCP sockets over IPv4. A SOCKET names one of our socket objects (not a
// raw descriptor): the object outlives its close until every operation
// posted on it has delivered its completion, so a descriptor number that
// the kernel hands to a new connection is never mistaken for the old one.
//
// Failing calls return -1 (or INVALID_SOCKET) and leave the error in errno
// (LastErrorCode()).
#include <cstdint>

#include "Endpoint.h"
#include "Event.h"

using SOCKET = struct SocketObject*;
inline constexpr SOCKET INVALID_SOCKET = nullptr;

enum : uint32_t { INADDR_NONE_VALUE = 0xFFFFFFFFu };

// A non-blocking TCP socket of `family` (ENDPOINT_*) for overlapped
// operations and connects.
SOCKET SocketCreate(uint16_t family = ENDPOINT_IPV4);
// A blocking TCP socket for a listener (accept blocks on it). An IPv6 one
// takes IPv4 clients too when bound to "::"; they are accepted as IPv4.
SOCKET SocketCreateListener(uint16_t family = ENDPOINT_IPV4);
int SocketBind(SOCKET socket, const Endpoint& local);
int SocketListen(SOCKET socket, int backlog);
// Blocks until a client connects; fails once the socket has been closed.
SOCKET SocketAccept(SOCKET socket, Endpoint* client = nullptr);
// Closes the socket: a blocked accept fails, and every operation still
// pending on it completes through its port with an error, exactly once.
// Later calls on the handle fail with EBADF as long as it is held.
void SocketClose(SOCKET socket);
// A thread that uses a socket which another thread may close holds it: the
// object (not the connection) stays until the hold is released.
void SocketHold(SOCKET socket);
void SocketUnhold(SOCKET socket);
uint16_t SocketLocalPort(SOCKET socket);

// Non-blocking connect: 0 when connected at once, EINPROGRESS while it
// goes on, or the error.
int SocketConnectStart(SOCKET socket, const Endpoint& to);
// Waits for a started connect to finish, or for `stop` (may be null).
// 0 when the connect finished (its result: SocketConnectResult), otherwise
// ETIMEDOUT (time-out, stop, or a failed wait).
int SocketWaitConnect(SOCKET socket, EVENT stop, uint32_t timeoutMs);
// The connect's own result: 0 or the socket error.
int SocketConnectResult(SOCKET socket);
// True when the peer has ended its sending and nothing of it is left
// unread (a read would return the end of the stream now).
bool SocketAtEnd(SOCKET socket);
// Milliseconds since the kernel last put new data of this socket on the
// wire, or -1 when it cannot tell. What a send handed over may wait in
// the socket's buffer long after the send completed: a peer that reads
// slowly takes it bit by bit.
int64_t SocketSentAgoMs(SOCKET socket);
// Ends the sending direction: the peer reads its end once the bytes sent
// before have reached it; receiving goes on.
int SocketShutdownSend(SOCKET socket);
