#pragma once
// What the engine tells of its pairs besides the totals: a view of each
// open pair (CRelayServer::SnapshotPairs) and one record per pair that
// ended, or per client refused before it had one (TakeEndedPairs). Plain
// records, copied out under the pair lock; nothing here allocates.
#include <cstdint>

#include "Endpoint.h"

// Where a pair is in its life.
enum : int32_t {
  PAIR_PHASE_CONNECTING = 0,   // the outbound connection is being opened
  PAIR_PHASE_HANDSHAKE = 1,    // the proxy's handshake
  PAIR_PHASE_CLIENT_TURN = 2,  // HTTP, SMTP, POP3: the client's message is read
  PAIR_PHASE_SERVER_TURN = 3,  // ... the server's reply is read
  PAIR_PHASE_RELAYING = 4,     // both directions at once (TCP, a tunnel)
  PAIR_PHASE_HALF_CLOSED = 5,  // one direction has ended, the other goes on
};

// How a pair ended, or why a client got none.
enum : int32_t {
  PAIR_END_NONE = 0,
  PAIR_END_CLIENT_CLOSED = 1,
  PAIR_END_SERVER_CLOSED = 2,  // its close, or a reply that asks for it
  PAIR_END_TIMEOUT = 3,
  PAIR_END_RESET = 4,           // error: the error number
  PAIR_END_FILTERED = 5,        // refused by the address list
  PAIR_END_OVER_LIMIT = 6,      // refused: MAX_CONNECTIONS pairs are open
  PAIR_END_CONNECT_FAILED = 7,  // error: the error number (0: the name did not resolve)
  PAIR_END_PROXY_REFUSED = 8,   // detail: the status line; error: a SOCKS reply code
  PAIR_END_STOPPED = 9,
  PAIR_END_CLOSED_BY_USER = 10,  // CloseOnePair
};

enum : uint32_t { PAIR_DETAIL_SIZE = 128 };

struct PAIR_INFO {
  uint64_t id;  // unique for the engine's life
  Endpoint client;
  int32_t protocol;        // PROTOCOL_*
  int32_t route;           // PROXY_* (PROXY_NONE: direct)
  int32_t phase;           // PAIR_PHASE_*
  uint64_t bytesFromClient;
  uint64_t bytesToClient;
  int64_t ageMs;
  int64_t idleMs;  // since a byte last moved either way
};

struct ENDED_PAIR {
  uint64_t id;  // 0 for a client refused before it had a pair
  int64_t endedAt;  // milliseconds since 1970 (wall clock)
  Endpoint client;
  int32_t protocol;
  int32_t route;
  uint64_t bytesFromClient;
  uint64_t bytesToClient;
  int64_t durationMs;
  // The address the outbound connection went to (a proxy's, or the
  // destination's), or the last one tried; family ENDPOINT_NONE for none.
  Endpoint remote;
  int32_t reason;  // PAIR_END_*
  int32_t error;
  // Bytes as the proxy sent them, cut to fit and NUL-terminated: shown
  // only once escaped.
  char detail[PAIR_DETAIL_SIZE];
};

// "client closed", "idle time-out", ...: a few words for a PAIR_END_ value.
const char* PairEndText(int32_t reason);
// "connecting", "proxy handshake", ...: for a PAIR_PHASE_ value.
const char* PairPhaseText(int32_t phase);
