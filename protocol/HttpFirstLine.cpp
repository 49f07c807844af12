#include "HttpFirstLine.h"

#include <cstring>

#include "TailWindow.h"
#include "TextScan.h"

namespace {

// A request line longer than this without its end is not followed.
constexpr uint32_t REQUEST_LINE_MAX = 8192;
constexpr char kStatusStart[] = "HTTP/1.";
constexpr const char* kVersions[2] = {" HTTP/1.0", " HTTP/1.1"};
constexpr uint32_t VERSION_LENGTH = 9;

// How far a request line has come (MESSAGE_TRACK::lineStage).
enum : int32_t { LINE_IN_METHOD = 0, LINE_BEFORE_TARGET = 1, LINE_IN_TARGET = 2 };

bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsMethodByte(char c) { return IsLetter(c) || c == '-' || c == '_'; }

void Forget(MESSAGE_TRACK& track) {
  track.trackMode = TRACK_NONE;
  std::memset(track.method, 0, sizeof track.method);
  std::memset(track.url, 0, sizeof track.url);
}

// The request line's bytes [p, end), the first at message offset `at`:
// the method is its first word, the target begins at the first non-blank
// behind it; both are copied as far as their fields hold. False when the
// bytes cannot be a request line.
bool TakeLineBytes(MESSAGE_TRACK& track, const char* p, const char* end, uint64_t at) {
  for (; p < end; ++p, ++at) {
    char c = *p;
    if (c == '\0') return false;
    switch (track.lineStage) {
      case LINE_IN_METHOD:
        if (c == ' ') {
          track.lineStage = LINE_BEFORE_TARGET;
        } else if (!IsMethodByte(c)) {
          return false;
        } else if (at < sizeof track.method - 1) {
          track.method[at] = c;
        }
        break;
      case LINE_BEFORE_TARGET:
        if (c == ' ') break;
        track.lineStage = LINE_IN_TARGET;
        track.lineTargetAt = static_cast<uint32_t>(at);
        [[fallthrough]];
      default:
        if (track.lineUrlLength < sizeof track.url - 1) track.url[track.lineUrlLength++] = c;
        break;
    }
  }
  return true;
}

// Notes the first " HTTP/1.0" and " HTTP/1.1" that end within [data,
// lineEnd); a match may begin in the tail.
void FindVersions(MESSAGE_TRACK& track, const char* data, const char* lineEnd, uint64_t base) {
  // A message that begins in this receive has nothing of its own before it.
  const char* from = base == 0 ? data : TailSearchStart(data);
  if (data - from > static_cast<long>(VERSION_LENGTH - 1)) from = data - (VERSION_LENGTH - 1);
  for (int v = 0; v < 2; ++v) {
    if (track.lineVersionAt[v] != 0) continue;
    const char* match = FindText(from, lineEnd, kVersions[v]);
    if (match != nullptr) {
      track.lineVersionAt[v] = static_cast<uint32_t>(base + (match - data)) + 1;
    }
  }
}

// The request line has ended: it is HTTP when it holds a version, the
// target ending where that version begins.
void EndRequestLine(MESSAGE_TRACK& track) {
  int v = track.lineVersionAt[0] != 0 ? 0 : 1;
  uint32_t versionAt = track.lineVersionAt[v];
  if (versionAt == 0) {
    Forget(track);
    return;
  }
  --versionAt;
  track.trackMode = v == 0 ? TRACK_HTTP10 : TRACK_HTTP11;
  uint32_t target = 0;
  if (track.lineStage == LINE_IN_TARGET && track.lineTargetAt < versionAt) {
    target = versionAt - track.lineTargetAt;
  }
  if (target < track.lineUrlLength) track.url[target] = '\0';
}

bool FollowRequestLine(MESSAGE_TRACK& track, const char* data, uint32_t bytes, uint64_t base) {
  const char* end = data + bytes;
  const char* lineEnd;
  if (base > 0 && data[-1] == '\r' && data[0] == '\n') {
    lineEnd = data;  // its CR ended the receive before
  } else {
    lineEnd = FindText(data, end, "\r\n");
    if (TextLength(data, bytes) < (lineEnd != nullptr ? lineEnd - data : bytes)) {
      Forget(track);
      return true;
    }
  }
  const char* taken = lineEnd != nullptr ? lineEnd : end;
  if (!TakeLineBytes(track, data, taken, base)) {
    Forget(track);
    return true;
  }
  FindVersions(track, data, taken, base);
  if (lineEnd == nullptr) {
    if (base + bytes <= REQUEST_LINE_MAX) return false;
    Forget(track);
    return true;
  }
  EndRequestLine(track);
  return true;
}

// The message so far: its first bytes, all of them still in the tail and
// this receive, as one NUL-terminated run of at most 16 bytes.
uint32_t MessageHead(const char* data, uint32_t bytes, uint64_t base, char* head) {
  uint32_t before = static_cast<uint32_t>(base);
  uint32_t now = bytes < TRACK_TAIL_SIZE - before ? bytes : TRACK_TAIL_SIZE - before;
  std::memcpy(head, data - before, before);
  std::memcpy(head + before, data, now);
  head[before + now] = '\0';
  return before + now;
}

bool FollowStatusLine(MESSAGE_TRACK& track, const char* data, uint32_t bytes, uint64_t base) {
  char head[TRACK_TAIL_SIZE + 1];
  uint32_t length = MessageHead(data, bytes, base, head);
  uint32_t start = sizeof kStatusStart - 1;
  if (std::memcmp(head, kStatusStart, length < start ? length : start) != 0) {
    Forget(track);
    return true;
  }
  if (length <= start) return false;
  if (head[start] == '0') {
    track.trackMode = TRACK_HTTP10;
  } else if (head[start] == '1') {
    track.trackMode = TRACK_HTTP11;
  } else {
    Forget(track);
    return true;
  }
  if (length > 9) CopyText(track.status, sizeof track.status, head + 9, length - 9);
  return true;
}

}  // namespace

bool HttpFirstLineBegins(bool request, MESSAGE_TRACK& track, const char* data, uint32_t bytes) {
  track.lineStage = LINE_IN_METHOD;
  track.lineTargetAt = 0;
  track.lineUrlLength = 0;
  track.lineVersionAt[0] = 0;
  track.lineVersionAt[1] = 0;
  if (!request) {
    uint32_t start = sizeof kStatusStart - 1;
    return bytes < start + 1 && std::memcmp(data, kStatusStart, bytes) == 0;
  }
  if (bytes == 0 || !IsLetter(data[0])) return false;
  if (FollowRequestLine(track, data, bytes, 0)) {
    Forget(track);
    return false;
  }
  return true;
}

bool HttpFirstLineGoesOn(bool request, MESSAGE_TRACK& track, const char* data, uint32_t bytes,
                         uint64_t base) {
  return request ? FollowRequestLine(track, data, bytes, base)
                 : FollowStatusLine(track, data, bytes, base);
}
