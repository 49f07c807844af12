// Putting I/O in flight on a pair, watching the side out of turn, and
// closing pairs. Everything here runs on the pair's loop.
#include <algorithm>
#include <cstring>

#include "HandshakeSteps.h"
#include "ProtocolTraits.h"
#include "RelayServer.h"
#include "RequestRewrite.h"
#include "States.h"
#include "ZeroedBlock.h"

void CRelayServer::PostSend(IO_CONTEXT* context, int32_t state, const char* data,
                            uint32_t length) {
  SOCKET socket = LoadSocket(context);
  context->state = state;
  uint32_t toSend = length;
  IO_CONTEXT* client = context->clientSide;
  // Only an HTTP proxy needs the absolute form and the login; an origin
  // server, directly or through a tunnel, gets the request as the client
  // sent it. Only the first send of a request can hold its request line.
  bool beginsRequest = state == STATE_REMOTE_SEND && m_traits->rewritesRequests &&
                       m_proxyType == PROXY_HTTP && client != nullptr &&
                       TrackBeganMessage(*client);
  bool rewriteLine = beginsRequest && BeginsWithGetSlash(data, length);
  bool addLogin = beginsRequest && m_proxyAuthorizationLength != 0 &&
                  !HasProxyAuthorization(data, length);
  bool rewrite = rewriteLine || addLogin;
  IO_CONTEXT* peer = PeerOf(context);
  if (!rewrite && peer != nullptr && peer->data != nullptr && data == peer->data) {
    TakePeerBuffer(context, peer);
  } else if (!AttachBuffer(context)) {
    FailOperation(context, ENOMEM);
    return;
  }
  if (rewrite) {
    toSend = RewriteRequest(context->data, ContextDataSize(m_bufSizeKB) - 1, data, length,
                            rewriteLine ? m_addressOut : nullptr, m_portOut,
                            addLogin ? m_proxyAuthorization : nullptr);
  } else if (data != context->data) {
    std::memmove(context->data, data, length);
  }
  context->wsaBuf.len = toSend;
  context->data[toSend] = '\0';
  BeginPost(context);
  FinishPost(context, SocketPostSend(socket, context->data, toSend, &context->overlapped));
}

void CRelayServer::PostSendFromPipe(IO_CONTEXT* context, int32_t state, uint32_t length) {
  SOCKET socket = LoadSocket(context);
  context->state = state;
  context->wsaBuf.len = length;
  BeginPost(context);
  FinishPost(context,
             SocketPostSendFromPipe(socket, context->pipe, length, &context->overlapped));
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
  context->spliced = opaque > SPLICE_MIN_BYTES;
  if (context->spliced != 0) {
    context->wsaBuf.len = std::min(PipeBytes(), opaque - 1);
  } else if (afterSplice && opaque > 0 && context->http.chunked != 0) {
    // The end of a spliced chunk: taking just its rest and the next size
    // line leaves the next chunk's data to the pipe too.
    context->wsaBuf.len = std::min(context->wsaBuf.len, opaque + SIZE_LINE_ROOM);
  }
  BeginPost(context);
  FinishPost(context, PostRecvInto(socket, context));
}

// A side's receive holds neither pipe nor buffer while it waits: what
// the side held before is relayed by now and goes back, and with a
// turn-taking pair the other side's too, whose bytes have gone on. When
// bytes come the receive takes a pipe of the loop's (where it may splice:
// without one, no descriptors left, they land in a buffer) or a buffer,
// and `spliced` says which when it completes (NoteReceived).
int CRelayServer::PostRecvInto(SOCKET socket, IO_CONTEXT* context) {
  DetachBuffer(context);
  IO_CONTEXT* peer = PeerOf(context);
  if (context->duplex == 0 && peer != nullptr) DetachBuffer(peer);
  uint32_t bufferBytes = std::min(context->wsaBuf.len, context->capacity);
  return SocketPostRecvPooled(socket, context->spliced != 0 ? &context->pipe : nullptr,
                              &context->data, context->wsaBuf.len, bufferBytes,
                              &context->overlapped);
}

void CRelayServer::NoteReceived(IO_CONTEXT* context) {
  context->spliced = context->pipe != INVALID_PIPE;
  if (context->data != nullptr) std::memcpy(context->data - TRACK_TAIL_SIZE, context->tail, TRACK_TAIL_SIZE);
}

bool CRelayServer::AttachBuffer(IO_CONTEXT* context) {
  if (context->data != nullptr) return true;
  context->data = context->loop->buffers.Take();
  if (context->data == nullptr) return false;
  std::memcpy(context->data - TRACK_TAIL_SIZE, context->tail, TRACK_TAIL_SIZE);
  return true;
}

// The bytes the other side received go on in its buffer instead of a
// copy: the buffer changes hands, each side's tail staying its own. The
// other side's bytes are relayed by then, and it takes a new buffer for
// its next receive.
void CRelayServer::TakePeerBuffer(IO_CONTEXT* context, IO_CONTEXT* peer) {
  DetachBuffer(context);
  std::memcpy(peer->tail, peer->data - TRACK_TAIL_SIZE, TRACK_TAIL_SIZE);
  context->data = peer->data;
  peer->data = nullptr;
  std::memcpy(context->data - TRACK_TAIL_SIZE, context->tail, TRACK_TAIL_SIZE);
}

void CRelayServer::DetachBuffer(IO_CONTEXT* context) {
  if (context->data == nullptr) return;
  std::memcpy(context->tail, context->data - TRACK_TAIL_SIZE, TRACK_TAIL_SIZE);
  context->loop->buffers.Give(context->data);
  context->data = nullptr;
}

// A send is over: the pipe it emptied goes back to the loop.
void CRelayServer::NoteSent(IO_CONTEXT* context) {
  if (context->pipe == INVALID_PIPE) return;
  PortReturnPipe(context->loop->port, context->pipe);
  context->pipe = INVALID_PIPE;
}

void CRelayServer::BeginPost(IO_CONTEXT* context) {
  AssertOnLoop(context);
  NoteOperationPosted(context);
  ContextAddRef(context);  // the operation's packet
  // A post on this side ends the watch for its end: the operation sees it.
  CancelWatch(context);
  std::memset(&context->overlapped, 0, sizeof context->overlapped);
}

void CRelayServer::FinishPost(IO_CONTEXT* context, int postResult) {
  if (postResult != 0) {
    int error = errno;
    NoteOperationTaken(context);
    ContextRelease(context);  // no packet will come
    FailOperation(context, error);
    return;
  }
  bool send = context->state == STATE_CLIENT_SEND || context->state == STATE_REMOTE_SEND ||
              context->state == STATE_DRAIN_SEND || context->state == STATE_LEG_SEND;
  if (send) {
    SetDeadline(context, SendCheckDue(context));
    return;
  }
  if (context->duplex != 0) return;  // its deadline moves with its bytes
  SetDeadline(context, ActivityNow() + WaitLimit(context));
  WatchOtherSide(context);
}

// While this side is read (or connected, or shaken hands with), the other
// is watched for its end; a side whose end was seen is not watched again.
void CRelayServer::WatchOtherSide(IO_CONTEXT* waiting) {
  IO_CONTEXT* other = PeerOf(waiting);
  if (other == nullptr || other->watchOut != 0 || other->endNoticed != 0 ||
      waiting->state == STATE_DRAIN_RECV) {
    return;
  }
  SOCKET socket = LoadSocket(other);
  if (socket == INVALID_SOCKET) return;
  std::memset(&other->watchRecord, 0, sizeof other->watchRecord);
  ContextAddRef(other);  // the watch's packet
  if (SocketPostWatch(socket, &other->watchRecord) != 0) {
    ContextRelease(other);
    return;
  }
  other->watching = 1;
  other->watchOut = 1;
}

void CRelayServer::CancelWatch(IO_CONTEXT* side) {
  if (side->watching == 0) return;
  side->watching = 0;
  // One that has already completed comes as a packet and is let go there.
  if (SocketCancelReceive(LoadSocket(side), &side->watchRecord)) {
    side->watchOut = 0;
    ContextRelease(side);
  }
}

// The side out of turn has ended. A reset ends the pair. A client that
// closes with nothing left unread ends a pair that is still connecting;
// later its end is passed on to the server, whose answer still reaches it.
// A server that closes while the client is read has what it sent before
// passed to the client, and then the pair ends. A side that ended behind
// bytes not yet read has them read in its turn, and its end after them.
void CRelayServer::OnWatch(IO_CONTEXT* side, int error) {
  AssertOnLoop(side);
  bool fromClient = side == side->clientSide;
  IO_CONTEXT* other = PeerOf(side);
  side->endNoticed = 1;
  if (error != 0) {
    NoteEnd(side, PAIR_END_RESET, error);
    ClosePair(side);
    return;
  }
  if (fromClient) {
    if (!SocketAtEnd(LoadSocket(side))) return;
    bool outboundPending = other->resolving != RESOLVE_NONE || other->state == STATE_CONNECT ||
                           StepInState(other->state) != nullptr;
    if (outboundPending) {
      NoteEnd(side, PAIR_END_CLIENT_CLOSED);
      ClosePair(side);
      return;
    }
    // Passed on only while the server's answer is awaited, never behind a
    // send still in progress; otherwise seen again at the next wait.
    if (other->state != STATE_REMOTE_RECV) {
      side->endNoticed = 0;
      return;
    }
    SocketShutdownSend(LoadSocket(other));
    return;
  }
  // The client's receive is withdrawn unless it has completed; then its
  // completion comes first, and the end is seen again at the next watch.
  if (!SocketCancelReceive(LoadSocket(other), &other->overlapped)) {
    side->endNoticed = 0;
    return;
  }
  NoteOperationTaken(other);
  ContextRelease(other);
  StartDrain(side);
}

void CRelayServer::StartDrain(IO_CONTEXT* remote) {
  SOCKET socket = LoadSocket(remote);
  remote->state = STATE_DRAIN_RECV;
  remote->wsaBuf.len = remote->capacity;
  remote->spliced = 0;
  if (!AttachBuffer(remote)) {
    FailOperation(remote, ENOMEM);
    return;
  }
  BeginPost(remote);
  FinishPost(remote, SocketPostRecv(socket, remote->data, remote->capacity, &remote->overlapped));
}

void CRelayServer::OnDrainRecv(IO_CONTEXT* remote, uint32_t bytes) {
  IO_CONTEXT* client = remote->clientSide;
  if (bytes == 0) {
    NoteEnd(remote, PAIR_END_SERVER_CLOSED);
    ClosePair(remote);
    return;
  }
  Count(m_outboundBytesRead, bytes);
  NoteActivity(client);
  PostSend(client, STATE_DRAIN_SEND, remote->data, bytes);
}

void CRelayServer::ClosePair(IO_CONTEXT* context) {
  AssertOnLoop(context);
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
      side->watching = 0;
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
  if (client != nullptr) client->loop->deadlines.Remove(client);
  // What is still pending on the sockets fails, and comes back as packets
  // that this loop lets go of.
  SocketClose(clientSocket);
  SocketClose(remoteSocket);
  if (remote != nullptr) CloseRace(remote);
  if (client != nullptr) ContextRelease(client);
  if (remote != nullptr) ContextRelease(remote);
  if (client != nullptr && m_activeConnections.load() == 0) GiveBackIdleMemory();
}

void CRelayServer::GiveBackIdleMemory() {
  int64_t now = ActivityNow();
  int64_t last = m_lastGiveBack.load();
  if (now - last >= 1000 && m_lastGiveBack.compare_exchange_strong(last, now)) BlockTrim();
}
