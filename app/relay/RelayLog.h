#pragma once
// What zarnel-relay writes on standard error about its pairs: one line per
// ended pair (and per refused client), and on request the table of the open
// ones. WriteEndedPairs is called by the runner's log thread only,
// WriteOpenPairs by its main thread; each batch goes out in one write, so
// neither the other's lines nor the engine's reports land inside a line.
#include <cstdint>
#include <vector>

#include "PairText.h"
#include "RelayServer.h"

class CRelayLog {
 public:
  CRelayLog(CRelayServer* relay, PAIR_ROUTE route);

  // The records of pairs ended since the last call, and first a line with
  // how many the engine dropped since then, if it dropped any.
  void WriteEndedPairs();
  // A header and a row per open pair.
  void WriteOpenPairs();

 private:
  CRelayServer* m_relay;
  PAIR_ROUTE m_route;
  uint64_t m_dropped;
  std::vector<ENDED_PAIR> m_ended;
  std::vector<PAIR_INFO> m_open;
};
