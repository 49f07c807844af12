// The HTTP tracker on arbitrary bytes in arbitrary receive splits.
//
// flags & 3 picks the scenario:
//   0  a request stream from the client
//   1  a response stream from the server, to a request whose method is
//      chosen by (flags >> 2) & 3: GET, HEAD, POST, CONNECT; but CONNECT,
//      with (flags >> 4) & 3 GETs pipelined behind it in the same receive,
//      so that the stream must be one reply per request
//   2  a conversation: each piece from the client or the server (bit 7),
//      a server piece as the proxy's answer when bit 6 is set
//   3  the proxy's answer to CONNECT first, then a conversation
// In 0 and 1 a stream that is one well-formed message (strictly: every line
// ends in CR LF, the body by Content-Length, chunked coding, or no body) is
// also fed in one receive: however it is cut, the message must complete
// with its last byte and not before, and closeAfterReply must be the same.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "TrackFuzz.h"

namespace {

const char* const kMethods[] = {"GET", "HEAD", "POST", "CONNECT"};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsHex(char c) {
  return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsToken(char c) { return IsLetter(c) || IsDigit(c) || c == '-'; }
int HexValue(char c) {
  if (IsDigit(c)) return c - '0';
  return (c | 0x20) - 'a' + 10;
}

// A line [from, its CR LF) holding no CR, LF or NUL; npos when there is none.
size_t CleanLineEnd(std::string_view m, size_t from) {
  size_t end = m.find("\r\n", from);
  if (end == std::string_view::npos) return end;
  for (size_t i = from; i < end; ++i) {
    if (m[i] == '\r' || m[i] == '\n' || m[i] == '\0') return std::string_view::npos;
  }
  return end;
}

struct Shape {
  bool whole = false;       // one strict message, ending with the stream
  bool untilClose = false;  // a response read until the close
  size_t firstLineEnd = 0;  // just behind the request or status line
  size_t end = std::string_view::npos;  // of the strict message at the start
};

// The end of a chunked body beginning at `at`, or npos.
size_t ChunkedEnd(std::string_view m, size_t at) {
  for (;;) {
    size_t lineEnd = CleanLineEnd(m, at);
    if (lineEnd == std::string_view::npos) return lineEnd;
    size_t p = at;
    uint64_t size = 0;
    while (p < lineEnd && IsHex(m[p])) {
      size = size * 16 + static_cast<uint64_t>(HexValue(m[p++]));
      if (size > (1u << 24)) return std::string_view::npos;
    }
    if (p == at || (p < lineEnd && m[p] != ';')) return std::string_view::npos;
    at = lineEnd + 2;
    if (size == 0) break;
    if (m.size() - at < size + 2 || m.substr(at + size, 2) != "\r\n") return std::string_view::npos;
    at += size + 2;
  }
  for (;;) {  // trailer lines, then the empty line
    size_t lineEnd = CleanLineEnd(m, at);
    if (lineEnd == std::string_view::npos) return lineEnd;
    if (lineEnd == at) return at + 2;
    size_t colon = m.find(':', at);
    if (colon >= lineEnd || colon == at) return std::string_view::npos;
    at = lineEnd + 2;
  }
}

Shape ShapeOf(std::string_view m, bool request, std::string_view peerMethod) {
  Shape shape;
  size_t lineEnd = CleanLineEnd(m, 0);
  if (lineEnd == std::string_view::npos) return shape;
  std::string_view first = m.substr(0, lineEnd);
  std::string_view status;
  if (request) {
    size_t p = 0;
    while (p < first.size() && IsLetter(first[p])) ++p;
    if (p == 0 || p >= first.size() || first[p] != ' ') return shape;
    size_t target = ++p;
    while (p < first.size() && first[p] > ' ' && first[p] < 0x7F) ++p;
    if (p == target) return shape;
    std::string_view version = first.substr(p);
    if (version != " HTTP/1.0" && version != " HTTP/1.1") return shape;
  } else {
    if (first.size() < 12 || (first.substr(0, 9) != "HTTP/1.0 " && first.substr(0, 9) != "HTTP/1.1 "))
      return shape;
    status = first.substr(9, 3);
    if (!IsDigit(status[0]) || !IsDigit(status[1]) || !IsDigit(status[2])) return shape;
    if (first.size() > 12 && first[12] != ' ') return shape;
    // An interim reply is no whole message: the final one is still to come.
    if (status[0] == '1' && status != "101") return shape;
  }
  shape.firstLineEnd = lineEnd + 2;

  bool chunked = false;
  bool hasLength = false;
  uint64_t length = 0;
  size_t at = shape.firstLineEnd;
  for (;;) {
    lineEnd = CleanLineEnd(m, at);
    if (lineEnd == std::string_view::npos) return shape;
    if (lineEnd == at) {
      at += 2;
      break;
    }
    std::string_view line = m.substr(at, lineEnd - at);
    at = lineEnd + 2;
    size_t colon = line.find(':');
    if (colon == 0 || colon == std::string_view::npos) return shape;
    std::string_view name = line.substr(0, colon);
    for (char c : name) {
      if (!IsToken(c)) return shape;
    }
    // The framing headers only in the one spelling the tracker reads, once.
    if (EqualsNoCaseText(name, "Content-Length")) {
      if (hasLength || name != "Content-Length") return shape;
      size_t p = colon + 1;
      while (p < line.size() && line[p] == ' ') ++p;
      while (p < line.size() && line[p] == '0' && p + 1 < line.size()) ++p;
      size_t digits = p;
      for (; p < line.size() && IsDigit(line[p]); ++p) length = length * 10 + static_cast<uint64_t>(line[p] - '0');
      if (p == digits || p != line.size() || p - digits > 8) return shape;
      hasLength = true;
    } else if (EqualsNoCaseText(name, "Transfer-Encoding")) {
      if (chunked || line != "Transfer-Encoding: chunked") return shape;
      chunked = true;
    } else if (request && EqualsNoCaseText(name, "Expect")) {
      return shape;  // a request that waits for "100 Continue" is two turns
    }
  }
  if (chunked && hasLength) return shape;
  size_t bodyAt = at;

  bool noBody = false;
  if (!request) {
    noBody = EqualsNoCaseText(peerMethod, "HEAD") || EqualsNoCaseText(peerMethod, "CONNECT") ||
             status[0] == '1' || status == "204" || status == "304";
  }
  size_t end;
  if (noBody) {
    end = bodyAt;
  } else if (chunked) {
    end = ChunkedEnd(m, bodyAt);
  } else if (hasLength) {
    end = m.size() - bodyAt >= length ? bodyAt + static_cast<size_t>(length) : std::string_view::npos;
  } else if (request) {
    end = bodyAt;
  } else {
    shape.untilClose = true;
    end = m.size();
  }
  shape.end = end;
  shape.whole = end == m.size();
  return shape;
}

// Replies to `method` and then to `gets` GETs: whole when the stream is
// one strict reply to each, none read until the close.
Shape PipelinedShape(std::string_view m, std::string_view method, size_t gets) {
  Shape shape;
  size_t at = 0;
  for (size_t i = 0; i <= gets; ++i) {
    Shape one = ShapeOf(m.substr(at), false, i == 0 ? method : "GET");
    if (one.end == std::string_view::npos || one.untilClose || one.end == 0) return shape;
    at += one.end;
  }
  shape.whole = at == m.size();
  return shape;
}

struct Outcome {
  int32_t complete;
  int32_t closeAfterReply;
};

FuzzSide& SideOf(FuzzPair& pair, bool request) { return request ? pair.client : pair.remote; }

void Feed(FuzzPair& pair, bool request, std::string_view bytes) {
  if (request) {
    pair.FromClient(bytes);
  } else {
    pair.FromServer(bytes);
  }
}

FuzzPair Prepared(bool request, const char* method, size_t gets) {
  FuzzPair pair(FOLLOW_HTTP);
  if (!request) {
    std::string requests = std::string(method) +
                           (std::string_view(method) == "CONNECT" ? " h:443" : " /") +
                           " HTTP/1.1\r\nHost: h\r\n\r\n";
    for (size_t i = 0; i < gets; ++i) requests += "GET /p HTTP/1.1\r\nHost: h\r\n\r\n";
    pair.FromClient(requests);
  }
  return pair;
}

// One message stream on one side, checked against the same bytes in one
// receive when it is a whole message.
void OneSide(const Plan& plan, bool request) {
  const char* method = kMethods[(plan.flags >> 2) & 3];
  const size_t gets = request || std::string_view(method) == "CONNECT" ? 0 : (plan.flags >> 4) & 3;
  const Shape shape = gets > 0 ? PipelinedShape(plan.stream, method, gets)
                               : ShapeOf(plan.stream, request, method);
  // A first line is followed however it is cut.
  std::vector<Piece> pieces = CutByPlan(plan, plan.stream, 1);

  FuzzPair split = Prepared(request, method, gets);
  for (size_t k = 0; k < pieces.size(); ++k) {
    Feed(split, request, pieces[k].bytes);
    if (shape.whole && k + 1 < pieces.size()) {
      FUZZ_CHECK(SideOf(split, request).track.messageComplete == 0,
                 "a whole message is not complete before its last byte", Hex(plan.stream));
    }
  }
  if (!shape.whole || pieces.empty()) return;

  FuzzPair whole = Prepared(request, method, gets);
  Feed(whole, request, plan.stream);
  const MESSAGE_TRACK& one = SideOf(whole, request).track;
  const MESSAGE_TRACK& cut = SideOf(split, request).track;
  const int32_t expected = shape.untilClose ? 0 : 1;
  FUZZ_CHECK(one.messageComplete == expected,
             "a whole message in one receive ends complete (or, read until close, open)",
             Hex(plan.stream));
  FUZZ_CHECK(cut.messageComplete == one.messageComplete,
             "messageComplete ends the same however the message is cut", Hex(plan.stream));
  FUZZ_CHECK(cut.closeAfterReply == one.closeAfterReply,
             "closeAfterReply ends the same however the message is cut", Hex(plan.stream));

  // Nothing of an ended message is left to disturb the next one.
  if (shape.untilClose || (!request && std::string_view(method) != "GET" &&
                           std::string_view(method) != "POST")) {
    return;
  }
  const std::string_view next =
      request ? std::string_view("POST /n HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n")
              : std::string_view("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n");
  const size_t nextCut = next.size() - 9;
  Feed(split, request, next.substr(0, nextCut));
  FUZZ_CHECK(SideOf(split, request).track.messageComplete == 0,
             "the next message is open before its end", Hex(plan.stream));
  Feed(split, request, next.substr(nextCut));
  FUZZ_CHECK(SideOf(split, request).track.messageComplete == 1,
             "the next message completes at its end", Hex(plan.stream));
}

// The relay hands a receive that the tracker would only count past it
// unread; `unread` is driven so, `pair` reads everything. Both records of
// the two pairs must stay the same byte for byte.
void Conversation(const Plan& plan, bool proxyFirst) {
  FuzzPair pair(FOLLOW_HTTP);
  FuzzPair unread(FOLLOW_HTTP);
  std::vector<Piece> pieces = CutByPlan(plan, plan.stream);
  bool first = true;
  for (const Piece& piece : pieces) {
    const bool fromServer = (first && proxyFirst) || piece.other;
    const TRACK_KIND kind =
        (first && proxyFirst) || piece.alternative ? KIND_PROXY_ANSWER : KIND_SERVER_DATA;
    for (FuzzPair* p : {&pair, &unread}) {
      MESSAGE_TRACK& track = fromServer ? p->remote.track : p->client.track;
      if (p == &unread && !piece.bytes.empty() && (!fromServer || kind == KIND_SERVER_DATA) &&
          TrackOpaqueBytes(FOLLOW_HTTP, track) > piece.bytes.size()) {
        TrackSkipped(track, static_cast<uint32_t>(piece.bytes.size()));
      } else if (fromServer) {
        p->FromServer(piece.bytes, kind);
      } else {
        p->FromClient(piece.bytes);
      }
    }
    FUZZ_CHECK(std::memcmp(&pair.client.track, &unread.client.track, sizeof(MESSAGE_TRACK)) == 0 &&
                   std::memcmp(&pair.remote.track, &unread.remote.track, sizeof(MESSAGE_TRACK)) == 0,
               "a receive passed unread leaves the records as reading it", Hex(plan.stream));
    first = false;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Plan plan = ReadPlan(data, size);
  switch (plan.flags & 3) {
    case 0:
      OneSide(plan, true);
      break;
    case 1:
      OneSide(plan, false);
      break;
    case 2:
      Conversation(plan, false);
      break;
    default:
      Conversation(plan, true);
      break;
  }
  return 0;
}
