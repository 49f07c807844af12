#include "HttpChunks.h"

#include "HttpTrack.h"
#include "TextScan.h"

namespace {

enum : uint32_t {
  CHUNK_LINE_MAX = sizeof(HTTP_TRACK::chunkLine) - 1,
};

// A size line that reads as 0 from a digit is the last chunk; one that
// does not begin with a number reads as 0 too, but cannot be followed.
bool BeginsWithZero(const char* p, const char* end) {
  while (p < end && IsSpace(*p)) ++p;
  if (p < end && (*p == '+' || *p == '-')) ++p;
  return p < end && *p == '0';
}

// Reads the chunk size of the line [line, lineEnd), whose CR LF lies at
// message offset `crlfOffset`, and moves expectedBytes to the next size
// line, or after the last chunk to the first trailer line. A negative size
// (or one that would wrap the offsets) cannot be followed: it ends the
// message at once, so that the walk always moves forward.
void TakeChunkSize(MESSAGE_TRACK& track, const char* line, const char* lineEnd,
                   uint64_t crlfOffset) {
  int64_t size = ReadHex(line, lineEnd);
  if (size == 0 && BeginsWithZero(line, lineEnd)) {
    track.http.httpPart = HTTP_PART_TRAILER;
    track.expectedBytes = crlfOffset + 2;
    return;
  }
  uint64_t next = crlfOffset + 2 + static_cast<uint64_t>(size) + 2;
  if (size <= 0 || next <= crlfOffset) {
    if (size == 0) track.expectedBytes = next;
    track.messageComplete = 1;
    return;
  }
  track.expectedBytes = next;
}

// Reads trailer lines from the one at message offset expectedBytes; the
// empty line that ends them ends the message.
void WalkTrailer(MESSAGE_TRACK& track, const char* data, uint32_t bytes, uint64_t base) {
  const char* end = data + bytes;
  for (;;) {
    uint64_t lineOffset = track.expectedBytes;
    const char* crlf;
    uint64_t crlfOffset;
    if (lineOffset < base && data[-1] == '\r' && data[0] == '\n') {
      crlfOffset = base - 1;
    } else {
      const char* from = lineOffset < base ? data : data + (lineOffset - base);
      if ((crlf = FindCrlf(from, end)) == nullptr) return;
      crlfOffset = HttpOffset(crlf, data, base);
    }
    track.expectedBytes = crlfOffset + 2;
    if (crlfOffset == lineOffset) {
      track.messageComplete = 1;
      return;
    }
    if (track.expectedBytes >= track.receivedBytes) return;
  }
}

// Walks the size lines that lie in this receive, from the one at message
// offset `lineOffset`; `data` begins at message offset `base`.
void WalkChunks(MESSAGE_TRACK& track, const char* data, uint32_t bytes, uint64_t base,
                uint64_t lineOffset) {
  const char* end = data + bytes;
  for (;;) {
    const char* line = data + (lineOffset - base);
    const char* crlf = FindCrlf(line, end);
    if (crlf == nullptr) {
      CopyText(track.http.chunkLine, sizeof track.http.chunkLine, line,
               static_cast<uint32_t>(end - line));
      track.expectedBytes = lineOffset;
      return;
    }
    TakeChunkSize(track, line, crlf, HttpOffset(crlf, data, base));
    if (track.messageComplete) return;
    if (track.http.httpPart == HTTP_PART_TRAILER) {
      WalkTrailer(track, data, bytes, base);
      return;
    }
    if (track.expectedBytes >= track.receivedBytes) return;
    lineOffset = track.expectedBytes;
  }
}

}  // namespace

void BeginChunks(MESSAGE_TRACK& track, const char* data, uint32_t bytes, uint64_t base,
                 uint64_t bodyOffset) {
  track.http.chunked = 1;
  track.http.chunkLine[0] = '\0';
  track.messageComplete = 0;
  WalkChunks(track, data, bytes, base, bodyOffset);
}

void ContinueChunks(MESSAGE_TRACK& track, const char* data, uint32_t bytes, uint64_t base) {
  if (track.expectedBytes < base) {
    // The size line began in an earlier receive; its beginning is carried.
    uint32_t carried = TextLength(track.http.chunkLine, sizeof track.http.chunkLine);
    if (carried > 0 && carried < CHUNK_LINE_MAX) {
      CopyText(track.http.chunkLine + carried, sizeof track.http.chunkLine - carried, data, bytes);
    }
    // A CR LF cut between its two bytes ends the line just before the data.
    uint64_t crlfOffset;
    if (data[-1] == '\r' && data[0] == '\n') {
      crlfOffset = base - 1;
    } else {
      const char* crlf = FindCrlf(data, data + bytes);
      if (crlf == nullptr) return;
      crlfOffset = HttpOffset(crlf, data, base);
    }
    TakeChunkSize(track, track.http.chunkLine, track.http.chunkLine + sizeof track.http.chunkLine,
                  crlfOffset);
    track.http.chunkLine[0] = '\0';
    if (track.messageComplete) return;
    if (track.http.httpPart == HTTP_PART_TRAILER) {
      WalkTrailer(track, data, bytes, base);
      return;
    }
  }
  if (track.expectedBytes >= track.receivedBytes) return;
  WalkChunks(track, data, bytes, base, track.expectedBytes);
}

void ContinueTrailer(MESSAGE_TRACK& track, const char* data, uint32_t bytes, uint64_t base) {
  WalkTrailer(track, data, bytes, base);
}
