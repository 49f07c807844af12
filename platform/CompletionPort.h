#pragma once
// The completion port: sockets are tied to a port with a key, overlapped
// sends and receives are posted on them, and worker threads take one
// completion packet at a time. Every posted operation delivers exactly one
// packet: success with its byte count, or failure with its record.
//
// A send completes once all of its bytes are handed to the kernel; a
// receive completes with 1..n bytes, 0 at the peer's close, or an error.
// Whatever the kernel can do at once is done inside the post, and its
// completion is queued like any other.
#include <cstdint>

#include "Socket.h"
#include "SplicePipe.h"

#include "Event.h"

// Per-operation record. Clear it (zero it) before each post; it must not be
// posted again before its packet has been taken from the port.
struct OVERLAPPED {
  OVERLAPPED* nextPacket;
  uint32_t packetBytes;
  int packetError;
  uintptr_t packetKey;
  int32_t awaitState;  // OVERLAPPED_QUEUED, _AWAITED or _DELIVERED
};

// A thread that posts an operation and then waits for it can take its
// completion itself instead of a second thread taking it from the queue:
//
//   OverlappedAwait(record)             before the post
//   SocketAwait(socket, record, ...)    the wait
//   OverlappedTakeAwaited(record, ...)  after the wait, whatever ended it
//
// A completion that comes after the claim was given up goes to the queue.
enum : int32_t { OVERLAPPED_QUEUED = 0, OVERLAPPED_AWAITED = 1, OVERLAPPED_DELIVERED = 2 };
void OverlappedAwait(OVERLAPPED* overlapped);
bool OverlappedIsDelivered(OVERLAPPED* overlapped);
// Ends the claim. True when the completion was delivered to the claimer:
// *bytes and *error (0 for success) hold its result.
bool OverlappedTakeAwaited(OVERLAPPED* overlapped, uint32_t* bytes, int* error);

using COMPLETION_PORT = struct CompletionPortObject*;
inline constexpr COMPLETION_PORT INVALID_PORT = nullptr;

COMPLETION_PORT PortCreate();
// Closes the port. Sockets tied to it must be closed before; packets still
// queued are discarded.
void PortClose(COMPLETION_PORT port);
int PortAssociate(COMPLETION_PORT port, SOCKET socket, uintptr_t key);
// Queues a packet as if an operation had completed.
int PortPost(COMPLETION_PORT port, uint32_t bytes, uintptr_t key, OVERLAPPED* overlapped);

enum : int { PORT_OK = 0, PORT_OPERATION_FAILED = 1, PORT_FAILED = 2 };
// Takes the next packet, waiting at most `timeoutMs` (WAIT_INFINITE).
// PORT_OK: success with bytes, key and record (record null for a posted
// packet without one). PORT_OPERATION_FAILED: the operation of *overlapped
// failed; errno holds its error. PORT_FAILED: nothing was taken (time-out or
// a closed port); *overlapped is null.
int PortGet(COMPLETION_PORT port, uint32_t* bytes, uintptr_t* key,
            OVERLAPPED** overlapped, uint32_t timeoutMs);

// Post an operation on a socket tied to a port. 0: a completion will be
// queued. -1: the post failed at once (errno); nothing will be queued.
int SocketPostSend(SOCKET socket, const char* buffer, uint32_t length, OVERLAPPED* overlapped);
int SocketPostRecv(SOCKET socket, char* buffer, uint32_t length, OVERLAPPED* overlapped);
// The same with the bytes moved into, or out of, a splice pipe instead of a
// buffer: the receive takes up to `length` bytes (and at most what the pipe
// holds) into the empty pipe; the send moves `length` bytes, all that the
// pipe holds, out to the socket. The pipe must stay open until the
// operation's packet has been taken.
int SocketPostRecvToPipe(SOCKET socket, PIPE pipe, uint32_t length, OVERLAPPED* overlapped);
int SocketPostSendFromPipe(SOCKET socket, PIPE pipe, uint32_t length, OVERLAPPED* overlapped);

// For an operation posted after OverlappedAwait: waits for it by polling
// its socket in the calling thread, performing it when the socket is
// ready, until it is delivered (WAIT_RESULT_FIRST), `stop` is set
// (WAIT_RESULT_SECOND) or the time runs out (WAIT_RESULT_TIMEOUT). When
// the wait ends undelivered the operation is left to the port's poller.
// A time-out of 0 leaves it to the poller at once unless the post itself
// delivered it.
int SocketAwait(SOCKET socket, OVERLAPPED* overlapped, EVENT stop, uint32_t timeoutMs);
// The same for two claimed operations (on one socket or two): it ends as
// soon as either is delivered (WAIT_RESULT_FIRST), and the claim on one
// not delivered stays the caller's, to wait for again or to give up with
// SocketGiveUp. At Stop or the time-out it gives both up.
int SocketAwaitEither(SOCKET first, OVERLAPPED* firstOp, SOCKET second, OVERLAPPED* secondOp,
                      EVENT stop, uint32_t timeoutMs);
// Gives up a claim kept past a wait: the operation, if still pending, is
// left to the poller. As after any wait, OverlappedTakeAwaited then ends
// the claim and says whether it was delivered in the meantime.
void SocketGiveUp(SOCKET socket, OVERLAPPED* overlapped);
// Claims an operation already posted on the socket and left to the
// poller, as OverlappedAwait would have before its post, so that a
// thread can wait for it. False when it is no longer pending or another
// thread has a claim on it.
bool SocketClaimPending(SOCKET socket, OVERLAPPED* overlapped);
