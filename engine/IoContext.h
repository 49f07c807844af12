#pragma once
// One I/O context per socket of a pair: a zeroed heap block holding the
// operation record, the buffer descriptor, the socket, the state, the
// tracking record and the pair links. Its data buffer comes from its
// loop's pool (BufferPool.h) only while bytes are in it, with the side's
// tail directly before it, so that both form one run of bytes for the
// trackers; while the side holds none, the tail waits in `tail`.
//
// Who may touch what: a pair lives on one loop (`loop`) from its accept
// to its close. Its handlers, its deadline and its close run on that
// loop's thread and nowhere else, so nothing of a pair needs a lock; any
// other thread that wants something of a pair posts a task to its loop.
// Builds with assertions check this at each handler's entry
// (AssertOnLoop), and the one-operation rule (NoteOperationPosted): one
// operation in flight per pair, or per context once the pair is full
// duplex. A watch on the side that is not in turn is not an operation.
//
// Read by other threads, and therefore atomic or guarded:
//   the slot table, pairClosed and the records of ended pairs
//                  under m_pairLock (SnapshotPairs, CloseOnePair)
//   the live view's fields below (phase, byte counts, lastActive)
//                  written by the loop, read relaxed
#include <atomic>
#include <cassert>
#include <chrono>
#include <cstdint>

#include "CompletionPort.h"
#include "MessageTrack.h"
#include "PairRecords.h"
#include "ProxyMessages.h"
#include "Socket.h"
#include "SplicePipe.h"

struct WSABUF {
  uint32_t len;
  char* buf;
};

struct IO_CONTEXT_HEADER {
  OVERLAPPED overlapped;  // a completion names the context by this record
  WSABUF wsaBuf;
  SOCKET socket;
  int32_t state;
};

struct IO_CONTEXT : IO_CONTEXT_HEADER, MESSAGE_TRACK {
  IO_CONTEXT* clientSide;
  IO_CONTEXT* remoteSide;
  uint32_t slotIndex;
  // Who still needs the block: the open pair and every packet that can
  // still be taken from the port. The last one frees it.
  int32_t references;
  int32_t pairClosed;  // under m_pairLock
  // The loop's pipe that holds this side's bytes from a receive until the
  // send that empties it; `spliced` says the last receive went into it,
  // not into data.
  PIPE pipe;
  int32_t spliced;
  // Operations posted on this context whose completion is not yet taken;
  // kept by builds with assertions only.
  int32_t inFlight;
  int32_t duplex;
  int32_t legsOpen;
  // The loop the pair lives on.
  struct RELAY_LOOP* loop;
  // Client side: the pair's one deadline (ActivityNow), 0 for none; where
  // it sits in its loop's heap (1-based, 0 when not there) and the time it
  // is filed under there, which may be earlier than `deadline`.
  int64_t deadline;
  int64_t deadlineFiled;
  uint32_t deadlineIndex;
  // A watch for this side's end while the pair waits for the other side:
  // its record, whether the pair still waits for it, whether the record
  // is out (posted, its packet not yet taken), and whether an end was
  // seen that no further watch need look for.
  OVERLAPPED watchRecord;
  int32_t watching;
  int32_t watchOut;
  int32_t endNoticed;
  // Remote side: the outbound connection is for a pair started at accept
  // (mail, TCP) rather than by the client's first data (HTTP); which
  // name it waits for, if any (RESOLVE_*).
  int32_t outboundMail;
  int32_t resolving;
  // Remote side: the connects to a name's several addresses, while any is
  // out (ConnectRace.h); with SOCKS4, the destination's IPv4 address once
  // it is known (destinationKnown), 0 for a name the proxy resolves
  // (SOCKS4a).
  struct CONNECT_RACE* race;
  uint32_t socks4Address;
  int32_t destinationKnown;
  // Client side: the address the outbound connection went to, or was last
  // tried at.
  Endpoint remoteEnd;
  // When the leg last moved a byte (ActivityNow), for the idle time-out.
  int64_t lastActive;
  // Client side: when the request in progress began (ActivityNow).
  int64_t messageBegan;
  // Bytes of a proxy's reply gathered so far, while it is not yet whole.
  uint32_t answerLength;
  // Bytes the data area takes in one receive (its buffer size).
  uint32_t capacity;
  // Client side, for the live view: the pair's number, its client, when it
  // opened; its bytes each way and its phase, written by the pair's loop
  // and read by SnapshotPairs (atomic_ref, relaxed); and how it ended,
  // endCause = reason << 32 | error, set once (the first wins), with
  // endDetail written with it, before the pair closes.
  uint64_t pairId;
  Endpoint client;
  int64_t openedAt;
  uint64_t bytesFromClient;
  uint64_t bytesToClient;
  int32_t phase;
  int64_t endCause;
  char endDetail[PAIR_DETAIL_SIZE];
  char tail[TRACK_TAIL_SIZE];
  char* data;  // null while the side holds no buffer
};

// What a request to an HTTP proxy may grow by: the longest request-line
// prefix, "GET http://" + 255 (with the brackets of an IPv6 literal, 257)
// + ":" + 5 digits, minus the 4 bytes "GET " it replaces, and the longest
// Proxy-Authorization line.
enum : uint32_t { REWRITE_ROOM = 11 + 257 + 1 + 5 - 4 + PROXY_AUTHORIZATION_MAX };

// Bytes of one context block.
uint32_t ContextBlockSize();
// Data area of a context's buffer: the buffer, room for a rewritten
// request line, and 16 bytes (the NUL behind the data among them).
uint32_t ContextDataSize(uint32_t bufSizeKB);

IO_CONTEXT* ContextFromOverlapped(OVERLAPPED* overlapped);

// Writes the NUL behind a receive's data and records its length.
inline void TerminateReceive(IO_CONTEXT* context, uint32_t bytes) {
  context->data[bytes] = '\0';
  context->wsaBuf.len = bytes;
}

// The other side of the context's pair (null once the pair is closed).
inline IO_CONTEXT* PeerOf(const IO_CONTEXT* context) {
  return context == context->clientSide ? context->remoteSide : context->clientSide;
}

// The context's socket; taking it leaves INVALID_SOCKET, so that it is
// closed exactly once.
inline SOCKET LoadSocket(const IO_CONTEXT* context) { return context->socket; }
inline SOCKET TakeSocket(IO_CONTEXT* context) {
  SOCKET socket = context->socket;
  context->socket = INVALID_SOCKET;
  return socket;
}

void* AllocContextMemory(uint32_t bytes);
bool FreeContextMemory(void* block);

// The loop whose thread is running now (null on any other thread).
extern thread_local struct RELAY_LOOP* t_currentLoop;
inline void AssertOnLoop([[maybe_unused]] const IO_CONTEXT* context) {
  assert(context->loop == t_currentLoop && "a pair is handled on its own loop only");
}

// A post (or the start packet) and the taking of its completion, for the
// one-operation rule above; nothing without assertions.
inline void NoteOperationPosted([[maybe_unused]] IO_CONTEXT* context) {
#ifndef NDEBUG
  auto inFlight = [](IO_CONTEXT* side) {
    return side == nullptr ? 0 : std::atomic_ref(side->inFlight).load(std::memory_order_relaxed);
  };
  if (context->duplex != 0) {
    assert(inFlight(context) == 0 && "a leg has one operation in flight");
  } else {
    assert(inFlight(context->clientSide) + inFlight(context->remoteSide) + inFlight(context) ==
               0 &&
           "a pair has one operation in flight");
  }
  std::atomic_ref(context->inFlight).fetch_add(1, std::memory_order_relaxed);
#endif
}
inline void NoteOperationTaken([[maybe_unused]] IO_CONTEXT* context) {
#ifndef NDEBUG
  assert(std::atomic_ref(context->inFlight).fetch_sub(1, std::memory_order_relaxed) == 1 &&
         "a completion is taken once");
#endif
}

// Milliseconds on a clock that only moves forward.
inline int64_t ActivityNow() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}
inline void NoteActivity(IO_CONTEXT* context) {
  std::atomic_ref(context->lastActive).store(ActivityNow(), std::memory_order_relaxed);
}

// The pair's phase (PAIR_PHASE_*), for the live view.
inline void NotePhase(IO_CONTEXT* context, int32_t phase) {
  IO_CONTEXT* client = context->clientSide;
  if (client != nullptr) std::atomic_ref(client->phase).store(phase, std::memory_order_relaxed);
}
// Why the pair ends, unless a cause was set before; true when this one is.
inline bool NoteEnd(IO_CONTEXT* context, int32_t reason, int32_t error = 0) {
  IO_CONTEXT* client = context->clientSide;
  if (client == nullptr) return false;
  int64_t none = 0;
  int64_t cause = (int64_t{reason} << 32) | static_cast<uint32_t>(error);
  return std::atomic_ref(client->endCause).compare_exchange_strong(none, cause, std::memory_order_relaxed);
}
// Adds to one of the pair's counts; its one writer is the pair's loop.
inline void AddPairBytes(uint64_t& count, uint32_t bytes) {
  std::atomic_ref(count).store(std::atomic_ref(count).load(std::memory_order_relaxed) + bytes,
                               std::memory_order_relaxed);
}

void ContextAddRef(IO_CONTEXT* context);
// Drops one reference; the last frees the block (counted in g_buffersAllocated).
void ContextRelease(IO_CONTEXT* context);
