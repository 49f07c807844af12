#pragma once
// Both contexts of a pair, driven as the relay drives them: a receive is
// tracked on its side, then the same bytes are tracked as sent on the
// other side. `Side` holds one context's record and its memory and offers
// Receive(protocol, kind, peer record, bytes) and Sent(protocol, kind, bytes).
#include <cstdint>
#include <string_view>

template <class Side>
struct TrackPairOf {
  explicit TrackPairOf(int32_t protocol_) : protocol(protocol_) {}

  int32_t protocol;
  Side client;
  Side remote;

  void FromClient(std::string_view bytes) {
    client.Receive(protocol, 0, remote.track, bytes);
    remote.Sent(protocol, 3, bytes);
  }
  void FromServer(std::string_view bytes, int kind = 2) {
    remote.Receive(protocol, kind, client.track, bytes);
    client.Sent(protocol, 1, bytes);
  }
};
