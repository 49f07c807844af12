#pragma once
// The request-line rewrite for sends to the destination: a request that
// begins "GET /" (any case) goes out as "GET http://host:port/...", so that
// an HTTP proxy receives an absolute URL.
#include <cstdint>

bool BeginsWithGetSlash(const char* data, uint32_t length);

// Writes "GET http://<host>:<port>", an IPv6 literal host in brackets, and
// data[4 .. length-1] to `out` (room for `capacity` bytes) and returns the
// length written. Nothing is written beyond capacity: a request that would
// not fit is cut there.
uint32_t RewriteRequestLine(char* out, uint32_t capacity, const char* data, uint32_t length,
                            const char* host, uint16_t port);
