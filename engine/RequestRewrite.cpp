/*
 * Adapts the start of a client's request for an HTTP proxy, writing the output from left to right
 * in one pass. The order is the absolute URL prefix, the rest of the request line, the inserted
 * header text, then the remaining bytes. Lines are found by their LF, and an offset of 0 can stand
 * for "none" because the offset behind an LF is at least 1.
 */
#include "RequestRewrite.h"

#include <strings.h>

#include <cstdio>
#include <cstring>

#include "ProxyMessages.h"

namespace {

// The offset behind the first line end, 0 when there is none.
uint32_t LineEnd(const char* data, uint32_t from, uint32_t length) {
  const void* lf = std::memchr(data + from, '\n', length - from);
  return lf == nullptr ? 0 : static_cast<uint32_t>(static_cast<const char*>(lf) - data) + 1;
}

}  // namespace

bool BeginsWithGetSlash(const char* data, uint32_t length) {
  return length >= 5 && strncasecmp(data, "GET /", 5) == 0;
}

bool HasProxyAuthorization(const char* data, uint32_t length) {
  static constexpr char NAME[] = "Proxy-Authorization:";
  constexpr uint32_t NAME_LENGTH = sizeof NAME - 1;
  uint32_t line = LineEnd(data, 0, length);
  while (line != 0 && line < length && data[line] != '\r' && data[line] != '\n') {
    // The remaining length is tested first, so a name cut off by the end of the data is neither
    // read past nor counted.
    if (length - line >= NAME_LENGTH && strncasecmp(data + line, NAME, NAME_LENGTH) == 0) {
      return true;
    }
    line = LineEnd(data, line, length);
  }
  return false;
}

uint32_t RewriteRequest(char* out, uint32_t capacity, const char* data, uint32_t length,
                        const char* host, uint16_t port, const char* header) {
  if (capacity == 0) return 0;
  uint32_t written = 0;
  uint32_t from = 0;
  auto put = [&](const char* bytes, uint32_t count) {
    if (count > capacity - written) count = capacity - written;
    std::memcpy(out + written, bytes, count);
    written += count;
  };
  if (host != nullptr) {
    const bool brackets = HostNeedsBrackets(host);
    int prefix = std::snprintf(out, capacity, "GET http://%s%s%s:%d", brackets ? "[" : "", host,
                               brackets ? "]" : "", port);
    if (prefix < 0) return 0;
    written = static_cast<uint32_t>(prefix);
    // snprintf returns the length it wanted to write, so a value of capacity or more means a cut
    // prefix whose terminator took the last byte.
    if (written >= capacity) return capacity - 1;
    from = 4;
  }
  uint32_t lineEnd = header != nullptr ? LineEnd(data, from, length) : 0;
  if (lineEnd != 0) {
    put(data + from, lineEnd - from);
    put(header, static_cast<uint32_t>(std::strlen(header)));
    from = lineEnd;
  }
  put(data + from, length - from);
  return written;
}

uint32_t RewriteRequestLine(char* out, uint32_t capacity, const char* data, uint32_t length,
                            const char* host, uint16_t port) {
  return RewriteRequest(out, capacity, data, length, host, port, nullptr);
}
