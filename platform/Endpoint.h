#pragma once
// An address with its port: the one form in which the socket layer, the
// engine, its records and the log lines pass the ends of a connection.
// IPv4 for now; the family says which address the record holds.
#include <cstdint>
#include <string>

enum : uint16_t { ENDPOINT_NONE = 0, ENDPOINT_IPV4 = 4 };

struct Endpoint {
  uint16_t family;  // ENDPOINT_*
  uint16_t port;    // host order
  uint32_t ipv4;    // network byte order

  bool operator==(const Endpoint&) const = default;
};

inline Endpoint EndpointIPv4(uint32_t address, uint16_t port) {
  return Endpoint{ENDPOINT_IPV4, port, address};
}

// "192.0.2.1:8080", as every table and log line shows an endpoint.
std::string EndpointText(const Endpoint& endpoint);
