// Full-duplex pairs: each direction is a leg that receives on one socket
// and sends what it received on the other, again, with one operation in
// flight; both legs run at once. A leg's end of stream is passed on as the
// end of sending on the other socket, and the pair closes once both legs
// have ended, or at once on an error of either.
#include <algorithm>
#include <atomic>
#include <cstring>

#include "RelayServer.h"
#include "States.h"

namespace {

bool FromClient(IO_CONTEXT* leg) { return leg == leg->clientSide; }

// The socket's object stays valid for the legs whoever closes it.
void HoldOwnSocket(IO_CONTEXT* side) {
  side->held = LoadSocket(side);
  if (side->held != INVALID_SOCKET) SocketHold(side->held);
}

}  // namespace

void CRelayServer::StartLegs(IO_CONTEXT* client, IO_CONTEXT* remote, uint32_t pending) {
  // A pipe the pair made for long bodies is empty now; the client's leg
  // keeps it and the other makes its own.
  if (remote->pipe != INVALID_PIPE && remote->pipe == client->pipe) {
    PipeRelease(remote->pipe);
    remote->pipe = INVALID_PIPE;
  }
  for (IO_CONTEXT* side : {client, remote}) {
    HoldOwnSocket(side);
    side->spliced = 0;
    NoteActivity(side);
  }
  NotePhase(client, PAIR_PHASE_RELAYING);
  client->legsOpen = 2;
  {
    std::lock_guard guard(m_pairLock);
    client->duplex = 1;
    remote->duplex = 1;
  }
  // The leg posted first is left to the port; the second is waited for
  // here: the client's, which mostly has its first bytes waiting already,
  // unless the proxy's bytes go first.
  if (pending != 0) {
    PostLegRecv(client, STATE_LEG_RECV, false);
    PostLegSend(remote, pending);
  } else {
    PostLegRecv(remote, STATE_LEG_RECV, false);
    PostLegRecv(client, STATE_LEG_RECV);
  }
}

// Made by the leg's own thread at its first receive. Without one (no
// descriptors left) the leg's buffer carries its bytes.
PIPE CRelayServer::LegPipe(IO_CONTEXT* leg) {
  if (leg->pipe == INVALID_PIPE) leg->pipe = PipeCreate(PipeBytes());
  return leg->pipe;
}

uint32_t CRelayServer::PipeBytes() const {
  return std::max(m_bufSizeKB, uint32_t{PIPE_KB}) * 1024;
}

void CRelayServer::PostLegRecv(IO_CONTEXT* leg, int32_t state, bool wait) {
  SOCKET socket = LoadSocket(leg);
  leg->state = state;
  leg->spliced = state == STATE_LEG_RECV && LegPipe(leg) != INVALID_PIPE;
  leg->wsaBuf.len = leg->spliced != 0 ? PipeBytes() : leg->capacity;
  std::memset(&leg->overlapped, 0, sizeof leg->overlapped);
  bool claimed = BeginPost(leg, wait);
  int rc = leg->spliced != 0
               ? SocketPostRecvToPipe(socket, leg->pipe, leg->wsaBuf.len, &leg->overlapped)
               : SocketPostRecv(socket, leg->data, leg->wsaBuf.len, &leg->overlapped);
  FinishPost(leg, socket, rc, claimed);
}

void CRelayServer::PostLegSend(IO_CONTEXT* leg, uint32_t bytes) {
  SOCKET socket = LoadSocket(PeerOf(leg));
  leg->state = STATE_LEG_SEND;
  leg->wsaBuf.len = bytes;
  std::memset(&leg->overlapped, 0, sizeof leg->overlapped);
  bool claimed = BeginPost(leg);
  int rc = leg->spliced != 0
               ? SocketPostSendFromPipe(socket, leg->pipe, bytes, &leg->overlapped)
               : SocketPostSend(socket, leg->data, bytes, &leg->overlapped);
  FinishPost(leg, socket, rc, claimed);
}

void CRelayServer::OnLegRecv(IO_CONTEXT* leg, uint32_t bytes) {
  if (bytes == 0) {
    // Everything this leg received has been sent: the end can follow.
    NoteEnd(leg, FromClient(leg) ? PAIR_END_CLIENT_CLOSED : PAIR_END_SERVER_CLOSED);
    SocketShutdownSend(LoadSocket(PeerOf(leg)));
    EndLeg(leg);
    return;
  }
  Count(FromClient(leg) ? m_inboundBytesRead : m_outboundBytesRead, bytes);
  if (FromClient(leg)) AddPairBytes(leg->bytesFromClient, bytes);
  NoteActivity(leg);
  PostLegSend(leg, bytes);
}

void CRelayServer::OnLegSend(IO_CONTEXT* leg, uint32_t bytes) {
  Count(FromClient(leg) ? m_outboundBytesSent : m_inboundBytesSent, bytes);
  if (!FromClient(leg)) AddPairBytes(leg->clientSide->bytesToClient, bytes);
  NoteActivity(leg);
  PostLegRecv(leg, STATE_LEG_RECV);
}

void CRelayServer::EndLeg(IO_CONTEXT* leg) {
  IO_CONTEXT* client = leg->clientSide;
  if (std::atomic_ref(client->legsOpen).fetch_sub(1, std::memory_order_acq_rel) == 1) {
    ClosePair(leg);
  } else {
    NotePhase(client, PAIR_PHASE_HALF_CLOSED);
  }
}

void CRelayServer::ShutPair(IO_CONTEXT* context) {
  SOCKET sockets[2];
  {
    std::lock_guard guard(m_pairLock);
    sockets[0] = TakeSocket(context->clientSide);
    sockets[1] = context->remoteSide != nullptr ? TakeSocket(context->remoteSide) : INVALID_SOCKET;
  }
  SocketClose(sockets[0]);
  SocketClose(sockets[1]);
}

void CRelayServer::FailOperation(IO_CONTEXT* context, int error) {
  NoteEnd(context, m_stopping != 0 ? PAIR_END_STOPPED : PAIR_END_RESET, error);
  if (context->duplex == 0) {
    ClosePair(context);
    return;
  }
  ShutPair(context);
  EndLeg(context);
}

// A pair that cannot relay holds its place only until its client closes
// or the idle watch closes it; what the client sends is dropped and does
// not keep it open.
void CRelayServer::StartIdle(IO_CONTEXT* client) {
  HoldOwnSocket(client);
  NoteActivity(client);
  NotePhase(client, PAIR_PHASE_RELAYING);
  client->legsOpen = 1;
  {
    std::lock_guard guard(m_pairLock);
    client->duplex = 1;
  }
  PostLegRecv(client, STATE_IDLE_RECV);
}

void CRelayServer::OnIdleRecv(IO_CONTEXT* client, uint32_t bytes) {
  if (bytes == 0) {
    NoteEnd(client, PAIR_END_CLIENT_CLOSED);
    EndLeg(client);
    return;
  }
  PostLegRecv(client, STATE_IDLE_RECV);
}
