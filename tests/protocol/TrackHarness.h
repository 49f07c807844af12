#pragma once
// Test doubles for the relay's contexts: a tracking record with its 16-byte
// tail, and receives placed as the relay places them. Each receive gets a
// block of exactly 16 + n + 1 bytes (tail, data, NUL), so that the
// sanitizer build catches any access outside [data - 16, data + n].
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "MessageTrack.h"
#include "TrackPairOf.h"

class TrackSide {
 public:
  TrackSide() { track.messageComplete = 1; }

  MESSAGE_TRACK track{};
  char tail[TRACK_TAIL_SIZE] = {};

  void Receive(int32_t follow, TRACK_KIND kind, const MESSAGE_TRACK& peer, std::string_view bytes) {
    Run(bytes, [&](char* data, uint32_t n) { TrackReceived(follow, kind, track, peer, data, n); });
  }

  void Sent(int32_t follow, TRACK_KIND kind, std::string_view bytes) {
    Run(bytes, [&](char* data, uint32_t n) { TrackSent(follow, kind, track, data, n); });
  }

  std::string Tail() const { return std::string(tail, sizeof tail); }

 private:
  template <typename Call>
  void Run(std::string_view bytes, Call call) {
    RunInContextMemory(tail, bytes, call, [&](const char*, const char* data) {
      EXPECT_EQ(std::string_view(data, bytes.size()), bytes) << "the data was changed";
      EXPECT_EQ(data[bytes.size()], '\0') << "the NUL behind the data was changed";
    });
  }
};

using TrackPair = TrackPairOf<TrackSide>;

// `text` cut at the given offsets (ascending, each inside the text).
inline std::vector<std::string_view> CutAt(std::string_view text, std::vector<size_t> cuts) {
  std::vector<std::string_view> parts;
  size_t from = 0;
  for (size_t cut : cuts) {
    parts.push_back(text.substr(from, cut - from));
    from = cut;
  }
  parts.push_back(text.substr(from));
  return parts;
}

inline std::string Printable(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '\r') out += "\\r";
    else if (c == '\n') out += "\\n";
    else if (c == '\0') out += "\\0";
    else out += c;
  }
  return out;
}
