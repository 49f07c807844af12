#pragma once
// What the engine does differently for each protocol, one row each: the
// engine asks a pair's row, never the protocol's number. A new protocol is
// a row here and, if its messages are followed, a reader in protocol/.
#include <cstdint>

struct PROTOCOL_TRAITS {
  int32_t protocol;    // PROTOCOL_*
  int32_t startState;  // the packet a new pair begins with: read the client first, or connect
  int32_t firstPhase;  // PAIR_PHASE_* until the pair's first step
  int32_t follow;      // FOLLOW_*: the reader that follows its messages
  // Both directions at once from the start: a granted handshake opens the
  // legs, and the buffers hold little, since the bytes go through pipes.
  bool fullDuplex;
  // A proxy's refusal of the relay's own CONNECT reaches the client as a
  // reply; otherwise the pair closes.
  bool showsRefusal;
  // Requests are rewritten into the absolute form for the HTTP proxy type.
  bool rewritesRequests;
};

// The row of `protocol`; an unknown one gets the row of a pair that
// relays nothing and ends at the client's close or the time-out.
const PROTOCOL_TRAITS& TraitsOf(int32_t protocol);
