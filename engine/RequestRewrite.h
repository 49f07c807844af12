#pragma once
// The rewrite of a request that goes to an HTTP proxy: one that begins
// "GET /" (any case) goes out as "GET http://host:port/...", so that the
// proxy receives an absolute URL, and the relay's login goes behind its
// request line.
//
// Both are done on the send that begins a request, and see only the bytes
// of that send: a request line that goes on past it gets no login, and a
// Proxy-Authorization line of the client's own counts only where it lies
// in the header block within it.
#include <cstdint>

bool BeginsWithGetSlash(const char* data, uint32_t length);

// A "Proxy-Authorization:" header line (any case) among the request's
// header lines in data[0 .. length-1], up to the empty line that ends them.
bool HasProxyAuthorization(const char* data, uint32_t length);

// Writes the request in data[0 .. length-1] to `out` (room for `capacity`
// bytes) and returns the length written: with `host` (not null) "GET " as
// "GET http://<host>:<port>", an IPv6 literal host in brackets; with
// `header` (a text of whole lines, or null) that text behind the request
// line's line end, where it has one. Nothing is written beyond capacity: a
// request that would not fit is cut there.
uint32_t RewriteRequest(char* out, uint32_t capacity, const char* data, uint32_t length,
                        const char* host, uint16_t port, const char* header);

// RewriteRequest with the host and no header.
uint32_t RewriteRequestLine(char* out, uint32_t capacity, const char* data, uint32_t length,
                            const char* host, uint16_t port);
