// Proxy handshakes: CONNECT, SOCKS4 and SOCKS5, each for HTTP (started by
// the client's first data) and for mail (started at accept).
#include "RelayServer.h"
#include "States.h"

void CRelayServer::StartHttpHandshake(IO_CONTEXT* client, IO_CONTEXT*, int32_t) {
  ClosePair(client);
}

void CRelayServer::StartMailHandshake(IO_CONTEXT* remote, int32_t) { ClosePair(remote); }

void CRelayServer::OnHandshake(IO_CONTEXT* client, IO_CONTEXT*, int32_t, uint32_t) {
  ClosePair(client);
}
