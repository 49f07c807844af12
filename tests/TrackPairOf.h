#pragma once
// Both contexts of a pair, driven as the relay drives them: a receive is
// tracked on its side, then the same bytes are tracked as sent on the
// other side. `Side` holds one context's record and its memory and offers
// Receive(follow, kind, peer record, bytes) and Sent(follow, kind, bytes).
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>

#include "MessageTrack.h"

// Lays `bytes` out as a context holds a receive — the 16-byte `tail` right
// before them and a NUL behind, in a block of exactly that size so that a
// sanitizer sees any access outside it — runs `call(data, n)`, then
// `check(block, data)` on the block as the call left it, and keeps the
// block's tail for the next call.
template <typename Call, typename Check>
void RunInContextMemory(char (&tail)[TRACK_TAIL_SIZE], std::string_view bytes, Call call,
                        Check check) {
  const size_t n = bytes.size();
  std::unique_ptr<char[]> block(new char[TRACK_TAIL_SIZE + n + 1]);
  char* data = block.get() + TRACK_TAIL_SIZE;
  std::memcpy(block.get(), tail, TRACK_TAIL_SIZE);
  std::memcpy(data, bytes.data(), n);
  data[n] = '\0';
  call(data, static_cast<uint32_t>(n));
  check(static_cast<const char*>(block.get()), static_cast<const char*>(data));
  std::memcpy(tail, block.get(), TRACK_TAIL_SIZE);
}

template <class Side>
struct TrackPairOf {
  explicit TrackPairOf(int32_t follow_) : follow(follow_) {}

  int32_t follow;
  Side client;
  Side remote;

  void FromClient(std::string_view bytes) {
    client.Receive(follow, KIND_CLIENT_DATA, remote.track, bytes);
    remote.Sent(follow, KIND_SENT_TO_SERVER, bytes);
  }
  void FromServer(std::string_view bytes, TRACK_KIND kind = KIND_SERVER_DATA) {
    remote.Receive(follow, kind, client.track, bytes);
    client.Sent(follow, KIND_SENT_TO_CLIENT, bytes);
  }
};
