#pragma once
// The connects to a name that has more than one address (Happy Eyeballs,
// RFC 8305): the addresses are tried in the order the lookup gives them
// (IPv6 and IPv4 in turn), the next one ATTEMPT_DELAY_MS after the last
// began or at once when it failed; the first to connect is the pair's
// outbound socket and the others are closed. The pair's one deadline is
// the next attempt's start or the connect's time-out, whichever is first.
//
// The record belongs to the remote side of its pair and lives on its loop.
// Every attempt's socket carries the remote side's key with RACE_KEY_TAG
// set, so that its completion is known for an attempt's without reading
// the context a key names (another completion may have freed that), and
// names the attempt by its record; the winner gets the plain key. The
// record lives until the last attempt has come back, however the race
// ended, and every attempt out holds the remote side.
#include <cstdint>

#include "CompletionPort.h"
#include "Endpoint.h"
#include "NameResolve.h"
#include "Socket.h"

enum : int32_t { ATTEMPT_DELAY_MS = 250 };
// Beside LOOP_TASK_KEY (1); a context is aligned far beyond it.
enum : uintptr_t { RACE_KEY_TAG = 2 };

inline uintptr_t RaceKeyOf(const struct IO_CONTEXT* remote) {
  return reinterpret_cast<uintptr_t>(remote) | RACE_KEY_TAG;
}
// The remote side an attempt's key names, or null for any other key.
inline struct IO_CONTEXT* RacingSideOf(uintptr_t key) {
  return (key & RACE_KEY_TAG) != 0 ? reinterpret_cast<struct IO_CONTEXT*>(key & ~uintptr_t{3})
                                   : nullptr;
}

struct CONNECT_RACE {
  Endpoint addresses[LOOKUP_MAX_ADDRESSES];
  // The attempt at each address while it is in flight, INVALID_SOCKET
  // otherwise; its connect's record.
  SOCKET sockets[LOOKUP_MAX_ADDRESSES];
  OVERLAPPED records[LOOKUP_MAX_ADDRESSES];
  int32_t count;    // addresses
  int32_t started;  // attempts begun, in address order
  int32_t out;      // attempts whose completion has not come back
  int32_t over;     // one won, all failed, or the pair closed
  int32_t lastError;
  int64_t nextAt;    // when the next attempt begins (ActivityNow)
  int64_t giveUpAt;  // the connect's time-out
};

CONNECT_RACE* NewConnectRace();
void FreeConnectRace(CONNECT_RACE* race);

// The attempt whose connect `record` is, or -1.
inline int RaceAttemptOf(const CONNECT_RACE* race, const OVERLAPPED* record) {
  auto at = reinterpret_cast<uintptr_t>(record);
  auto first = reinterpret_cast<uintptr_t>(race->records);
  if (at < first || at >= first + sizeof race->records) return -1;
  return static_cast<int>((at - first) / sizeof(OVERLAPPED));
}
