#pragma once
// One I/O context per socket of a pair: a single zeroed heap block holding
// the operation record, the buffer descriptor, the socket, the state, the
// tracking record, the pair links and, at its end, the data area.
//
//   | header | tracking | links | tail (16) | data: buffer + rewrite room + 16 |
//
// The tail lies directly before the data so that both form one run of
// bytes for the trackers.
//
// Who may touch what. A pair has at most one operation in flight: a posted
// send or receive on one of its sockets, or the start packet. The thread
// that takes that operation's completion (the poster itself, or a worker
// from the port) owns both contexts of the pair until it posts the next
// operation, and alone reads and writes their state, wsaBuf, data, tail,
// tracking record, pipe and spliced; that is why none of them needs a lock.
// From a post until its completion is taken, the platform owns
// `overlapped` and the buffer or pipe, and nobody touches the rest.
//
// A full-duplex pair (`duplex` set on both contexts before either leg is
// posted, never cleared) has one operation in flight per context instead:
// each context is a leg, and the thread that takes its completion owns that
// context alone. The legs share only what is listed below, the `held`
// sockets (which keep both socket objects valid until the pair is closed),
// and legsOpen on the client side, counted down atomically: the leg that
// ends last closes the pair, so links and blocks outlive every leg. One
// thread at a time (legWaiter) may wait for both legs' operations; the one
// of the other leg it claims from the poller, and if that completes in its
// wait, it takes that completion and with it that context. When one of the
// two completes, it keeps its claim on the other (and stays the waiter)
// while it handles the first, until it waits again or takes nothing but
// its own completions any more (ReleaseKeptLeg).
//
// Shared with other threads, and therefore guarded:
//   socket         read with LoadSocket; taken for its close only under
//                  m_pairLock (TakeSocket), by ClosePair or by a poster
//                  whose wait timed out, so it is closed exactly once
//   pairClosed, the links as ClosePair cuts them, the slot table
//                  under m_pairLock
//   references     atomic; the last release frees the block
//   lastActive     atomic; written by its leg, read by the idle watch
// ClosePair runs on the owner (for a full-duplex pair: the last leg), or in
// the shutdown once the pool is gone. The idle watch and a leg that fails
// only take and close sockets, under m_pairLock, which ends the operations
// in flight.
// Builds with assertions check the one-operation rule (NoteOperationPosted).
#include <atomic>
#include <cassert>
#include <chrono>
#include <cstdint>

#include "CompletionPort.h"
#include "MessageTrack.h"
#include "PairRecords.h"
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
  // Who still needs the block: the open pair, every packet that can still
  // be taken from the port, every thread inside an operation on it. The
  // last one frees it.
  int32_t references;
  int32_t pairClosed;  // under m_pairLock
  // The pair's splice pipe, made at its first long body and held by both
  // sides; `spliced` says the last receive went into it, not into data.
  PIPE pipe;
  int32_t spliced;
  // Operations posted on this context whose completion is not yet taken;
  // kept by builds with assertions only.
  int32_t inFlight;
  int32_t duplex;
  int32_t legsOpen;
  int32_t legWaiter;  // client side, atomic: a thread waits for the legs
  SOCKET held;
  // When the leg last moved a byte (ActivityNow), for the idle time-out.
  int64_t lastActive;
  // Client side: when the request in progress began (ActivityNow).
  int64_t messageBegan;
  // Bytes of a proxy's reply gathered so far, while it is not yet whole.
  uint32_t answerLength;
  // Bytes the data area takes in one receive (its buffer size).
  uint32_t capacity;
  // Client side, for the live view: the pair's number, its client, when it
  // opened; its bytes each way and its phase, each written by one thread
  // at a time and read by SnapshotPairs (atomic_ref, relaxed); and how it
  // ended, endCause = reason << 32 | error, set once (the first wins), with
  // endDetail written by the thread that set it, before the pair closes.
  uint64_t pairId;
  uint32_t clientAddress;
  uint16_t clientPort;
  int64_t openedAt;
  uint64_t bytesFromClient;
  uint64_t bytesToClient;
  int32_t phase;
  int64_t endCause;
  char endDetail[PAIR_DETAIL_SIZE];
  char tail[TRACK_TAIL_SIZE];
  char data[];
};

// The longest request-line prefix, "GET http://" + 255 + ":" + 5 digits,
// minus the 4 bytes "GET " it replaces.
enum : uint32_t { REWRITE_ROOM = 11 + 255 + 1 + 5 - 4 };

// Bytes of one context block for a buffer of `bufSizeKB` KB.
uint32_t ContextBlockSize(uint32_t bufSizeKB);
// Data area of a context: the buffer, room for a rewritten request line,
// and 16 bytes (the NUL behind the data among them).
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

// The context's socket, read whole; taking it leaves INVALID_SOCKET, so
// that only one party ever closes it (under the pair lock).
inline SOCKET LoadSocket(IO_CONTEXT* context) {
  return std::atomic_ref(context->socket).load(std::memory_order_acquire);
}
inline SOCKET TakeSocket(IO_CONTEXT* context) {
  return std::atomic_ref(context->socket).exchange(INVALID_SOCKET, std::memory_order_acq_rel);
}

void* AllocContextMemory(uint32_t bytes);
bool FreeContextMemory(void* block);

// The completion of the calling thread's last post, when the thread took it
// itself instead of leaving it to the port (its packet reference included).
bool TakeInlineCompletion(IO_CONTEXT** context, uint32_t* bytes, bool* failed);
// Ends the claim this thread kept on a full-duplex pair's leg past its
// wait; due before the thread takes anything else than its own inline
// completions. The leg's completion, if it came meanwhile, is taken inline.
void ReleaseKeptLeg();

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
// Adds to one of the pair's counts; its one writer at a time is the thread
// that moves those bytes.
inline void AddPairBytes(uint64_t& count, uint32_t bytes) {
  std::atomic_ref(count).store(std::atomic_ref(count).load(std::memory_order_relaxed) + bytes,
                               std::memory_order_relaxed);
}

void ContextAddRef(IO_CONTEXT* context);
// Drops one reference; the last frees the block (counted in g_buffersAllocated).
void ContextRelease(IO_CONTEXT* context);
