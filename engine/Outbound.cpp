// Outbound connections, to the destination or to the proxy: names are
// looked up off the loop (NameResolver), the connect is finished by the
// pair's loop, and the pair's deadline bounds both.
#include <algorithm>
#include <cerrno>

#include "ErrorText.h"
#include "NameResolve.h"
#include "NameResolver.h"
#include "RelayServer.h"
#include "States.h"

void CRelayServer::OutboundStep(IO_CONTEXT* client, IO_CONTEXT* remote) {
  if (m_proxyType == PROXY_SOCKS4 && m_destAddress.load() == INADDR_NONE_VALUE) {
    // A SOCKS4 request carries the destination's address.
    uint32_t address = ParseIPv4(m_addressOut);
    if (address == INADDR_NONE_VALUE) {
      Resolve(client, m_addressOut, RESOLVE_DESTINATION);
      return;
    }
    m_destAddress = address;
  }
  if (m_proxyType != PROXY_NONE) {
    uint32_t address = ParseIPv4(m_proxyHost);
    if (address == INADDR_NONE_VALUE) {
      Resolve(client, m_proxyHost, RESOLVE_TARGET);
    } else {
      ConnectTo(client, remote, EndpointIPv4(address, m_proxyPort));
    }
    return;
  }
  // The destination's address is looked up once a run.
  uint32_t address = m_destAddress.load();
  if (address == INADDR_NONE_VALUE) address = ParseIPv4(m_addressOut);
  if (address == INADDR_NONE_VALUE) {
    Resolve(client, m_addressOut, RESOLVE_TARGET);
    return;
  }
  m_destAddress = address;
  ConnectTo(client, remote, EndpointIPv4(address, m_portOut));
}

void CRelayServer::Resolve(IO_CONTEXT* client, const char* host, int32_t stage) {
  IO_CONTEXT* remote = client->remoteSide;
  remote->resolving = stage;
  SetDeadline(client, ActivityNow() + std::max<int64_t>(m_timeoutMs, 1));
  WatchOtherSide(remote);
  m_resolver->Ask(m_resolver, {host, client->pairId, client->loop->index, m_runNumber});
}

void CRelayServer::OnResolved(IO_CONTEXT* client, uint32_t address) {
  AssertOnLoop(client);
  IO_CONTEXT* remote = client->remoteSide;
  int32_t stage = remote->resolving;
  if (stage == RESOLVE_NONE) return;
  remote->resolving = RESOLVE_NONE;
  if (address == 0 || address == INADDR_NONE_VALUE) {
    FailConnect(client, 0);
    return;
  }
  if (stage == RESOLVE_DESTINATION || m_proxyType == PROXY_NONE) m_destAddress = address;
  if (stage == RESOLVE_DESTINATION) {
    OutboundStep(client, remote);
  } else {
    ConnectTo(client, remote,
              EndpointIPv4(address, m_proxyType == PROXY_NONE ? m_portOut : m_proxyPort));
  }
}

void CRelayServer::ConnectTo(IO_CONTEXT* client, IO_CONTEXT* remote, const Endpoint& to) {
  SOCKET socket = SocketCreate(to.family);
  if (socket == INVALID_SOCKET) {
    int error = LastErrorCode();
    FailConnect(client, error != 0 ? error : -1);
    return;
  }
  remote->socket = socket;
  if (PortAssociate(client->loop->port, socket, reinterpret_cast<uintptr_t>(remote)) != 0) {
    FailConnect(client, LastErrorCode());
    return;
  }
  remote->state = STATE_CONNECT;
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
    default:
      StartOutbound(client, remote, mail);
      break;
  }
}

void CRelayServer::FailConnect(IO_CONTEXT* client, int error) {
  NoteEnd(client, m_stopping != 0 ? PAIR_END_STOPPED : PAIR_END_CONNECT_FAILED,
          error > 0 ? error : 0);
  ClosePair(client);
}
