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

}  // namespace

void CRelayServer::StartLegs(IO_CONTEXT* client, IO_CONTEXT* remote, uint32_t pending) {
  for (IO_CONTEXT* side : {client, remote}) {
    side->spliced = 0;
    CancelWatch(side);
  }
  NoteLegActivity(client);
  NotePhase(client, PAIR_PHASE_RELAYING);
  client->legsOpen = 2;
  client->duplex = 1;
  remote->duplex = 1;
  if (pending != 0) {
    PostLegRecv(client, STATE_LEG_RECV);
    // The first leg may have failed and closed the pair already.
    if (client->pairClosed == 0) PostLegSend(remote, pending);
  } else {
    PostLegRecv(remote, STATE_LEG_RECV);
    if (client->pairClosed == 0) PostLegRecv(client, STATE_LEG_RECV);
  }
}

uint32_t CRelayServer::PipeBytes() const {
  return std::max(m_bufSizeKB, uint32_t{PIPE_KB}) * 1024;
}

void CRelayServer::PostLegRecv(IO_CONTEXT* leg, int32_t state) {
  SOCKET socket = LoadSocket(leg);
  leg->state = state;
  leg->spliced = state == STATE_LEG_RECV;
  leg->wsaBuf.len = leg->spliced != 0 ? PipeBytes() : leg->capacity;
  BeginPost(leg);
  FinishPost(leg, PostRecvInto(socket, leg));
}

void CRelayServer::PostLegSend(IO_CONTEXT* leg, uint32_t bytes) {
  IO_CONTEXT* peer = PeerOf(leg);
  SOCKET socket = peer != nullptr ? LoadSocket(peer) : INVALID_SOCKET;
  leg->state = STATE_LEG_SEND;
  leg->wsaBuf.len = bytes;
  BeginPost(leg);
  FinishPost(leg, leg->spliced != 0
                      ? SocketPostSendFromPipe(socket, leg->pipe, bytes, &leg->overlapped)
                      : SocketPostSend(socket, leg->data, bytes, &leg->overlapped));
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
  NoteLegActivity(leg);
  PostLegSend(leg, bytes);
}

void CRelayServer::OnLegSend(IO_CONTEXT* leg, uint32_t bytes) {
  Count(FromClient(leg) ? m_outboundBytesSent : m_inboundBytesSent, bytes);
  if (!FromClient(leg)) AddPairBytes(leg->clientSide->bytesToClient, bytes);
  NoteLegActivity(leg);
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
  SocketClose(TakeSocket(context->clientSide));
  if (context->remoteSide != nullptr) SocketClose(TakeSocket(context->remoteSide));
}

void CRelayServer::FailOperation(IO_CONTEXT* context, int error) {
  if (context->state == STATE_CONNECT) {
    FailConnect(context->clientSide, error);
    return;
  }
  NoteEnd(context, m_stopping != 0 ? PAIR_END_STOPPED : PAIR_END_RESET, error);
  if (context->duplex == 0) {
    ClosePair(context);
    return;
  }
  ShutPair(context);
  EndLeg(context);
}

// A pair that cannot relay holds its place only until its client closes
// or its deadline comes; what the client sends is dropped and does not
// move the deadline.
void CRelayServer::StartIdle(IO_CONTEXT* client) {
  NoteLegActivity(client);
  NotePhase(client, PAIR_PHASE_RELAYING);
  client->legsOpen = 1;
  client->duplex = 1;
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
