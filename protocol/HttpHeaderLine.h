#pragma once
// The header lines of an HTTP message, read byte by byte as they come, so
// that a line cut anywhere, however long, is judged as if it had come whole.
// What the block says is gathered in the record's header fields: the first
// Content-Length, chunked coding, and whether Connection is "close" and
// Expect "100-continue".
#include <cstdint>

#include "MessageTrack.h"

// What the header block says, gathered line by line; the first
// Content-Length, Connection and Expect count, as a search over the whole
// block would find them.
struct HeaderFacts {
  bool chunked;
  bool hasLength;
  int64_t length;
  bool connectionClose;
  bool expectContinue;
};

// HTTP_TRACK::headerSeen: the first line (request or status line) has ended.
enum : uint32_t { HEADER_FIRST_LINE_ENDED = 1u << 0 };
// HTTP_TRACK::headerLineState: the last receive ended with a CR in the
// line: the LF of its CR LF, or a byte of the line, comes first in the next.
enum : uint32_t { HEADER_LINE_AFTER_CR = 1u << 9 };

// A header line begins (after the first line or an ended header line).
void BeginHeaderLine(HTTP_TRACK& http);
// The next bytes [p, end) of the line in progress (no CR LF among them).
void FeedHeaderLine(HTTP_TRACK& http, const char* p, const char* end);
// The line in progress has ended with its CR LF.
void EndHeaderLine(HTTP_TRACK& http);
// What the lines ended so far have shown.
HeaderFacts GatheredFacts(const HTTP_TRACK& http);
