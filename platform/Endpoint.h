#pragma once
// An address with its port: the one form in which the socket layer, the
// engine, its records and the log lines pass the ends of a connection. The
// family says which address the record holds; an IPv6 address that maps an
// IPv4 one (::ffff:a.b.c.d) is held as that IPv4 address, so that such a
// client is an IPv4 client everywhere.
#include <cstdint>
#include <string>

enum : uint16_t { ENDPOINT_NONE = 0, ENDPOINT_IPV4 = 4, ENDPOINT_IPV6 = 6 };

struct Endpoint {
  uint16_t family;   // ENDPOINT_*
  uint16_t port;     // host order
  uint32_t ipv4;     // ENDPOINT_IPV4: network byte order
  uint8_t ipv6[16];  // ENDPOINT_IPV6: network byte order
  uint32_t scope;    // ENDPOINT_IPV6: the interface of a link-local address, 0 for none

  bool operator==(const Endpoint&) const = default;
};

inline Endpoint EndpointIPv4(uint32_t address, uint16_t port) {
  Endpoint endpoint{};
  endpoint.family = ENDPOINT_IPV4;
  endpoint.port = port;
  endpoint.ipv4 = address;
  return endpoint;
}

Endpoint EndpointIPv6(const uint8_t (&address)[16], uint16_t port, uint32_t scope = 0);

// "192.0.2.1:8080", "[2001:db8::1]:443", "[fe80::1%eth0]:80": as every
// table and log line shows an endpoint.
std::string EndpointText(const Endpoint& endpoint);
// The address alone: "192.0.2.1", "2001:db8::1", "fe80::1%eth0".
std::string AddressText(const Endpoint& endpoint);
