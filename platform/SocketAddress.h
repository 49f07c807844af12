/*
 * Converts both ways between Endpoint and the socket calls' address structures. SocketAddressOf
 * fills a generic storage block through the view its family needs and records that view's size for
 * the call; EndpointOf picks the view from ss_family. Ports change byte order on the way, while
 * the address bytes are copied as they stand.
 */
#pragma once
// Endpoints as the system's socket calls take and give them (inside
// platform/ only).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>

#include "Endpoint.h"

struct SocketAddress {
  sockaddr_storage storage;
  socklen_t length;

  const sockaddr* Get() const { return reinterpret_cast<const sockaddr*>(&storage); }
};

inline SocketAddress SocketAddressOf(const Endpoint& endpoint) {
  // Zeroed, so fields not set below, such as sin6_flowinfo, reach the kernel as 0.
  SocketAddress address{};
  if (endpoint.family == ENDPOINT_IPV6) {
    auto* sa = reinterpret_cast<sockaddr_in6*>(&address.storage);
    sa->sin6_family = AF_INET6;
    sa->sin6_port = htons(endpoint.port);
    std::memcpy(&sa->sin6_addr, endpoint.ipv6, sizeof endpoint.ipv6);
    sa->sin6_scope_id = endpoint.scope;
    address.length = sizeof *sa;
  } else {
    // Every family value but ENDPOINT_IPV6 is written as IPv4.
    auto* sa = reinterpret_cast<sockaddr_in*>(&address.storage);
    sa->sin_family = AF_INET;
    sa->sin_port = htons(endpoint.port);
    sa->sin_addr.s_addr = endpoint.ipv4;
    address.length = sizeof *sa;
  }
  return address;
}

// An address of a family other than the two reads as no endpoint.
inline Endpoint EndpointOf(const sockaddr_storage& storage) {
  if (storage.ss_family == AF_INET6) {
    const auto* sa = reinterpret_cast<const sockaddr_in6*>(&storage);
    uint8_t address[16];
    std::memcpy(address, &sa->sin6_addr, sizeof address);
    return EndpointIPv6(address, ntohs(sa->sin6_port), sa->sin6_scope_id);
  }
  if (storage.ss_family == AF_INET) {
    const auto* sa = reinterpret_cast<const sockaddr_in*>(&storage);
    return EndpointIPv4(sa->sin_addr.s_addr, ntohs(sa->sin_port));
  }
  return Endpoint{};
}
