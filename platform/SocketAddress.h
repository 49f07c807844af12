#pragma once
// Endpoints as the system's socket calls take and give them (inside
// platform/ only).
#include <arpa/inet.h>
#include <netinet/in.h>

#include "Endpoint.h"

inline sockaddr_in SocketAddressOf(const Endpoint& endpoint) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(endpoint.port);
  sa.sin_addr.s_addr = endpoint.ipv4;
  return sa;
}

inline Endpoint EndpointOf(const sockaddr_in& sa) {
  return EndpointIPv4(sa.sin_addr.s_addr, ntohs(sa.sin_port));
}
