// Putting I/O in flight on a pair, and closing pairs.
#include <algorithm>
#include <atomic>
#include <cassert>
#include <cstring>

#include "RelayServer.h"
#include "RequestRewrite.h"
#include "States.h"
#include "ZeroedBlock.h"

namespace {

// The completions this thread took itself, to be handled next as if they
// had come from the port: its last post's, and with a full-duplex pair the
// other leg's, when both came in one wait.
struct InlineCompletion {
  IO_CONTEXT* context = nullptr;
  uint32_t bytes = 0;
  bool failed = false;
};
thread_local InlineCompletion t_inline[2];

bool HoldsInlineCompletion() { return t_inline[0].context != nullptr; }

void KeepInline(IO_CONTEXT* context, uint32_t bytes, int error) {
  t_inline[t_inline[0].context == nullptr ? 0 : 1] = {context, bytes, error != 0};
}

// Takes the completion of an awaited operation that has been delivered.
bool TakeDelivered(IO_CONTEXT* context) {
  uint32_t bytes;
  int error;
  if (!OverlappedTakeAwaited(&context->overlapped, &bytes, &error)) return false;
  KeepInline(context, bytes, error);
  return true;
}

// The claim on a pair's other leg that this thread kept past its wait
// while it handles the leg that completed: it stays the pair's waiter
// (legWaiter), and the poller stays out of a request's round trip.
struct KeptLeg {
  IO_CONTEXT* client = nullptr;
  IO_CONTEXT* leg = nullptr;
  SOCKET socket = INVALID_SOCKET;
};
thread_local KeptLeg t_kept;

// The other leg's operation, if it is pending and nobody claims it: on its
// own socket (a receive) or on this leg's (a send).
SOCKET ClaimOtherLeg(IO_CONTEXT* leg, IO_CONTEXT* other) {
  if (other == nullptr || other->duplex == 0) return INVALID_SOCKET;
  for (SOCKET socket : {LoadSocket(other), LoadSocket(leg)}) {
    if (SocketClaimPending(socket, &other->overlapped)) return socket;
  }
  return INVALID_SOCKET;
}

}  // namespace

// The kept leg's operation goes to the poller unless it was delivered
// meanwhile, when this thread handles it next. Until its completion is
// taken that leg is open, so the pair and both sockets (held) are valid.
void ReleaseKeptLeg() {
  KeptLeg kept = t_kept;
  if (kept.leg == nullptr) return;
  t_kept = {};
  SocketGiveUp(kept.socket, &kept.leg->overlapped);
  std::atomic_ref(kept.client->legWaiter).store(0, std::memory_order_release);
  TakeDelivered(kept.leg);
}

bool TakeInlineCompletion(IO_CONTEXT** context, uint32_t* bytes, bool* failed) {
  if (t_inline[0].context == nullptr) return false;
  *context = t_inline[0].context;
  *bytes = t_inline[0].bytes;
  *failed = t_inline[0].failed;
  t_inline[0] = t_inline[1];
  t_inline[1] = {};
  return true;
}

void CRelayServer::PostSend(IO_CONTEXT* context, int32_t state, const char* data,
                            uint32_t length) {
  SOCKET socket = LoadSocket(context);
  context->state = state;
  uint32_t toSend = length;
  IO_CONTEXT* client = context->clientSide;
  // Only an HTTP proxy needs the absolute form; an origin server, directly
  // or through a tunnel, gets the request as the client sent it. Only the
  // first send of a request can hold its request line.
  if (state == STATE_REMOTE_SEND && m_protocol == PROTOCOL_HTTP && m_proxyType == PROXY_HTTP &&
      client != nullptr && TrackBeganMessage(*client) && BeginsWithGetSlash(data, length)) {
    toSend = RewriteRequestLine(context->data, ContextDataSize(m_bufSizeKB) - 1, data, length,
                                m_addressOut, m_portOut);
  } else {
    std::memcpy(context->data, data, length);
  }
  context->wsaBuf.len = toSend;
  context->data[toSend] = '\0';
  std::memset(&context->overlapped, 0, sizeof context->overlapped);
  bool claimed = BeginPost(context);
  int rc = SocketPostSend(socket, context->data, toSend, &context->overlapped);
  FinishPost(context, socket, rc, claimed);
}

void CRelayServer::PostSendFromPipe(IO_CONTEXT* context, int32_t state, uint32_t length) {
  SOCKET socket = LoadSocket(context);
  context->state = state;
  context->wsaBuf.len = length;
  std::memset(&context->overlapped, 0, sizeof context->overlapped);
  bool claimed = BeginPost(context);
  int rc = SocketPostSendFromPipe(socket, context->pipe, length, &context->overlapped);
  FinishPost(context, socket, rc, claimed);
}

void CRelayServer::PostRecv(IO_CONTEXT* context, int32_t state) {
  SOCKET socket = LoadSocket(context);
  context->state = state;
  NotePhase(context, state == STATE_CLIENT_RECV ? PAIR_PHASE_CLIENT_TURN : PAIR_PHASE_SERVER_TURN);
  context->wsaBuf.len = context->capacity;
  // The bulk of a long body goes through the pair's pipe, never copied in
  // here: the tracker only counts it. The receive that reaches the body's
  // end is a whole one into the buffer, as every other.
  bool relayed = state == STATE_CLIENT_RECV || state == STATE_REMOTE_RECV;
  uint32_t opaque = relayed ? OpaqueBytes(context) : 0;
  bool afterSplice = context->spliced != 0;
  context->spliced = opaque > SPLICE_MIN_BYTES && PairPipe(context) != INVALID_PIPE;
  if (context->spliced != 0) {
    context->wsaBuf.len = std::min(PipeBytes(), opaque - 1);
  } else if (afterSplice && context->chunked != 0 && opaque > 0) {
    // The end of a spliced chunk: taking just its rest and the next size
    // line leaves the next chunk's data to the pipe too.
    context->wsaBuf.len = std::min(context->wsaBuf.len, opaque + SIZE_LINE_ROOM);
  }
  if (context->messageComplete != 0) {
    std::memset(&context->overlapped, 0, sizeof context->overlapped);
  }
  bool claimed = BeginPost(context);
  int rc = context->spliced != 0
               ? SocketPostRecvToPipe(socket, context->pipe, context->wsaBuf.len,
                                      &context->overlapped)
               : SocketPostRecv(socket, context->data, context->wsaBuf.len, &context->overlapped);
  FinishPost(context, socket, rc, claimed);
}

// The poster claims the completion (OverlappedAwait) before the post, so
// until it gives the claim up no other thread can take it from the port.
// A thread that already holds a completion of its own to handle next (the
// second leg started by one handler) leaves this one to the port.
bool CRelayServer::BeginPost(IO_CONTEXT* context, bool mayClaim) {
  NoteOperationPosted(context);
  ContextAddRef(context);  // this thread, until the wait has ended
  ContextAddRef(context);  // the operation's packet
  if (!mayClaim || HoldsInlineCompletion()) return false;
  OverlappedAwait(&context->overlapped);
  return true;
}

// Made once per pair, by the thread that drives it, and held by both sides.
// Without one (no descriptors left) the buffer carries the body.
PIPE CRelayServer::PairPipe(IO_CONTEXT* context) {
  if (context->pipe != INVALID_PIPE) return context->pipe;
  IO_CONTEXT* client = context->clientSide;
  IO_CONTEXT* remote = context->remoteSide;
  if (client == nullptr || remote == nullptr) return INVALID_PIPE;
  PIPE pipe = PipeCreate(PipeBytes());
  if (pipe == INVALID_PIPE) return INVALID_PIPE;
  PipeAddRef(pipe);
  client->pipe = pipe;
  remote->pipe = pipe;
  return pipe;
}

void CRelayServer::FinishPost(IO_CONTEXT* context, SOCKET socket, int postResult, bool claimed) {
  if (postResult != 0) {
    NoteOperationTaken(context);
    ContextRelease(context);  // no packet will come
    FailOperation(context, postResult);
  } else if (claimed && context->duplex != 0) {
    AwaitLegs(context, socket);
  } else if (claimed) {
    // Most operations finish inside the post; the others are waited for
    // on their socket by this thread, bounded by the time-out and Stop.
    int waitResult = SocketAwait(socket, &context->overlapped, m_stopEvent, WaitLimit(context));
    // The completion came to this thread, also if it came just as the
    // time ran out: it handles it next, and the packet's reference goes
    // with it.
    if (!TakeDelivered(context) && waitResult == WAIT_RESULT_TIMEOUT) {
      SOCKET taken;
      {
        std::lock_guard guard(m_pairLock);
        NoteEnd(context, PAIR_END_TIMEOUT);
        taken = TakeSocket(context);
      }
      // The pending operation now fails; its worker closes the pair.
      SocketClose(taken);
    }
  }
  ContextRelease(context);
}

// A full-duplex pair is waited for by one thread at most, on both of its
// legs at once, so that a request and its reply pass on one thread as in a
// half-duplex pair; no leg holds a second worker. When one leg completes,
// the thread keeps its claim on the other while it handles this one, and
// claims the other there and then if it was posted during the wait: before
// this leg's bytes go on and call for the other's answer. The idle watch,
// not this wait, bounds an idle pair: the wait ends at Stop or after the
// time-out and leaves what is still pending to the port.
void CRelayServer::AwaitLegs(IO_CONTEXT* leg, SOCKET socket) {
  IO_CONTEXT* client = leg->clientSide;
  IO_CONTEXT* other = PeerOf(leg);
  assert(t_kept.leg == nullptr || (t_kept.client == client && t_kept.leg == other));
  bool waiter = t_kept.client == client;
  int32_t free = 0;
  if (OverlappedIsDelivered(&leg->overlapped) ||
      (!waiter && !std::atomic_ref(client->legWaiter).compare_exchange_strong(free, 1))) {
    SocketAwait(socket, &leg->overlapped, nullptr, 0);
    TakeDelivered(leg);
    return;
  }
  SOCKET otherSocket = waiter ? t_kept.socket : ClaimOtherLeg(leg, other);
  t_kept = {};
  // While an operation of the pair is delivered to this thread or claimed
  // by it and not yet taken, its leg is open and the pair valid; once a
  // claim is given up and taken undelivered, another thread may end the
  // pair, so legWaiter is cleared before that.
  if (otherSocket == INVALID_SOCKET) {
    SocketAwait(socket, &leg->overlapped, m_stopEvent, m_timeoutMs);
    if (OverlappedIsDelivered(&leg->overlapped)) otherSocket = ClaimOtherLeg(leg, other);
    if (otherSocket != INVALID_SOCKET) {
      t_kept = {client, other, otherSocket};
      TakeDelivered(leg);
      return;
    }
  } else if (SocketAwaitEither(socket, &leg->overlapped, otherSocket, &other->overlapped,
                               m_stopEvent, m_timeoutMs) == WAIT_RESULT_FIRST) {
    bool legDone = OverlappedIsDelivered(&leg->overlapped);
    if (legDone != OverlappedIsDelivered(&other->overlapped)) {
      t_kept = legDone ? KeptLeg{client, other, otherSocket} : KeptLeg{client, leg, socket};
      TakeDelivered(legDone ? leg : other);
      return;
    }
  }
  std::atomic_ref(client->legWaiter).store(0, std::memory_order_release);
  TakeDelivered(leg);
  if (otherSocket != INVALID_SOCKET) TakeDelivered(other);
}

void CRelayServer::ClosePair(IO_CONTEXT* context) {
  SOCKET clientSocket = INVALID_SOCKET;
  SOCKET remoteSocket = INVALID_SOCKET;
  IO_CONTEXT* client;
  IO_CONTEXT* remote;
  {
    std::lock_guard guard(m_pairLock);
    if (context->pairClosed != 0) return;
    client = context->clientSide;
    remote = context->remoteSide;
    for (IO_CONTEXT* side : {client, remote}) {
      if (side == nullptr) continue;
      SOCKET taken = TakeSocket(side);
      (side == client ? clientSocket : remoteSocket) = taken;
      m_slots[side->slotIndex].store(nullptr);
      side->pairClosed = 1;
    }
    if (client != nullptr) {
      m_activeConnections.fetch_sub(1);
      RecordEnded(client);
    }
    if (client != nullptr && remote != nullptr) {
      client->remoteSide = nullptr;
      remote->clientSide = nullptr;
    }
  }
  SocketClose(clientSocket);
  SocketClose(remoteSocket);
  for (IO_CONTEXT* side : {client, remote}) {
    if (side != nullptr && side->held != INVALID_SOCKET) {
      SocketUnhold(side->held);
      side->held = INVALID_SOCKET;
    }
  }
  if (client != nullptr) ContextRelease(client);
  if (remote != nullptr) ContextRelease(remote);
  if (client != nullptr && m_activeConnections.load() == 0) GiveBackIdleMemory();
}

void CRelayServer::GiveBackIdleMemory() {
  int64_t now = ActivityNow();
  int64_t last = m_lastGiveBack.load();
  if (now - last >= 1000 && m_lastGiveBack.compare_exchange_strong(last, now)) BlockTrim();
}
