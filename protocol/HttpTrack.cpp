#include "HttpTrack.h"

#include <cstring>

#include "TextScan.h"

namespace {

enum : uint32_t {
  CHUNK_LINE_MAX = sizeof(HTTP_TRACK::chunkLine) - 1,
};

bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

uint64_t Offset(const char* at, const char* data, uint64_t base) {
  return base + static_cast<uint64_t>(at - data);
}

// What the header block says, read from it in one receive or gathered line
// by line across several; the first Content-Length, Connection and Expect
// count, as a search over the whole block would find them.
struct HeaderFacts {
  bool chunked;
  bool hasLength;
  int64_t length;
  bool connectionClose;
  bool expectContinue;
};

enum : uint32_t {
  HEADER_FIRST_LINE_ENDED = 1u << 0,
  HEADER_CHUNKED = 1u << 1,
  HEADER_LENGTH = 1u << 2,
  HEADER_CONNECTION = 1u << 3,
  HEADER_CONNECTION_CLOSE = 1u << 4,
  HEADER_EXPECT = 1u << 5,
  HEADER_EXPECT_CONTINUE = 1u << 6,
};

constexpr char kChunked[] = "Transfer-Encoding: chunked";
constexpr char kLength[] = "Content-Length:";
constexpr char kConnection[] = "Connection:";
constexpr char kExpect[] = "Expect:";

// headerLineState: the names the line in progress may still begin with
// (from its first byte on, each only while no earlier line had it), then,
// once one of them is whole, what its value has shown so far.
enum : uint32_t {
  LINE_MAY_BE_CHUNKED = 1u << 0,
  LINE_MAY_BE_LENGTH = 1u << 1,
  LINE_MAY_BE_CONNECTION = 1u << 2,
  LINE_MAY_BE_EXPECT = 1u << 3,
  LINE_NAMES = 0xFu,
  LINE_IN_LENGTH = 1u << 4,      // reading the number
  LINE_IN_CONNECTION = 1u << 5,  // the value still matches "close" so far
  LINE_IN_EXPECT = 1u << 6,      // the value still matches "100-continue" so far
  LINE_VALUE_BEGUN = 1u << 7,  // the blanks before the value (or number) are behind
  LINE_NEGATIVE = 1u << 8,
  // The last receive ended with a CR in the line: the LF of its CR LF, or
  // a byte of the line, comes first in the next one.
  LINE_AFTER_CR = 1u << 9,
};

struct HeaderName {
  const char* text;
  uint32_t length;
  uint32_t candidate;
  bool noCase;
};

// As the one-receive searches read them: chunked is a prefix of the line,
// Expect is matched without case, the others exactly.
constexpr HeaderName kNames[] = {
    {kChunked, sizeof kChunked - 1, LINE_MAY_BE_CHUNKED, false},
    {kLength, sizeof kLength - 1, LINE_MAY_BE_LENGTH, false},
    {kConnection, sizeof kConnection - 1, LINE_MAY_BE_CONNECTION, false},
    {kExpect, sizeof kExpect - 1, LINE_MAY_BE_EXPECT, true},
};

constexpr char kClose[] = "close";
constexpr char kContinue[] = "100-continue";

void BeginHeaderLine(MESSAGE_TRACK& track) {
  uint32_t seen = track.http.headerSeen;
  uint32_t state = LINE_MAY_BE_CHUNKED;
  if ((seen & HEADER_LENGTH) == 0) state |= LINE_MAY_BE_LENGTH;
  if ((seen & HEADER_CONNECTION) == 0) state |= LINE_MAY_BE_CONNECTION;
  if ((seen & HEADER_EXPECT) == 0) state |= LINE_MAY_BE_EXPECT;
  track.http.headerLineState = state;
  track.http.headerValueMatched = 0;
  track.http.headerLineLength = 0;
}

void NameMatched(MESSAGE_TRACK& track, uint32_t candidate) {
  uint32_t& seen = track.http.headerSeen;
  uint32_t& state = track.http.headerLineState;
  state &= ~LINE_NAMES;  // the names differ early: no other can match too
  if (candidate == LINE_MAY_BE_CHUNKED) {
    seen |= HEADER_CHUNKED;
  } else if (candidate == LINE_MAY_BE_LENGTH) {
    seen |= HEADER_LENGTH;
    track.http.headerLength = 0;
    state |= LINE_IN_LENGTH;
  } else if (candidate == LINE_MAY_BE_CONNECTION) {
    seen |= HEADER_CONNECTION;
    state |= LINE_IN_CONNECTION;
  } else {
    seen |= HEADER_EXPECT;
    state |= LINE_IN_EXPECT;
  }
}

// The line's byte at `position` while it may still begin with a name.
void TakeNameByte(MESSAGE_TRACK& track, char c, uint32_t position) {
  for (const HeaderName& name : kNames) {
    if ((track.http.headerLineState & name.candidate) == 0) continue;
    char want = name.text[position];
    if (name.noCase ? UpperAscii(c) != UpperAscii(want) : c != want) {
      track.http.headerLineState &= ~name.candidate;
    } else if (position + 1 == name.length) {
      NameMatched(track, name.candidate);
      return;
    }
  }
}

// The Content-Length number as ReadDecimal reads it in one piece: blanks,
// a sign, digits, the value clamped to the 64-bit range as it grows.
void TakeNumberByte(MESSAGE_TRACK& track, char c) {
  uint32_t& state = track.http.headerLineState;
  if ((state & LINE_VALUE_BEGUN) == 0) {
    if (IsSpace(c)) return;
    state |= LINE_VALUE_BEGUN;
    if (c == '+' || c == '-') {
      if (c == '-') state |= LINE_NEGATIVE;
      return;
    }
  }
  if (!IsDigit(c)) {
    state &= ~LINE_IN_LENGTH;
    return;
  }
  int64_t digit = c - '0';
  int64_t& value = track.http.headerLength;
  if (state & LINE_NEGATIVE) {
    value = value < (INT64_MIN + digit) / 10 ? INT64_MIN : value * 10 - digit;
  } else {
    value = value > (INT64_MAX - digit) / 10 ? INT64_MAX : value * 10 + digit;
  }
}

// A value compared with `word` without case, after the spaces behind the
// colon; any byte beyond the word, or unlike it, ends the match.
void TakeWordByte(MESSAGE_TRACK& track, char c, uint32_t inBit, const char* word,
                  uint32_t wordLength) {
  uint32_t& state = track.http.headerLineState;
  if ((state & LINE_VALUE_BEGUN) == 0) {
    if (c == ' ') return;
    state |= LINE_VALUE_BEGUN;
  }
  uint32_t& matched = track.http.headerValueMatched;
  if (matched < wordLength && UpperAscii(c) == UpperAscii(word[matched])) {
    ++matched;
  } else {
    state &= ~inBit;
  }
}

// The next bytes [p, end) of the line in progress (no CR LF among them).
// Once nothing is left to learn from the line, its other bytes are only
// counted.
void FeedHeaderLine(MESSAGE_TRACK& track, const char* p, const char* end) {
  uint32_t position = track.http.headerLineLength;
  uint32_t count = static_cast<uint32_t>(end - p);
  track.http.headerLineLength = count > UINT32_MAX - position ? UINT32_MAX : position + count;
  for (; p < end; ++p, ++position) {
    uint32_t state = track.http.headerLineState;
    if (state & LINE_NAMES) {
      TakeNameByte(track, *p, position);
    } else if (state & LINE_IN_LENGTH) {
      TakeNumberByte(track, *p);
    } else if (state & LINE_IN_CONNECTION) {
      TakeWordByte(track, *p, LINE_IN_CONNECTION, kClose, sizeof kClose - 1);
    } else if (state & LINE_IN_EXPECT) {
      TakeWordByte(track, *p, LINE_IN_EXPECT, kContinue, sizeof kContinue - 1);
    } else {
      return;
    }
  }
}

// The header line in progress has ended with its CR LF.
void EndHeaderLine(MESSAGE_TRACK& track) {
  uint32_t state = track.http.headerLineState;
  if ((state & LINE_IN_CONNECTION) && track.http.headerValueMatched == sizeof kClose - 1) {
    track.http.headerSeen |= HEADER_CONNECTION_CLOSE;
  }
  if ((state & LINE_IN_EXPECT) && track.http.headerValueMatched == sizeof kContinue - 1) {
    track.http.headerSeen |= HEADER_EXPECT_CONTINUE;
  }
}

HeaderFacts GatheredFacts(const MESSAGE_TRACK& track) {
  HeaderFacts facts{};
  facts.chunked = (track.http.headerSeen & HEADER_CHUNKED) != 0;
  facts.hasLength = (track.http.headerSeen & HEADER_LENGTH) != 0;
  facts.length = track.http.headerLength;
  facts.connectionClose = (track.http.headerSeen & HEADER_CONNECTION_CLOSE) != 0;
  facts.expectContinue = (track.http.headerSeen & HEADER_EXPECT_CONTINUE) != 0;
  return facts;
}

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
      if ((crlf = FindText(from, end, "\r\n")) == nullptr) return;
      crlfOffset = Offset(crlf, data, base);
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
    const char* crlf = FindText(line, end, "\r\n");
    if (crlf == nullptr) {
      CopyText(track.http.chunkLine, sizeof track.http.chunkLine, line, static_cast<uint32_t>(end - line));
      track.expectedBytes = lineOffset;
      return;
    }
    TakeChunkSize(track, line, crlf, Offset(crlf, data, base));
    if (track.messageComplete) return;
    if (track.http.httpPart == HTTP_PART_TRAILER) {
      WalkTrailer(track, data, bytes, base);
      return;
    }
    if (track.expectedBytes >= track.receivedBytes) return;
    lineOffset = track.expectedBytes;
  }
}

// The body rules shared by requests and responses, with the body at
// message offset `bodyOffset`. A message without Content-Length or chunked
// coding: a response is read until close, a request has no body.
void TrackBody(MESSAGE_TRACK& track, bool response, const HeaderFacts& facts, const char* data,
               uint32_t bytes, uint64_t base, uint64_t bodyOffset) {
  if (response && facts.connectionClose) track.closeAfterReply = 1;
  if (facts.chunked) {
    track.http.chunked = 1;
    track.http.chunkLine[0] = '\0';
    track.messageComplete = 0;
    WalkChunks(track, data, bytes, base, bodyOffset);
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
  HeaderFacts facts = GatheredFacts(track);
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
    track.http.headerLineState |= LINE_AFTER_CR;
  }
  FeedHeaderLine(track, line, end);
}

// A line ended just before `next`; true when it was the empty line that
// ends the block (whose rules are then applied).
bool LineEnded(MESSAGE_TRACK& track, const MESSAGE_TRACK& peer, const char* data, uint32_t bytes,
               uint64_t base, const char* next) {
  if ((track.http.headerSeen & HEADER_FIRST_LINE_ENDED) == 0) {
    track.http.headerSeen |= HEADER_FIRST_LINE_ENDED;  // the request or status line
  } else if (track.http.headerLineLength == 0) {
    EndHeaderBlock(track, peer, data, bytes, base, Offset(next, data, base));
    return true;
  } else {
    EndHeaderLine(track);
  }
  BeginHeaderLine(track);
  return false;
}

// Reads the header block's lines from `line` on, each followed over the
// receives that carry it, and applies the header rules once the empty line
// is in.
void ReadHeaderBlock(MESSAGE_TRACK& track, const MESSAGE_TRACK& peer, const char* data,
                     uint32_t bytes, uint64_t base, const char* line) {
  static const char kCr = '\r';
  const char* end = data + bytes;
  if (track.http.headerLineState & LINE_AFTER_CR) {
    track.http.headerLineState &= ~LINE_AFTER_CR;
    if (data[0] == '\n') {
      line = data + 1;
      if (LineEnded(track, peer, data, bytes, base, line)) return;
    } else {
      FeedHeaderLine(track, &kCr, &kCr + 1);
    }
  }
  for (;;) {
    const char* crlf = FindText(line, end, "\r\n");
    if (crlf == nullptr) {
      CarryHeaderLine(track, line, end);
      return;
    }
    FeedHeaderLine(track, line, crlf);
    line = crlf + 2;
    if (LineEnded(track, peer, data, bytes, base, line)) return;
  }
}

// A reply's status: its bytes at offsets 9 to 11 up to a NUL, taken from
// each receive of the header block that holds them.
void CompleteStatus(MESSAGE_TRACK& track, const char* data, uint32_t bytes, uint64_t base) {
  for (uint64_t at = 9 + TextLength(track.http.status, 3); at < 12 && at >= base && at - base < bytes;
       ++at) {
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

// The request line, byte by byte (HTTP_TRACK::lineState): where it is,
// and what it has shown. A line read in the receive that began its message
// is judged by its version alone; one that goes past the end of a receive
// is followed only while it still looks like a request line: a method of
// letters, '-' and '_' (the first a letter), no NUL, at most 8192 bytes.
enum : uint32_t {
  LINE_IN_METHOD = 0,
  LINE_BEFORE_TARGET = 1,
  LINE_IN_TARGET = 2,
  LINE_STAGE = 3,
  LINE_ODD = 1u << 2,  // a byte a request line followed across receives may not hold
  LINE_CR = 1u << 3,   // the receive ended with a CR: the LF of the line's end may follow
  LINE_CUT = 1u << 4,  // the line went past the end of a receive
  // How many bytes of " HTTP/1." end the line's bytes so far.
  LINE_MATCHED_SHIFT = 8,
  LINE_MATCHED = 0xFu << LINE_MATCHED_SHIFT,
};

constexpr uint32_t REQUEST_LINE_MAX = 8192;
constexpr char kVersion[] = " HTTP/1.";  // then '0' or '1'
constexpr uint32_t VERSION_PREFIX = sizeof kVersion - 1;

bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsMethodByte(char c) { return IsLetter(c) || c == '-' || c == '_'; }

// The method is the line's first word, the target begins at the first
// non-blank behind it; both are copied as far as their fields hold.
void TakeLineByte(MESSAGE_TRACK& track, char c, uint32_t at) {
  uint32_t& state = track.http.lineState;
  switch (state & LINE_STAGE) {
    case LINE_IN_METHOD:
      if (at == 0 && !IsLetter(c)) state |= LINE_ODD;
      if (c == ' ') {
        state = (state & ~LINE_STAGE) | LINE_BEFORE_TARGET;
        break;
      }
      if (!IsMethodByte(c)) state |= LINE_ODD;
      if (at < sizeof track.http.method - 1) track.http.method[at] = c;
      break;
    case LINE_BEFORE_TARGET:
      if (c == ' ') break;
      state = (state & ~LINE_STAGE) | LINE_IN_TARGET;
      track.http.lineTargetAt = at;
      [[fallthrough]];
    default:
      if (track.http.lineUrlLength < sizeof track.http.url - 1) track.http.url[track.http.lineUrlLength++] = c;
      break;
  }
  // The first " HTTP/1.0" and the first " HTTP/1.1", by the offset (plus 1)
  // of their blank.
  uint32_t matched = (state & LINE_MATCHED) >> LINE_MATCHED_SHIFT;
  if (matched == VERSION_PREFIX && (c == '0' || c == '1')) {
    uint32_t& versionAt = track.http.lineVersionAt[c - '0'];
    if (versionAt == 0) versionAt = at - VERSION_PREFIX + 1;
    matched = 0;
  } else if (matched < VERSION_PREFIX && c == kVersion[matched]) {
    ++matched;
  } else {
    matched = c == ' ' ? 1 : 0;
  }
  state = (state & ~LINE_MATCHED) | (matched << LINE_MATCHED_SHIFT);
}

// The line has ended: it is HTTP when it holds a version, " HTTP/1.0"
// before " HTTP/1.1", the target ending where that version begins.
bool EndRequestLine(MESSAGE_TRACK& track) {
  int v = track.http.lineVersionAt[0] != 0 ? 0 : 1;
  uint32_t versionAt = track.http.lineVersionAt[v];
  if (versionAt == 0) return false;
  --versionAt;
  track.trackMode = v == 0 ? TRACK_HTTP10 : TRACK_HTTP11;
  uint32_t target = 0;
  if ((track.http.lineState & LINE_STAGE) == LINE_IN_TARGET && track.http.lineTargetAt < versionAt) {
    target = versionAt - track.http.lineTargetAt;
  }
  if (target < track.http.lineUrlLength) track.http.url[target] = '\0';
  return true;
}

// The request line's end has come: true when it was HTTP.
bool RequestLineEnded(MESSAGE_TRACK& track) {
  if (!EndRequestLine(track)) {
    NotHttp(track);
    return false;
  }
  CountRequest(track);
  return true;
}

// Reads the request line from the start of this receive; returns where its
// header block begins in it, or nullptr when the line goes on or was no
// HTTP. A CR that ends a receive is one of the line's bytes unless the
// next receive begins with the LF of its CR LF.
const char* ReadRequestLine(MESSAGE_TRACK& track, const char* data, uint32_t bytes,
                            uint64_t base) {
  const char* end = data + bytes;
  uint32_t& state = track.http.lineState;
  const char* p = data;
  if (state & LINE_CR) {
    state &= ~LINE_CR;
    if (*p == '\n') return RequestLineEnded(track) ? p + 1 : nullptr;
  }
  for (; p < end; ++p) {
    char c = *p;
    if (c == '\0') {
      NotHttp(track);
      return nullptr;
    }
    if (c == '\r' && p + 1 < end && p[1] == '\n') {
      return RequestLineEnded(track) ? p + 2 : nullptr;
    }
    TakeLineByte(track, c, static_cast<uint32_t>(Offset(p, data, base)));
    if ((state & (LINE_CUT | LINE_ODD)) == (LINE_CUT | LINE_ODD)) {
      NotHttp(track);
      return nullptr;
    }
  }
  if ((state & LINE_ODD) || base + bytes > REQUEST_LINE_MAX) {
    NotHttp(track);
    return nullptr;
  }
  state |= LINE_CUT;
  if (end[-1] == '\r') state |= LINE_CR;
  return nullptr;
}

constexpr char kStatusStart[] = "HTTP/1.";  // then '0' or '1'
constexpr uint32_t STATUS_VERSION_END = sizeof kStatusStart;

// Reads a reply's first 8 bytes from `p`: true once they are in and HTTP.
bool ReadStatusVersion(MESSAGE_TRACK& track, const char* data, uint32_t bytes, uint64_t base,
                       const char* p) {
  const char* end = data + bytes;
  for (; p < end; ++p) {
    uint64_t at = Offset(p, data, base);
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
  if (!track.http.chunked) {
    track.messageComplete = track.receivedBytes >= track.expectedBytes;
    return;
  }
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
      const char* crlf = FindText(data, data + bytes, "\r\n");
      if (crlf == nullptr) return;
      crlfOffset = Offset(crlf, data, base);
    }
    TakeChunkSize(track, track.http.chunkLine, track.http.chunkLine + sizeof track.http.chunkLine, crlfOffset);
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

// Reads this receive's bytes of the message, `data` at message offset
// `base` (receivedBytes already past them), from the part it is in: each
// part hands the rest of the receive to the next, until the bytes run out
// or the message ends.
void Read(MESSAGE_TRACK& track, const MESSAGE_TRACK& peer, const char* data, uint32_t bytes,
          uint64_t base) {
  switch (track.http.httpPart) {
    case HTTP_PART_REQUEST_LINE: {
      const char* headers = ReadRequestLine(track, data, bytes, base);
      if (headers == nullptr) return;
      track.http.httpPart = HTTP_PART_REQUEST_HEAD;
      track.http.headerSeen |= HEADER_FIRST_LINE_ENDED;
      BeginHeaderLine(track);
      ReadHeaderBlock(track, peer, data, bytes, base, headers);
      return;
    }
    case HTTP_PART_STATUS_LINE:
    case HTTP_PART_PROXY_LINE: {
      if (!ReadStatusVersion(track, data, bytes, base, data)) return;
      track.http.httpPart =
          track.http.httpPart == HTTP_PART_PROXY_LINE ? HTTP_PART_PROXY_HEAD : HTTP_PART_RESPONSE_HEAD;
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
      WalkTrailer(track, data, bytes, base);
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
