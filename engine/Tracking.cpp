// Entries from the dispatcher into the message trackers.
#include "RelayServer.h"

namespace {

IO_CONTEXT* PeerOf(IO_CONTEXT* context) {
  return context->clientSide == context ? context->remoteSide : context->clientSide;
}

}  // namespace

void CRelayServer::AnalyzeReceived(IO_CONTEXT* context, int32_t kind, uint32_t bytes) {
  IO_CONTEXT* peer = PeerOf(context);
  TrackReceived(m_protocol, kind, *context, peer != nullptr ? *peer : *context, context->data,
                bytes);
}

void CRelayServer::AnalyzeSent(IO_CONTEXT* context, int32_t kind, uint32_t bytes) {
  TrackSent(m_protocol, kind, *context, context->data, bytes);
}
