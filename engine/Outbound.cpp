// Outbound connections, to the destination or to the proxy: names are
// looked up off the loop (NameResolver), the connect is finished by the
// pair's loop, and the pair's deadline bounds both.
#include <algorithm>
#include <cerrno>

#include "ErrorText.h"
#include "NameResolve.h"
#include "NameResolver.h"
#include "RelayLoop.h"
#include "RelayServer.h"
#include "States.h"

// Runs a second time for a SOCKS4 pair whose destination is a name: OnResolved calls it again with
// destinationKnown set, and it goes on to the proxy's own address.
void CRelayServer::OutboundStep(IO_CONTEXT* client, IO_CONTEXT* remote) {
  if (m_proxyType == PROXY_SOCKS4 && remote->destinationKnown == 0) {
    // A SOCKS4 request carries the destination's IPv4 address; a name
    // that has none goes to the proxy as it is (SOCKS4a).
    if (m_destLiteral.family == ENDPOINT_NONE) {
      Resolve(client, m_addressOut, RESOLVE_DESTINATION);
      return;
    }
    if (m_destLiteral.family != ENDPOINT_IPV4) {
      FailConnect(client, EAFNOSUPPORT);
      return;
    }
    remote->socks4Address = m_destLiteral.ipv4;
    remote->destinationKnown = 1;
  }
  const bool viaProxy = m_proxyType != PROXY_NONE;
  Endpoint to = viaProxy ? m_proxyLiteral : m_destLiteral;
  if (to.family == ENDPOINT_NONE) {
    // Looked up for each pair, so that a name whose addresses change is
    // followed.
    Resolve(client, viaProxy ? m_proxyHost : m_addressOut, RESOLVE_TARGET);
    return;
  }
  to.port = viaProxy ? m_proxyPort : m_portOut;
  ConnectTo(client, remote, to);
}

void CRelayServer::Resolve(IO_CONTEXT* client, const char* host, int32_t stage) {
  IO_CONTEXT* remote = client->remoteSide;
  remote->resolving = stage;
  // The floor of 1 keeps the deadline ahead of now even when m_timeoutMs is 0.
  SetDeadline(client, ActivityNow() + std::max<int64_t>(m_timeoutMs, 1));
  // Watches the client during the lookup: if it closes, OnWatch finds resolving set and ends the
  // pair.
  WatchOtherSide(remote);
  m_resolver->Ask(m_resolver, {host, client->pairId, client->loop->index, m_runNumber});
}

void CRelayServer::OnResolved(IO_CONTEXT* client, const LOOP_TASK* answer) {
  AssertOnLoop(client);
  IO_CONTEXT* remote = client->remoteSide;
  int32_t stage = remote->resolving;
  if (stage == RESOLVE_NONE) return;
  remote->resolving = RESOLVE_NONE;
  const int count = std::clamp<int>(answer->addressCount, 0, LOOKUP_MAX_ADDRESSES);
  if (stage == RESOLVE_DESTINATION) {
    // Takes the first IPv4 address: of one IPv6 and two IPv4 answers, the second is stored and the
    // loop stops before the third. With none, socks4Address stays 0.
    for (int i = 0; i < count && remote->socks4Address == 0; ++i) {
      if (answer->addresses[i].family == ENDPOINT_IPV4) {
        remote->socks4Address = answer->addresses[i].ipv4;
      }
    }
    // Set even when no IPv4 address was found, or OutboundStep would ask for the same name again
    // without end.
    remote->destinationKnown = 1;
    OutboundStep(client, remote);
    return;
  }
  if (count == 0) {
    FailConnect(client, 0);
    return;
  }
  Endpoint addresses[LOOKUP_MAX_ADDRESSES];
  const uint16_t port = m_proxyType == PROXY_NONE ? m_portOut : m_proxyPort;
  for (int i = 0; i < count; ++i) {
    addresses[i] = answer->addresses[i];
    addresses[i].port = port;
  }
  if (count == 1) {
    ConnectTo(client, remote, addresses[0]);
  } else {
    StartRace(client, remote, addresses, count);
  }
}

void CRelayServer::ConnectTo(IO_CONTEXT* client, IO_CONTEXT* remote, const Endpoint& to) {
  SOCKET socket = SocketCreate(to.family);
  if (socket == INVALID_SOCKET) {
    int error = LastErrorCode();
    FailConnect(client, error != 0 ? error : -1);
    return;
  }
  // From here the pair owns the socket, so the failure below needs no close of its own: ClosePair
  // takes it from remote.
  remote->socket = socket;
  if (PortAssociate(client->loop->port, socket, reinterpret_cast<uintptr_t>(remote)) != 0) {
    FailConnect(client, LastErrorCode());
    return;
  }
  // Set before the post, because a post that fails at once reaches FailOperation, which turns to
  // FailConnect only in this state.
  remote->state = STATE_CONNECT;
  client->remoteEnd = to;
  BeginPost(remote);
  FinishPost(remote, SocketPostConnect(socket, to, &remote->overlapped));
}

void CRelayServer::OnConnected(IO_CONTEXT* client, IO_CONTEXT* remote) {
  bool mail = remote->outboundMail != 0;
  switch (m_proxyType) {
    case PROXY_HTTPS:
      StartHandshake(client, remote, HANDSHAKE_CONNECT, mail);
      break;
    case PROXY_SOCKS4:
      StartHandshake(client, remote, HANDSHAKE_SOCKS4, mail);
      break;
    case PROXY_SOCKS5:
      StartHandshake(client, remote, HANDSHAKE_SOCKS5, mail);
      break;
    // PROXY_HTTP comes here too: it has no handshake, as PostSend rewrites its requests instead.
    default:
      StartOutbound(client, remote, mail);
      break;
  }
}

void CRelayServer::FailConnect(IO_CONTEXT* client, int error) {
  // The cause is noted before ClosePair, which writes the pair's ended record. Errors of 0 or
  // below, such as ConnectTo's -1, are noted as 0.
  NoteEnd(client, m_stopping != 0 ? PAIR_END_STOPPED : PAIR_END_CONNECT_FAILED,
          error > 0 ? error : 0);
  ClosePair(client);
}
