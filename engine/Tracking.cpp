// Entries from the dispatcher into the message trackers: the one place
// where the engine's states are told in the trackers' own terms (the
// protocol's reader comes from its row in ProtocolTraits).
#include "HandshakeSteps.h"
#include "ProtocolTraits.h"
#include "ProxyMessages.h"
#include "RelayServer.h"
#include "States.h"

namespace {

// The relay's own CONNECT and the proxy's answer to it are known by the
// handshake step that uses the state.
TRACK_KIND KindOf(int32_t state) {
  switch (state) {
    case STATE_CLIENT_RECV: return KIND_CLIENT_DATA;
    case STATE_CLIENT_SEND: return KIND_SENT_TO_CLIENT;
    case STATE_REMOTE_SEND: return KIND_SENT_TO_SERVER;
    default: break;
  }
  bool replying = false;
  const HANDSHAKE_STEP* step = StepInState(state, &replying);
  if (step == nullptr || step->reply != REPLY_CONNECT) return KIND_SERVER_DATA;
  return replying ? KIND_PROXY_ANSWER : KIND_OWN_CONNECT;
}

}  // namespace

void CRelayServer::AnalyzeReceived(IO_CONTEXT* context, int32_t state, uint32_t bytes) {
  IO_CONTEXT* peer = PeerOf(context);
  TrackReceived(m_traits->follow, KindOf(state), *context,
                peer != nullptr ? *peer : *context, context->data, bytes);
}

void CRelayServer::AnalyzeSent(IO_CONTEXT* context, int32_t state, uint32_t bytes) {
  TrackSent(m_traits->follow, KindOf(state), *context, context->data, bytes);
}

// A client whose request's header block goes on may take as long for all
// of it as for one receive, so that sending a byte now and then cannot
// hold its place for ever.
bool CRelayServer::AwaitsHeader(const IO_CONTEXT* context) const {
  return context->state == STATE_CLIENT_RECV && TrackHeaderOpen(m_traits->follow, *context);
}

uint32_t CRelayServer::WaitLimit(const IO_CONTEXT* context) const {
  if (!AwaitsHeader(context)) return m_timeoutMs;
  int64_t left = context->messageBegan + int64_t{m_timeoutMs} - ActivityNow();
  return left <= 0 ? 1 : left >= m_timeoutMs ? m_timeoutMs : static_cast<uint32_t>(left);
}

uint32_t CRelayServer::OpaqueBytes(const IO_CONTEXT* context) const {
  return TrackOpaqueBytes(m_traits->follow, *context);
}

bool CRelayServer::OpensTunnel(IO_CONTEXT* client, IO_CONTEXT* remote, uint32_t bytes) {
  return TrackOpensTunnel(m_traits->follow, *client, *remote, client->data, bytes);
}
