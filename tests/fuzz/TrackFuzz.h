#pragma once
// What the tracker fuzzers share: a side of a pair whose every receive and
// send is placed as the relay places it (tail, data, NUL in one block of
// exactly that size, so ASan sees any access outside [data - 16, data + n]),
// the checks made around each call, and the plan that cuts the input into
// receives.
//
// Input layout: | flags | k | k piece bytes | stream |
// A piece byte gives the length of a receive, (b & 0x3F) + 1, or the rest of
// the stream for 0x3F; bit 7 sends it from the other peer and bit 6 picks
// the alternative kind. Pieces repeat in turn until the stream is used up;
// k = 0 gives the stream in one receive.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "MessageTrack.h"
#include "TrackPairOf.h"

[[noreturn]] inline void Broken(const char* what, std::string_view detail = {}) {
  std::fprintf(stderr, "\n*** invariant broken: %s\n", what);
  if (!detail.empty()) std::fprintf(stderr, "    %.*s\n", static_cast<int>(detail.size()), detail.data());
  std::fflush(stderr);
  std::abort();
}

#define FUZZ_CHECK(condition, ...) \
  do {                             \
    if (!(condition)) Broken(__VA_ARGS__); \
  } while (0)

inline bool Terminated(const char* field, size_t size) { return std::memchr(field, '\0', size) != nullptr; }

// What holds for a record after any call, whatever the bytes were.
inline void CheckRecord(int32_t follow, const MESSAGE_TRACK& t) {
  FUZZ_CHECK(t.messageComplete == 0 || t.messageComplete == 1, "messageComplete is 0 or 1");
  FUZZ_CHECK(t.trackMode <= TRACK_POP3, "trackMode is a TRACK_ value");
  if (follow == FOLLOW_HTTP) {
    const HTTP_TRACK& h = t.http;
    FUZZ_CHECK(h.continuePending == 0 || h.continuePending == 1, "continuePending is 0 or 1");
    FUZZ_CHECK(Terminated(h.method, sizeof h.method), "method is NUL-terminated");
    FUZZ_CHECK(Terminated(h.status, sizeof h.status), "status is NUL-terminated");
    FUZZ_CHECK(Terminated(h.url, sizeof h.url), "url is NUL-terminated");
    FUZZ_CHECK(Terminated(h.chunkLine, sizeof h.chunkLine), "chunkLine is NUL-terminated");
    FUZZ_CHECK(h.httpPart >= 0 && h.httpPart <= 7, "httpPart is an HTTP_PART_ value");
    FUZZ_CHECK((h.lineState & 3) != 3, "lineState holds a request line stage");
    FUZZ_CHECK(h.lineUrlLength < sizeof h.url, "the target copied so far fits url");
    FUZZ_CHECK(h.restartAt == 0, "no message is left to begin inside a receive");
    FUZZ_CHECK(h.endedInTurn == 0 || h.endedInTurn == 1, "endedInTurn is 0 or 1");
  } else {
    const MAIL_TRACK& m = t.mail;
    FUZZ_CHECK(Terminated(m.command, sizeof m.command), "command is NUL-terminated");
    FUZZ_CHECK(std::memchr(m.lineHead, '\0', 5) != nullptr, "lineHead holds at most 4 characters");
    FUZZ_CHECK(m.lineEnd >= 0 && m.lineEnd <= 2, "lineEnd is a LINE_END_ value");
    FUZZ_CHECK((m.commandOpen & ~7) == 0 && (m.commandOpen & 3) != 3, "commandOpen is a line state");
  }
}

class FuzzSide {
 public:
  FuzzSide() { track.messageComplete = 1; }

  MESSAGE_TRACK track{};
  char tail[TRACK_TAIL_SIZE] = {};

  void Receive(int32_t follow, TRACK_KIND kind, const MESSAGE_TRACK& peer, std::string_view bytes) {
    if (bytes.empty()) return;  // a receive of 0 bytes is the close, never tracked
    uint64_t before = track.receivedBytes;
    Run(follow, bytes, [&](char* data, uint32_t n) { TrackReceived(follow, kind, track, peer, data, n); });
    uint32_t n = static_cast<uint32_t>(bytes.size());
    // A final reply that begins behind an interim one inside the receive
    // counts from its own start.
    FUZZ_CHECK(track.receivedBytes <= n || track.receivedBytes == before + n,
               "receivedBytes begins anew (in the receive) or grows by the receive");
  }

  void Sent(int32_t follow, TRACK_KIND kind, std::string_view bytes) {
    if (bytes.empty()) return;
    Run(follow, bytes, [&](char* data, uint32_t n) { TrackSent(follow, kind, track, data, n); });
  }

 private:
  template <typename Call>
  void Run(int32_t follow, std::string_view bytes, Call call) {
    RunInContextMemory(tail, bytes, call, [&](const char* block, const char* data) {
      FUZZ_CHECK(std::memcmp(data, bytes.data(), bytes.size()) == 0, "the data is unchanged");
      FUZZ_CHECK(data[bytes.size()] == '\0', "the NUL behind the data is unchanged");
      CheckTail(block, bytes);
    });
    CheckRecord(follow, track);
  }

  // The tail is only ever cleared, kept (the last 16 bytes of the old tail
  // and the data as one run), or both: anything else is a stray write.
  void CheckTail(const char* now, std::string_view bytes) const {
    auto lastOf = [&](const char* before) {
      std::string run(before, TRACK_TAIL_SIZE);
      run.append(bytes.data(), bytes.size());
      return run.substr(run.size() - TRACK_TAIL_SIZE);
    };
    const char zeros[TRACK_TAIL_SIZE] = {};
    std::string_view got(now, TRACK_TAIL_SIZE);
    FUZZ_CHECK(got == std::string_view(tail, TRACK_TAIL_SIZE) ||
                   got == std::string_view(zeros, TRACK_TAIL_SIZE) || got == lastOf(tail) ||
                   got == lastOf(zeros),
               "the tail is cleared, kept or left, never written otherwise");
  }
};

using FuzzPair = TrackPairOf<FuzzSide>;

struct Piece {
  std::string_view bytes;
  bool other;
  bool alternative;
};

struct Plan {
  uint8_t flags = 0;
  std::vector<uint8_t> pieceBytes;
  std::string_view stream;
};

inline Plan ReadPlan(const uint8_t* data, size_t size) {
  Plan plan;
  if (size == 0) return plan;
  plan.flags = data[0];
  size_t k = size > 1 ? data[1] & 31u : 0;
  size_t at = size > 1 ? 2 : 1;
  if (k > size - at) k = size - at;
  plan.pieceBytes.assign(data + at, data + at + k);
  at += k;
  plan.stream = std::string_view(reinterpret_cast<const char*>(data) + at, size - at);
  return plan;
}

// `text` cut by the plan's piece bytes; the first piece is at least
// `minFirst` bytes long (where a shorter one cannot be judged).
inline std::vector<Piece> CutByPlan(const Plan& plan, std::string_view text, size_t minFirst = 1) {
  std::vector<Piece> pieces;
  size_t at = 0;
  size_t turn = 0;
  while (at < text.size()) {
    uint8_t b = plan.pieceBytes.empty() ? 0x3F : plan.pieceBytes[turn++ % plan.pieceBytes.size()];
    size_t length = (b & 0x3F) == 0x3F ? text.size() - at : (b & 0x3Fu) + 1;
    if (pieces.empty() && length < minFirst) length = minFirst;
    if (length > text.size() - at) length = text.size() - at;
    pieces.push_back({text.substr(at, length), (b & 0x80) != 0, (b & 0x40) != 0});
    at += length;
  }
  return pieces;
}

inline std::string Hex(std::string_view bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

inline bool EqualsNoCaseText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] + 32) : a[i];
    char y = b[i] >= 'A' && b[i] <= 'Z' ? static_cast<char>(b[i] + 32) : b[i];
    if (x != y) return false;
  }
  return true;
}
