#include "RequestRewrite.h"

#include <strings.h>

#include <cstdio>
#include <cstring>

#include "ProxyMessages.h"

bool BeginsWithGetSlash(const char* data, uint32_t length) {
  return length >= 5 && strncasecmp(data, "GET /", 5) == 0;
}

uint32_t RewriteRequestLine(char* out, uint32_t capacity, const char* data, uint32_t length,
                            const char* host, uint16_t port) {
  if (capacity == 0) return 0;
  const bool brackets = HostNeedsBrackets(host);
  int prefix = std::snprintf(out, capacity, "GET http://%s%s%s:%d", brackets ? "[" : "", host,
                             brackets ? "]" : "", port);
  if (prefix < 0) return 0;
  uint32_t written = static_cast<uint32_t>(prefix);
  if (written >= capacity) return capacity - 1;
  uint32_t rest = length - 4;
  if (rest > capacity - written) rest = capacity - written;
  std::memcpy(out + written, data + 4, rest);
  return written + rest;
}
