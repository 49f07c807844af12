#pragma once
// HTTP/1.0 and HTTP/1.1 message boundaries, read by one resumable walk over
// the bytes as they come: the request or status line, the header block,
// the body by Content-Length or chunked coding, interim replies and
// pipelined messages. Its place is httpPart and the fields beside it; at
// the end of a receive it stops where it is, and the next receive goes on
// from there. Works on one side's record; the server side reads the
// request's method from the client side's record (`peer`).
#include <cstdint>

#include "MessageTrack.h"

// Where a message's reading stands (HTTP_TRACK::httpPart).
enum : int32_t {
  HTTP_PART_BODY = 0,           // the header block is in (or not followed)
  HTTP_PART_REQUEST_HEAD = 1,   // a request's header block goes on
  HTTP_PART_RESPONSE_HEAD = 2,  // a response's header block goes on
  HTTP_PART_TRAILER = 3,        // after the last chunk, up to the empty line
  HTTP_PART_REQUEST_LINE = 4,   // a request line goes on
  HTTP_PART_STATUS_LINE = 5,    // a status line goes on before its version is in
  HTTP_PART_PROXY_LINE = 6,     // a proxy's answer to our CONNECT, read in its one receive:
  HTTP_PART_PROXY_HEAD = 7,     // its version, then its header block
};

// The message offset of `at`, a byte of a receive whose data begins at
// message offset `base`.
inline uint64_t HttpOffset(const char* at, const char* data, uint64_t base) {
  return base + static_cast<uint64_t>(at - data);
}

// A receive that begins a message (the record was reset and
// messageComplete is still set). Client data is read as a request, server
// data and a proxy's answer as a response; any other kind leaves
// TRACK_NONE (complete).
void HttpBegin(TRACK_KIND kind, MESSAGE_TRACK& track, const MESSAGE_TRACK& peer, const char* data,
               uint32_t bytes);

// After a receive, once its message has ended: pipelining. A request that
// ended inside the receive has the next one behind it (restartAt); a final
// reply ends the server's turn only once every request seen has its reply,
// else the next reply begins behind it (restartAt) or with the next
// receive (endedInTurn). `bytes` and `base` are the receive's as passed
// to HttpBegin or HttpContinue.
void HttpEnded(TRACK_KIND kind, MESSAGE_TRACK& track, const MESSAGE_TRACK& peer, uint32_t bytes,
               uint64_t base);

// A receive that continues a message where the last one left it; `base`
// is the message offset at which `data` begins (receivedBytes has already
// been advanced past it). Chunk size and trailer lines look back at data[-1]
// (the tail's last byte) for a CR LF cut in two, so the caller keeps the
// tail after every receive that leaves a message open.
void HttpContinue(MESSAGE_TRACK& track, const MESSAGE_TRACK& peer, const char* data,
                  uint32_t bytes, uint64_t base);
