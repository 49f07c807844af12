#include "HttpRequestLine.h"

#include "HttpTrack.h"

namespace {

// HTTP_TRACK::lineState: where the line is, and what it has shown.
enum : uint32_t {
  REQUEST_IN_METHOD = 0,
  REQUEST_BEFORE_TARGET = 1,
  REQUEST_IN_TARGET = 2,
  REQUEST_STAGE = 3,
  REQUEST_ODD = 1u << 2,  // a byte a request line followed across receives may not hold
  REQUEST_CR = 1u << 3,   // the receive ended with a CR: the LF of the line's end may follow
  REQUEST_CUT = 1u << 4,  // the line went past the end of a receive
  // How many bytes of " HTTP/1." end the line's bytes so far.
  REQUEST_MATCHED_SHIFT = 8,
  REQUEST_MATCHED = 0xFu << REQUEST_MATCHED_SHIFT,
};

constexpr uint32_t REQUEST_LINE_MAX = 8192;
constexpr char kVersion[] = " HTTP/1.";  // then '0' or '1'
constexpr uint32_t VERSION_PREFIX = sizeof kVersion - 1;

bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsMethodByte(char c) { return IsLetter(c) || c == '-' || c == '_'; }

// The method is the line's first word, the target begins at the first
// non-blank behind it; both are copied as far as their fields hold.
void TakeLineByte(HTTP_TRACK& http, char c, uint32_t at) {
  uint32_t& state = http.lineState;
  switch (state & REQUEST_STAGE) {
    case REQUEST_IN_METHOD:
      if (at == 0 && !IsLetter(c)) state |= REQUEST_ODD;
      if (c == ' ') {
        state = (state & ~REQUEST_STAGE) | REQUEST_BEFORE_TARGET;
        break;
      }
      if (!IsMethodByte(c)) state |= REQUEST_ODD;
      if (at < sizeof http.method - 1) http.method[at] = c;
      break;
    case REQUEST_BEFORE_TARGET:
      if (c == ' ') break;
      state = (state & ~REQUEST_STAGE) | REQUEST_IN_TARGET;
      http.lineTargetAt = at;
      [[fallthrough]];
    default:
      if (http.lineUrlLength < sizeof http.url - 1) http.url[http.lineUrlLength++] = c;
      break;
  }
  // The first " HTTP/1.0" and the first " HTTP/1.1", by the offset (plus 1)
  // of their blank.
  uint32_t matched = (state & REQUEST_MATCHED) >> REQUEST_MATCHED_SHIFT;
  if (matched == VERSION_PREFIX && (c == '0' || c == '1')) {
    uint32_t& versionAt = http.lineVersionAt[c - '0'];
    if (versionAt == 0) versionAt = at - VERSION_PREFIX + 1;
    matched = 0;
  } else if (matched < VERSION_PREFIX && c == kVersion[matched]) {
    ++matched;
  } else {
    matched = c == ' ' ? 1 : 0;
  }
  state = (state & ~REQUEST_MATCHED) | (matched << REQUEST_MATCHED_SHIFT);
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
  const HTTP_TRACK& http = track.http;
  if ((http.lineState & REQUEST_STAGE) == REQUEST_IN_TARGET && http.lineTargetAt < versionAt) {
    target = versionAt - http.lineTargetAt;
  }
  if (target < track.http.lineUrlLength) track.http.url[target] = '\0';
  return true;
}

}  // namespace

REQUEST_LINE_READ ReadRequestLine(MESSAGE_TRACK& track, const char* data, uint32_t bytes,
                                  uint64_t base, const char** next) {
  const char* end = data + bytes;
  uint32_t& state = track.http.lineState;
  const char* p = data;
  if (state & REQUEST_CR) {
    state &= ~REQUEST_CR;
    if (*p == '\n') {
      *next = p + 1;
      return EndRequestLine(track) ? REQUEST_LINE_HTTP : REQUEST_LINE_NOT_HTTP;
    }
  }
  for (; p < end; ++p) {
    char c = *p;
    if (c == '\0') return REQUEST_LINE_NOT_HTTP;
    if (c == '\r' && p + 1 < end && p[1] == '\n') {
      *next = p + 2;
      return EndRequestLine(track) ? REQUEST_LINE_HTTP : REQUEST_LINE_NOT_HTTP;
    }
    TakeLineByte(track.http, c, static_cast<uint32_t>(HttpOffset(p, data, base)));
    if ((state & (REQUEST_CUT | REQUEST_ODD)) == (REQUEST_CUT | REQUEST_ODD)) {
      return REQUEST_LINE_NOT_HTTP;
    }
  }
  if ((state & REQUEST_ODD) || base + bytes > REQUEST_LINE_MAX) return REQUEST_LINE_NOT_HTTP;
  state |= REQUEST_CUT;
  if (end[-1] == '\r') state |= REQUEST_CR;
  return REQUEST_LINE_GOES_ON;
}
