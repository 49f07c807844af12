/*
 * Builds endpoints from raw IPv6 bytes and renders endpoints as text. Mapped IPv4 addresses become
 * IPv4 endpoints on the way in, so the text functions choose their form by family alone.
 * EndpointText puts the port, and brackets for IPv6, around what AddressText gives.
 */
#include "Endpoint.h"

#include <arpa/inet.h>
#include <net/if.h>

#include <cstdio>
#include <cstring>

Endpoint EndpointIPv6(const uint8_t (&address)[16], uint16_t port, uint32_t scope) {
  static constexpr uint8_t MAPPED_PREFIX[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
  if (std::memcmp(address, MAPPED_PREFIX, sizeof MAPPED_PREFIX) == 0) {
    uint32_t ipv4;
    std::memcpy(&ipv4, address + 12, sizeof ipv4);
    return EndpointIPv4(ipv4, port);
  }
  Endpoint endpoint{};
  endpoint.family = ENDPOINT_IPV6;
  endpoint.port = port;
  std::memcpy(endpoint.ipv6, address, sizeof endpoint.ipv6);
  endpoint.scope = scope;
  return endpoint;
}

std::string AddressText(const Endpoint& endpoint) {
  char text[INET6_ADDRSTRLEN + IF_NAMESIZE + 2];
  if (endpoint.family != ENDPOINT_IPV6) {
    // Network order puts the first octet at the lowest address, so reading bytes prints them
    // correctly on either endianness.
    const auto* b = reinterpret_cast<const unsigned char*>(&endpoint.ipv4);
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
    return text;
  }
  char address[INET6_ADDRSTRLEN] = {};
  inet_ntop(AF_INET6, endpoint.ipv6, address, sizeof address);
  char zone[IF_NAMESIZE + 1] = {};
  if (endpoint.scope != 0) {
    char name[IF_NAMESIZE] = {};
    // An interface that is gone is still named, by its number.
    if (if_indextoname(endpoint.scope, name) != nullptr) {
      std::snprintf(zone, sizeof zone, "%%%s", name);
    } else {
      std::snprintf(zone, sizeof zone, "%%%u", endpoint.scope);
    }
  }
  std::snprintf(text, sizeof text, "%s%s", address, zone);
  return text;
}

std::string EndpointText(const Endpoint& endpoint) {
  const std::string port = ":" + std::to_string(endpoint.port);
  if (endpoint.family != ENDPOINT_IPV6) return AddressText(endpoint) + port;
  return "[" + AddressText(endpoint) + "]" + port;
}
