#include "HttpTrack.h"

#include <cstring>

#include "TextScan.h"

namespace {

enum : uint32_t { CHUNK_LINE_MAX = sizeof(MESSAGE_TRACK::chunkLine) - 1 };

void ParseRequestLine(MESSAGE_TRACK& track, const char* data, uint32_t bytes) {
  const char* end = data + bytes;
  const char* lineEnd = FindText(data, end, "\r\n");
  if (lineEnd == nullptr) return;
  const char* version = FindText(data, lineEnd, " HTTP/1.0");
  if (version != nullptr) {
    track.trackMode = TRACK_HTTP10;
  } else if ((version = FindText(data, lineEnd, " HTTP/1.1")) != nullptr) {
    track.trackMode = TRACK_HTTP11;
  } else {
    return;
  }
  const char* space = static_cast<const char*>(std::memchr(data, ' ', static_cast<size_t>(lineEnd - data)));
  CopyText(track.method, sizeof track.method, data, static_cast<uint32_t>(space - data));
  const char* target = space + 1;
  while (target < version && *target == ' ') ++target;
  if (target < version) {
    CopyText(track.url, sizeof track.url, target, static_cast<uint32_t>(version - target));
  }
}

void ParseStatusLine(MESSAGE_TRACK& track, const char* data, uint32_t bytes) {
  if (StartsWith(data, "HTTP/1.0")) {
    track.trackMode = TRACK_HTTP10;
  } else if (StartsWith(data, "HTTP/1.1")) {
    track.trackMode = TRACK_HTTP11;
  } else {
    return;
  }
  if (bytes > 9) CopyText(track.status, sizeof track.status, data + 9, bytes - 9);
}

// The value of a header found at `name` (pointing at its leading CR LF):
// from the first non-space after the colon up to the line's CR LF.
bool HeaderValueIs(const char* name, const char* blockEnd, const char* word) {
  const char* value = static_cast<const char*>(std::memchr(name, ':', static_cast<size_t>(blockEnd - name)));
  if (value == nullptr) return false;
  ++value;
  while (value < blockEnd && *value == ' ') ++value;
  const char* valueEnd = FindText(value, blockEnd, "\r\n");
  return valueEnd != nullptr && EqualsNoCase(value, valueEnd, word);
}

uint32_t Offset(const char* at, const char* data, uint32_t base) {
  return base + static_cast<uint32_t>(at - data);
}

// Reads the chunk size ending at the CR LF at message offset `crlfOffset`
// and moves expectedBytes to the next size line. A negative size (or one
// that would wrap the offsets) cannot be followed: it ends the message
// like a size of 0, so that the walk always moves forward.
void TakeChunkSize(MESSAGE_TRACK& track, int32_t size, uint32_t crlfOffset) {
  uint32_t next = crlfOffset + 2 + static_cast<uint32_t>(size) + 2;
  if (size <= 0 || next <= crlfOffset) {
    if (size == 0) track.expectedBytes = next;
    track.messageComplete = 1;
    return;
  }
  track.expectedBytes = next;
}

// Walks the size lines that lie in this receive, from the one at message
// offset `lineOffset`; `data` begins at message offset `base`.
void WalkChunks(MESSAGE_TRACK& track, const char* data, uint32_t bytes, uint32_t base,
                uint32_t lineOffset) {
  const char* end = data + bytes;
  for (;;) {
    const char* line = data + (lineOffset - base);
    const char* crlf = FindText(line, end, "\r\n");
    if (crlf == nullptr) {
      CopyText(track.chunkLine, sizeof track.chunkLine, line, static_cast<uint32_t>(end - line));
      track.expectedBytes = lineOffset;
      return;
    }
    TakeChunkSize(track, ReadHex(line, crlf), Offset(crlf, data, base));
    if (track.messageComplete || track.expectedBytes >= track.receivedBytes) return;
    lineOffset = track.expectedBytes;
  }
}

// The body rules shared by requests and responses. A message without
// Content-Length or chunked coding: a response is read until close, a
// request has no body.
void TrackBody(MESSAGE_TRACK& track, bool response, const char* data, uint32_t bytes,
               const char* blockEnd, uint32_t bodyOffset) {
  const char* chunked = FindText(data, blockEnd, "\r\nTransfer-Encoding: chunked");
  const char* length = chunked ? nullptr : FindText(data, blockEnd, "\r\nContent-Length:");
  if (response) {
    const char* connection = FindText(data, blockEnd, "\r\nConnection:");
    if (connection != nullptr && HeaderValueIs(connection, blockEnd, "close")) {
      track.closeAfterReply = 1;
    }
  }
  if (chunked != nullptr) {
    track.chunked = 1;
    track.chunkLine[0] = '\0';
    track.messageComplete = 0;
    WalkChunks(track, data, bytes, 0, bodyOffset);
  } else if (length != nullptr) {
    const char* value = length + sizeof "\r\nContent-Length:" - 1;
    const char* lineEnd = FindText(value, blockEnd, "\r\n");
    track.expectedBytes = bodyOffset + static_cast<uint32_t>(ReadDecimal(value, lineEnd));
    track.messageComplete = track.receivedBytes >= track.expectedBytes;
  } else if (response) {
    track.readUntilClose = 1;
    track.messageComplete = 0;
  }
}

void TrackRequest(MESSAGE_TRACK& track, const char* data, uint32_t bytes, const char* blockEnd,
                  uint32_t bodyOffset) {
  TrackBody(track, false, data, bytes, blockEnd, bodyOffset);
  if (track.messageComplete) return;
  // The client waits for the server's interim reply before it sends the
  // body, so the server must be read now; the body follows afterwards.
  const char* expect = FindTextNoCase(data, blockEnd, "\r\nExpect:");
  if (expect != nullptr && HeaderValueIs(expect, blockEnd, "100-continue")) {
    track.messageComplete = 1;
    track.continuePending = 1;
  }
}

void TrackResponse(MESSAGE_TRACK& track, const MESSAGE_TRACK& peer, const char* data,
                   uint32_t bytes, const char* blockEnd, uint32_t bodyOffset) {
  const char* method = peer.method;
  const char* methodEnd = method + TextLength(method, sizeof peer.method);
  if (EqualsNoCase(method, methodEnd, "CONNECT") || EqualsNoCase(method, methodEnd, "HEAD")) {
    return;
  }
  if (track.status[0] == '5') {
    track.closeAfterReply = 1;
  } else if (track.status[0] == '1' || std::strcmp(track.status, "204") == 0 ||
             std::strcmp(track.status, "304") == 0) {
    return;
  }
  TrackBody(track, true, data, bytes, blockEnd, bodyOffset);
}

}  // namespace

void HttpBegin(int kind, MESSAGE_TRACK& track, const MESSAGE_TRACK& peer, const char* data,
               uint32_t bytes) {
  if (kind == 0) {
    ParseRequestLine(track, data, bytes);
  } else if (kind == 2 || kind == 14) {
    ParseStatusLine(track, data, bytes);
  }
  if (track.trackMode == TRACK_NONE) return;

  const char* terminator = FindText(data, data + bytes, "\r\n\r\n");
  if (terminator == nullptr) {
    track.messageComplete = 0;
    return;
  }
  const char* blockEnd = terminator + 2;
  uint32_t bodyOffset = static_cast<uint32_t>(terminator - data) + 4;
  if (kind == 0) {
    TrackRequest(track, data, bytes, blockEnd, bodyOffset);
  } else if (kind == 14) {
    if (track.status[0] != '2') track.closeAfterReply = 1;
  } else {
    TrackResponse(track, peer, data, bytes, blockEnd, bodyOffset);
  }
}

void HttpContinue(MESSAGE_TRACK& track, const char* data, uint32_t bytes, uint32_t base) {
  if (!track.chunked) {
    track.messageComplete = track.receivedBytes >= track.expectedBytes;
    return;
  }
  if (track.expectedBytes < base) {
    // The size line began in an earlier receive; its beginning is carried.
    uint32_t carried = TextLength(track.chunkLine, sizeof track.chunkLine);
    bool endsInCr = carried > 0 && track.chunkLine[carried - 1] == '\r';
    if (carried > 0 && carried < CHUNK_LINE_MAX) {
      CopyText(track.chunkLine + carried, sizeof track.chunkLine - carried, data, bytes);
    }
    // A CR LF cut between its two bytes ends the line just before the data.
    uint32_t crlfOffset;
    if (endsInCr && data[0] == '\n') {
      crlfOffset = base - 1;
    } else {
      const char* crlf = FindText(data, data + bytes, "\r\n");
      if (crlf == nullptr) return;
      crlfOffset = Offset(crlf, data, base);
    }
    int32_t size = ReadHex(track.chunkLine, track.chunkLine + sizeof track.chunkLine);
    track.chunkLine[0] = '\0';
    TakeChunkSize(track, size, crlfOffset);
    if (track.messageComplete) return;
  }
  if (track.expectedBytes >= track.receivedBytes) return;
  WalkChunks(track, data, bytes, base, track.expectedBytes);
}
