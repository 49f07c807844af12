// Outbound connections: to the destination, or to the proxy.
#include <cerrno>

#include "ErrorText.h"
#include "NameResolve.h"
#include "RelayServer.h"

uint32_t CRelayServer::ResolveHost(const char* host) {
  uint32_t address = ParseIPv4(host);
  if (address != 0xFFFFFFFFu) return address;
  address = LookupIPv4(host);
  if (address == 0) return 0xFFFFFFFFu;
  return address;
}

int CRelayServer::ConnectRemote(SOCKET* socket, int32_t* useConnect, int32_t* useSocks,
                                int32_t* socksVersion) {
  *useConnect = 0;
  *useSocks = 0;
  *socksVersion = 0;
  uint32_t address;
  uint16_t port;
  if (m_proxyType == PROXY_NONE) {
    if (m_destAddress.load() == 0xFFFFFFFFu) {
      uint32_t resolved = ResolveHost(m_addressOut);
      if (resolved == 0xFFFFFFFFu) return -1;
      m_destAddress = resolved;
    }
    address = m_destAddress.load();
    port = m_portOut;
  } else {
    address = ResolveHost(m_proxyHost);
    if (address == 0xFFFFFFFFu) return -1;
    port = m_proxyPort;
  }
  int rc = ConnectWithTimeout(socket, address, port, m_timeoutMs, m_stopEvent);
  if (rc != 0) return rc;
  switch (m_proxyType) {
    case PROXY_HTTPS:
      *useConnect = 1;
      break;
    case PROXY_SOCKS4:
      *useSocks = 1;
      *socksVersion = 4;
      break;
    case PROXY_SOCKS5:
      *useSocks = 1;
      *socksVersion = 5;
      break;
    default:
      break;
  }
  return 0;
}

int CRelayServer::ConnectWithTimeout(SOCKET* socket, uint32_t address, uint16_t port,
                                     uint32_t timeoutMs, EVENT stopEvent) {
  *socket = INVALID_SOCKET;
  SOCKET candidate = SocketCreate();
  if (candidate == INVALID_SOCKET) {
    int error = LastErrorCode();
    return error != 0 ? error : -1;
  }
  int error = SocketConnectStart(candidate, address, port);
  if (error == EINPROGRESS) {
    error = SocketWaitConnect(candidate, stopEvent, timeoutMs);
    if (error == 0) error = SocketConnectResult(candidate);
  }
  if (error != 0) {
    SocketClose(candidate);
    return error;
  }
  *socket = candidate;
  return 0;
}
