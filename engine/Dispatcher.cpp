// The handlers of the relay states, on the pair's loop.
#include <atomic>
#include <cstring>

#include "HandshakeSteps.h"
#include "ProxyMessages.h"
#include "ProtocolTraits.h"
#include "RelayServer.h"
#include "States.h"

void CRelayServer::Dispatch(IO_CONTEXT* context, uint32_t bytes) {
  IO_CONTEXT* client = context->clientSide;
  IO_CONTEXT* remote = context->remoteSide;
  // A context whose pair is already closed has nothing more to do.
  if (client == nullptr || remote == nullptr) return;
  switch (context->state) {
    case STATE_CLIENT_RECV:
      OnClientRecv(client, remote, bytes);
      break;
    case STATE_CLIENT_SEND:
      OnClientSend(client, remote, bytes);
      break;
    case STATE_REMOTE_RECV:
      OnRemoteRecv(client, remote, bytes);
      break;
    case STATE_REMOTE_SEND:
      OnRemoteSend(client, remote, bytes);
      break;
    case STATE_START_HTTP:
      PostRecv(client, STATE_CLIENT_RECV);
      break;
    case STATE_START_MAIL:
    case STATE_START_TCP:
      StartOutbound(client, remote, true);
      break;
    case STATE_LEG_RECV:
      OnLegRecv(context, bytes);
      break;
    case STATE_LEG_SEND:
      OnLegSend(context, bytes);
      break;
    case STATE_START_IDLE:
      StartIdle(client);
      break;
    case STATE_IDLE_RECV:
      OnIdleRecv(client, bytes);
      break;
    case STATE_CONNECT:
      OnConnected(client, remote);
      break;
    case STATE_DRAIN_RECV:
      OnDrainRecv(remote, bytes);
      break;
    case STATE_DRAIN_SEND:
      Count(m_inboundBytesSent, bytes);
      AddPairBytes(client->bytesToClient, bytes);
      StartDrain(remote);
      break;
    default: {
      bool replying = false;
      if (const HANDSHAKE_STEP* step = StepInState(context->state, &replying)) {
        OnHandshake(client, remote, step, replying, bytes);
      }
      break;
    }
  }
}

// The totals are atomic: an addition needs no lock shared by every pair.
void CRelayServer::Count(std::atomic<uint64_t>& total, uint32_t bytes) {
  total.fetch_add(bytes, std::memory_order_relaxed);
}

// What every relayed receive begins with: the peer's close ends the pair,
// and bytes that went into the pipe go straight on. False when that is all;
// true when the bytes lie in `from`'s buffer, counted and tracked, for the
// caller to pass on.
bool CRelayServer::TakeReceived(IO_CONTEXT* from, IO_CONTEXT* to, uint32_t bytes) {
  bool fromClient = from == from->clientSide;
  if (bytes == 0) {
    NoteEnd(from, fromClient ? PAIR_END_CLIENT_CLOSED : PAIR_END_SERVER_CLOSED);
    ClosePair(from);
    return false;
  }
  Count(fromClient ? m_inboundBytesRead : m_outboundBytesRead, bytes);
  if (fromClient) AddPairBytes(from->bytesFromClient, bytes);
  NoteActivity(from->clientSide);
  if (from->spliced != 0) {
    RelaySpliced(from, to, fromClient ? STATE_REMOTE_SEND : STATE_CLIENT_SEND, bytes);
    return false;
  }
  TerminateReceive(from, bytes);
  AnalyzeReceived(from, fromClient ? STATE_CLIENT_RECV : STATE_REMOTE_RECV, bytes);
  if (fromClient && TrackBeganMessage(*from)) from->messageBegan = ActivityNow();
  return true;
}

void CRelayServer::OnClientRecv(IO_CONTEXT* client, IO_CONTEXT* remote, uint32_t bytes) {
  if (TakeReceived(client, remote, bytes)) StartOutbound(client, remote, false);
}

// A receive that went into the pair's pipe continues a body that was
// already begun on its way, so it goes straight on to the other side.
void CRelayServer::RelaySpliced(IO_CONTEXT* from, IO_CONTEXT* to, int32_t sendState,
                                uint32_t bytes) {
  from->wsaBuf.len = bytes;
  TrackSkipped(*from, bytes);
  to->pipe = from->pipe;
  from->pipe = INVALID_PIPE;
  PostSendFromPipe(to, sendState, bytes);
}

// The first step towards the server: with HTTP the client's data is sent
// (or held while a handshake runs), with mail the server's greeting is
// read, with TCP both directions start. The outbound side is opened first
// if it is not yet; the step goes on once it is (OnConnected).
void CRelayServer::StartOutbound(IO_CONTEXT* client, IO_CONTEXT* remote, bool mail) {
  if (LoadSocket(remote) == INVALID_SOCKET) {
    remote->outboundMail = mail ? 1 : 0;
    NotePhase(client, PAIR_PHASE_CONNECTING);
    OutboundStep(client, remote);
    return;
  }
  if (m_traits->fullDuplex) {
    StartLegs(client, remote, 0);
  } else if (mail) {
    PostRecv(remote, STATE_REMOTE_RECV);
  } else {
    PostSend(remote, STATE_REMOTE_SEND, client->data, client->wsaBuf.len);
  }
}

void CRelayServer::OnRemoteSend(IO_CONTEXT* client, IO_CONTEXT* remote, uint32_t bytes) {
  if (bytes == 0) {
    NoteEnd(remote, PAIR_END_SERVER_CLOSED);
    ClosePair(remote);
    return;
  }
  Count(m_outboundBytesSent, bytes);
  AnalyzeSent(remote, STATE_REMOTE_SEND, bytes);
  if (client->messageComplete != 0) {
    PostRecv(remote, STATE_REMOTE_RECV);
  } else {
    PostRecv(client, STATE_CLIENT_RECV);
  }
}

void CRelayServer::OnRemoteRecv(IO_CONTEXT* client, IO_CONTEXT* remote, uint32_t bytes) {
  if (!TakeReceived(remote, client, bytes)) return;
  const char* data = remote->data;
  uint32_t length = bytes;
  if ((remote->trackMode == TRACK_SMTP || remote->trackMode == TRACK_POP3) &&
      std::memcmp(remote->mail.command, "CONNECT", 8) == 0) {
    // The first data through a CONNECT tunnel opened for mail may still
    // carry the proxy's answer in front of the server's greeting.
    data = BehindConnectAnswer(remote->data, bytes, &length);
  }
  PostSend(client, STATE_CLIENT_SEND, data, length);
}

void CRelayServer::OnClientSend(IO_CONTEXT* client, IO_CONTEXT* remote, uint32_t bytes) {
  Count(m_inboundBytesSent, bytes);
  AddPairBytes(client->bytesToClient, bytes);
  AnalyzeSent(client, STATE_CLIENT_SEND, bytes);
  if (remote->messageComplete == 0) {
    PostRecv(remote, STATE_REMOTE_RECV);
  } else if (OpensTunnel(client, remote, bytes)) {
    StartLegs(client, remote, 0);
  } else if (remote->closeAfterReply != 0) {
    NoteEnd(client, PAIR_END_SERVER_CLOSED);
    ClosePair(client);
  } else {
    PostRecv(client, STATE_CLIENT_RECV);
  }
}
