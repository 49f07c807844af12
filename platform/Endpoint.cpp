#include "Endpoint.h"

#include <cstdio>

std::string EndpointText(const Endpoint& endpoint) {
  const auto* b = reinterpret_cast<const unsigned char*>(&endpoint.ipv4);
  char text[32];
  std::snprintf(text, sizeof text, "%u.%u.%u.%u:%u", b[0], b[1], b[2], b[3], endpoint.port);
  return text;
}
