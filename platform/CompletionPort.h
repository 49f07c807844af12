#pragma once
// The completion port of one loop: sockets are tied to it with a key,
// sends, receives, connects and watches are posted on them, and the loop's
// thread takes one completion packet at a time. Every posted operation
// delivers exactly one packet: success with its byte count, or failure with
// its record.
//
// The port has no thread of its own: PortGet, called by the loop's thread,
// polls the port's sockets itself when nothing is queued, and hands out
// what their readiness completed, many per wake-up. Operations on the
// port's sockets are posted and closed on that thread only; other threads
// only PortPost, which wakes it.
//
// A send completes once all of its bytes are handed to the kernel; a
// receive completes with 1..n bytes, 0 at the peer's close, or an error.
// Whatever the kernel can do at once is done inside the post, and its
// completion is queued like any other: a post never waits.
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
};

using COMPLETION_PORT = struct CompletionPortObject*;
inline constexpr COMPLETION_PORT INVALID_PORT = nullptr;

COMPLETION_PORT PortCreate();
// Closes the port. Sockets tied to it must be closed before; packets still
// queued are discarded.
void PortClose(COMPLETION_PORT port);
int PortAssociate(COMPLETION_PORT port, SOCKET socket, uintptr_t key);
// Gives an associated socket's completions from now on another key; the
// operations already completed keep the one they had.
int PortRekey(SOCKET socket, uintptr_t key);
// Queues a packet as if an operation had completed (any thread).
int PortPost(COMPLETION_PORT port, uint32_t bytes, uintptr_t key, OVERLAPPED* overlapped);

enum : int { PORT_OK = 0, PORT_OPERATION_FAILED = 1, PORT_FAILED = 2 };
// Takes the next packet, polling the port's sockets for at most `timeoutMs`
// (WAIT_INFINITE) while none is queued. The thread that calls it is the
// port's own from then on.
// PORT_OK: success with bytes, key and record (record null for a posted
// packet without one). PORT_OPERATION_FAILED: the operation of *overlapped
// failed; errno holds its error. PORT_FAILED: nothing was taken (time-out or
// a closed port); *overlapped is null.
int PortGet(COMPLETION_PORT port, uint32_t* bytes, uintptr_t* key,
            OVERLAPPED** overlapped, uint32_t timeoutMs);

// True when PortGet has a packet to hand out without waiting (the port's
// own thread).
bool PortHasPackets(COMPLETION_PORT port);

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
// Where the port's pooled receives take a buffer once bytes come, and give
// back one they did not fill (called on the port's own thread).
struct BUFFER_SOURCE {
  char* (*take)(void* owner);  // null when none can be had
  void (*give)(void* owner, char* buffer);
  void* owner;
};
void PortSetBufferSource(COMPLETION_PORT port, BUFFER_SOURCE source);
// A receive that holds neither a pipe nor a buffer while it waits. When
// bytes come it takes a pipe of the port's pool (only when `pipe` is
// given) or else a buffer from the port's source, up to `length` bytes
// into a pipe or `bufferLength` into a buffer; on success *pipe or
// *buffer holds them (the caller gives a pipe back with PortReturnPipe
// once it is empty again, a buffer to its source). Both must be empty at
// the post and stay untouched until the packet is taken.
int SocketPostRecvPooled(SOCKET socket, PIPE* pipe, char** buffer, uint32_t length,
                         uint32_t bufferLength, OVERLAPPED* overlapped);
// An empty pipe back to the port's pool (the port's own thread).
void PortReturnPipe(COMPLETION_PORT port, PIPE pipe);
// A non-blocking connect: completes with success once connected, or fails
// with the connect's error. Takes the socket's sending direction.
int SocketPostConnect(SOCKET socket, const Endpoint& to, OVERLAPPED* overlapped);
// Completes when the peer has ended its sending (success, 0 bytes) or the
// connection has failed (its error), whatever is still unread; takes the
// socket's receiving direction, and reads nothing.
int SocketPostWatch(SOCKET socket, OVERLAPPED* overlapped);
// Withdraws a pending receive or watch without a packet (the port's own
// thread); false when it has completed or was never posted. A receive
// that is pending has moved no byte yet.
bool SocketCancelReceive(SOCKET socket, OVERLAPPED* overlapped);
