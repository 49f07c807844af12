#include "HttpTrack.h"

#include <cstring>

#include "HttpChunks.h"
#include "HttpHeaderLine.h"
#include "HttpRequestLine.h"
#include "TextScan.h"

namespace {

// The body rules shared by requests and responses, with the body at
// message offset `bodyOffset`. A message without Content-Length or chunked
// coding: a response is read until close, a request has no body.
void TrackBody(MESSAGE_TRACK& track, bool response, const HeaderFacts& facts, const char* data,
               uint32_t bytes, uint64_t base, uint64_t bodyOffset) {
  if (response && facts.connectionClose) track.closeAfterReply = 1;
  if (facts.chunked) {
    BeginChunks(track, data, bytes, base, bodyOffset);
  } else if (facts.hasLength) {
    // A negative length wraps to an end behind the body's start: the
    // message is complete at once.
    track.expectedBytes = bodyOffset + static_cast<uint64_t>(facts.length);
    track.messageComplete = track.receivedBytes >= track.expectedBytes;
  } else if (response) {
    track.http.readUntilClose = 1;
    track.messageComplete = 0;
  } else {
    track.expectedBytes = bodyOffset;  // a request without a body ends there
  }
}

void TrackRequest(MESSAGE_TRACK& track, const HeaderFacts& facts, const char* data,
                  uint32_t bytes, uint64_t base, uint64_t bodyOffset) {
  TrackBody(track, false, facts, data, bytes, base, bodyOffset);
  if (track.messageComplete) return;
  // The client waits for the server's interim reply before it sends the
  // body, so the server must be read now; the body follows afterwards.
  if (facts.expectContinue) {
    track.messageComplete = 1;
    track.http.continuePending = 1;
  }
}

// The request this reply answers was HEAD: of pipelined requests, the one
// in turn; otherwise the last one seen.
bool ReplyIsToHead(const MESSAGE_TRACK& track, const MESSAGE_TRACK& peer) {
  if (track.repliesDone < peer.requestsSeen) {
    return ((peer.http.headRequests >> (track.repliesDone % 64)) & 1) != 0;
  }
  const char* method = peer.http.method;
  return EqualsNoCase(method, method + TextLength(method, sizeof peer.http.method), "HEAD");
}

// A 1xx reply other than 101, and other than the 100 that a request
// waiting for it is sent its body on: it passes to the client, and the
// final reply is still to come.
bool IsInterim(const MESSAGE_TRACK& track, const MESSAGE_TRACK& peer) {
  if (track.http.status[0] != '1' || std::strcmp(track.http.status, "101") == 0) return false;
  return !(peer.http.continuePending != 0 && std::strcmp(track.http.status, "100") == 0);
}

void TrackResponse(MESSAGE_TRACK& track, const MESSAGE_TRACK& peer, const HeaderFacts& facts,
                   const char* data, uint32_t bytes, uint64_t base, uint64_t bodyOffset) {
  if (IsInterim(track, peer)) {
    track.messageComplete = 0;
    track.http.httpPart = HTTP_PART_BODY;
    track.expectedBytes = 0;
    if (bodyOffset - base < bytes) {
      track.http.restartAt = static_cast<uint32_t>(bodyOffset - base);
    } else {
      track.http.endedInTurn = 1;
    }
    return;
  }
  track.expectedBytes = bodyOffset;  // where a reply without a body ends
  const char* method = peer.http.method;
  const char* methodEnd = method + TextLength(method, sizeof peer.http.method);
  if (EqualsNoCase(method, methodEnd, "CONNECT") || ReplyIsToHead(track, peer)) return;
  if (track.http.status[0] == '5') {
    track.closeAfterReply = 1;
  } else if (track.http.status[0] == '1' || std::strcmp(track.http.status, "204") == 0 ||
             std::strcmp(track.http.status, "304") == 0) {
    return;
  }
  TrackBody(track, true, facts, data, bytes, base, bodyOffset);
}

// The header block ended at message offset `bodyOffset`, in this receive:
// its rules apply as if it had come in one.
void EndHeaderBlock(MESSAGE_TRACK& track, const MESSAGE_TRACK& peer, const char* data,
                    uint32_t bytes, uint64_t base, uint64_t bodyOffset) {
  const int32_t part = track.http.httpPart;
  track.http.httpPart = HTTP_PART_BODY;
  track.messageComplete = 1;
  if (part == HTTP_PART_PROXY_HEAD) {
    // The proxy's answer to our CONNECT: what follows it is the tunnel's.
    if (track.http.status[0] != '2') track.closeAfterReply = 1;
    return;
  }
  const bool request = part == HTTP_PART_REQUEST_HEAD;
  HeaderFacts facts = GatheredFacts(track.http);
  if (request) {
    TrackRequest(track, facts, data, bytes, base, bodyOffset);
  } else {
    TrackResponse(track, peer, facts, data, bytes, base, bodyOffset);
  }
}

// The line in progress at the end of this receive, [line, end), is
// followed into the next. A NUL ends every search at it, so a block holding
// one cannot be followed, nor a proxy's answer beyond its one receive: the
// next receive then completes the message.
void CarryHeaderLine(MESSAGE_TRACK& track, const char* line, const char* end) {
  uint32_t count = static_cast<uint32_t>(end - line);
  if (track.http.httpPart == HTTP_PART_PROXY_HEAD || TextLength(line, count) < count) {
    track.http.httpPart = HTTP_PART_BODY;
    track.expectedBytes = 0;
    return;
  }
  if (count > 0 && end[-1] == '\r') {
    --end;
    track.http.headerLineState |= HEADER_LINE_AFTER_CR;
  }
  FeedHeaderLine(track.http, line, end);
}

// A line ended just before `next`; true when it was the empty line that
// ends the block (whose rules are then applied).
bool LineEnded(MESSAGE_TRACK& track, const MESSAGE_TRACK& peer, const char* data, uint32_t bytes,
               uint64_t base, const char* next) {
  if ((track.http.headerSeen & HEADER_FIRST_LINE_ENDED) == 0) {
    track.http.headerSeen |= HEADER_FIRST_LINE_ENDED;  // the request or status line
  } else if (track.http.headerLineLength == 0) {
    EndHeaderBlock(track, peer, data, bytes, base, HttpOffset(next, data, base));
    return true;
  } else {
    EndHeaderLine(track.http);
  }
  BeginHeaderLine(track.http);
  return false;
}

// Reads the header block's lines from `line` on, each followed over the
// receives that carry it, and applies the header rules once the empty line
// is in.
void ReadHeaderBlock(MESSAGE_TRACK& track, const MESSAGE_TRACK& peer, const char* data,
                     uint32_t bytes, uint64_t base, const char* line) {
  static const char kCr = '\r';
  const char* end = data + bytes;
  if (track.http.headerLineState & HEADER_LINE_AFTER_CR) {
    track.http.headerLineState &= ~HEADER_LINE_AFTER_CR;
    if (data[0] == '\n') {
      line = data + 1;
      if (LineEnded(track, peer, data, bytes, base, line)) return;
    } else {
      FeedHeaderLine(track.http, &kCr, &kCr + 1);
    }
  }
  for (;;) {
    const char* crlf = FindCrlf(line, end);
    if (crlf == nullptr) {
      CarryHeaderLine(track, line, end);
      return;
    }
    FeedHeaderLine(track.http, line, crlf);
    line = crlf + 2;
    if (LineEnded(track, peer, data, bytes, base, line)) return;
  }
}

// A reply's status: its bytes at offsets 9 to 11 up to a NUL, taken from
// each receive of the header block that holds them.
void CompleteStatus(MESSAGE_TRACK& track, const char* data, uint32_t bytes, uint64_t base) {
  for (uint64_t at = 9 + TextLength(track.http.status, 3);
       at < 12 && at >= base && at - base < bytes; ++at) {
    if (data[at - base] == '\0') return;
    track.http.status[at - 9] = data[at - base];
  }
}

// A request whose first line has been read: one more reply is owed.
void CountRequest(MESSAGE_TRACK& track) {
  const char* method = track.http.method;
  uint64_t bit = uint64_t{1} << (track.requestsSeen % 64);
  if (EqualsNoCase(method, method + TextLength(method, sizeof track.http.method), "HEAD")) {
    track.http.headRequests |= bit;
  } else {
    track.http.headRequests &= ~bit;
  }
  ++track.requestsSeen;
}

// A first line that is no HTTP: the message is taken as complete with this
// receive, and nothing more of it is read.
void NotHttp(MESSAGE_TRACK& track) {
  track.trackMode = TRACK_NONE;
  std::memset(track.http.method, 0, sizeof track.http.method);
  std::memset(track.http.url, 0, sizeof track.http.url);
  track.http.httpPart = HTTP_PART_BODY;
  track.messageComplete = 1;
}

constexpr char kStatusStart[] = "HTTP/1.";  // then '0' or '1'
constexpr uint32_t STATUS_VERSION_END = sizeof kStatusStart;

// Reads a reply's first 8 bytes on: true once they are in and HTTP.
bool ReadStatusVersion(MESSAGE_TRACK& track, const char* data, uint32_t bytes, uint64_t base) {
  const char* end = data + bytes;
  const char* p = data;
  for (; p < end; ++p) {
    uint64_t at = HttpOffset(p, data, base);
    if (at == STATUS_VERSION_END - 1) {
      if (*p != '0' && *p != '1') break;
      track.trackMode = *p == '0' ? TRACK_HTTP10 : TRACK_HTTP11;
      return true;
    }
    if (*p != kStatusStart[at]) break;
  }
  // A proxy's answer is judged on its one receive.
  if (p < end || track.http.httpPart == HTTP_PART_PROXY_LINE) {
    NotHttp(track);
  }
  return false;
}

// The body of a message whose header block is in: counted by its length,
// or walked from size line to size line.
void ReadBody(MESSAGE_TRACK& track, const char* data, uint32_t bytes, uint64_t base) {
  if (track.http.chunked) {
    ContinueChunks(track, data, bytes, base);
  } else {
    track.messageComplete = track.receivedBytes >= track.expectedBytes;
  }
}

// Reads this receive's bytes of the message, `data` at message offset
// `base` (receivedBytes already past them), from the part it is in: each
// part hands the rest of the receive to the next, until the bytes run out
// or the message ends.
void Read(MESSAGE_TRACK& track, const MESSAGE_TRACK& peer, const char* data, uint32_t bytes,
          uint64_t base) {
  switch (track.http.httpPart) {
    case HTTP_PART_REQUEST_LINE: {
      const char* headers = nullptr;
      switch (ReadRequestLine(track, data, bytes, base, &headers)) {
        case REQUEST_LINE_GOES_ON: return;
        case REQUEST_LINE_NOT_HTTP: NotHttp(track); return;
        case REQUEST_LINE_HTTP: CountRequest(track); break;
      }
      track.http.httpPart = HTTP_PART_REQUEST_HEAD;
      track.http.headerSeen |= HEADER_FIRST_LINE_ENDED;
      BeginHeaderLine(track.http);
      ReadHeaderBlock(track, peer, data, bytes, base, headers);
      return;
    }
    case HTTP_PART_STATUS_LINE:
    case HTTP_PART_PROXY_LINE: {
      if (!ReadStatusVersion(track, data, bytes, base)) return;
      track.http.httpPart = track.http.httpPart == HTTP_PART_PROXY_LINE ? HTTP_PART_PROXY_HEAD
                                                                        : HTTP_PART_RESPONSE_HEAD;
      CompleteStatus(track, data, bytes, base);
      ReadHeaderBlock(track, peer, data, bytes, base, data);
      return;
    }
    case HTTP_PART_RESPONSE_HEAD:
      CompleteStatus(track, data, bytes, base);
      ReadHeaderBlock(track, peer, data, bytes, base, data);
      return;
    case HTTP_PART_REQUEST_HEAD:
      ReadHeaderBlock(track, peer, data, bytes, base, data);
      return;
    case HTTP_PART_TRAILER:
      ContinueTrailer(track, data, bytes, base);
      return;
    default:
      ReadBody(track, data, bytes, base);
      return;
  }
}

}  // namespace

void HttpEnded(TRACK_KIND kind, MESSAGE_TRACK& track, const MESSAGE_TRACK& peer, uint32_t bytes,
               uint64_t base) {
  if (!track.messageComplete || track.http.continuePending || track.http.readUntilClose) return;
  const bool http = track.trackMode == TRACK_HTTP10 || track.trackMode == TRACK_HTTP11;
  uint64_t end = track.expectedBytes;
  bool more = end >= base && end - base < bytes;
  if (kind == KIND_SERVER_DATA) {
    // The 100 a request waited for, and a 101, are no final replies. What
    // is no HTTP reply still answers a request, so that the count never
    // waits for a reply that will not come.
    if (http && track.http.status[0] == '1') return;
    ++track.repliesDone;
    if (!http || track.repliesDone >= peer.requestsSeen) return;
    track.messageComplete = 0;  // more replies are owed: the server's turn goes on
    if (more) {
      track.http.restartAt = static_cast<uint32_t>(end - base);
    } else {
      track.http.endedInTurn = 1;
    }
  } else if (kind == KIND_CLIENT_DATA && http && more) {
    track.http.restartAt = static_cast<uint32_t>(end - base);
  }
}

void HttpBegin(TRACK_KIND kind, MESSAGE_TRACK& track, const MESSAGE_TRACK& peer,
               const char* data, uint32_t bytes) {
  switch (kind) {
    case KIND_CLIENT_DATA: track.http.httpPart = HTTP_PART_REQUEST_LINE; break;
    case KIND_SERVER_DATA: track.http.httpPart = HTTP_PART_STATUS_LINE; break;
    case KIND_PROXY_ANSWER: track.http.httpPart = HTTP_PART_PROXY_LINE; break;
    default: return;
  }
  track.messageComplete = 0;
  Read(track, peer, data, bytes, 0);
}

void HttpContinue(MESSAGE_TRACK& track, const MESSAGE_TRACK& peer, const char* data,
                  uint32_t bytes, uint64_t base) {
  Read(track, peer, data, bytes, base);
}
