#pragma once
// The ended pair the text tests and the README's sample line start from: a
// direct HTTP connection of 127.0.0.1:50000 that ended at
// 2026-12-19T03:40:00.123Z after 1.2 s, 1234 bytes from its client and 5678
// to it.
#include <cstdio>

#include "NameResolve.h"
#include "PairRecords.h"
#include "RelayServer.h"

inline constexpr int64_t SAMPLE_ENDED_AT = 1797651600123;

inline ENDED_PAIR SampleEnded(int32_t reason, int32_t error = 0, const char* detail = "") {
  ENDED_PAIR e{};
  e.id = 1;
  e.endedAt = SAMPLE_ENDED_AT;
  e.client = EndpointIPv4(ParseIPv4("127.0.0.1"), 50000);
  e.protocol = PROTOCOL_HTTP;
  e.route = PROXY_NONE;
  e.bytesFromClient = 1234;
  e.bytesToClient = 5678;
  e.durationMs = 1200;
  e.reason = reason;
  e.error = error;
  std::snprintf(e.detail, sizeof e.detail, "%s", detail);
  return e;
}
