/*
 * Turns the engine's pair records into text and hands each batch to standard error as one fwrite.
 * The constructor sizes a separate buffer for each of the two writers, so the log thread and the
 * main thread do not fill the same one. The drop counter's value at construction is the baseline
 * for later reports.
 */
#include "RelayLog.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <utility>

namespace {

void WriteText(const std::string& text) {
  if (text.empty()) return;
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

int64_t WallClockMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace

CRelayLog::CRelayLog(CRelayServer* relay, PAIR_ROUTE route)
    : m_relay(relay),
      m_route(std::move(route)),
      m_dropped(relay->Counters().endedDropped),
      m_ended(CRelayServer::ENDED_KEPT),
      m_open(SLOT_COUNT) {}

void CRelayLog::WriteEndedPairs() {
  std::string text;
  int taken = 0;
  // The engine keeps ENDED_KEPT: one full take may leave newer ones behind.
  do {
    taken = m_relay->TakeEndedPairs(m_ended.data(), static_cast<int>(m_ended.size()));
    // The engine's counter is a running total, so the line gives the difference: 12 against a
    // remembered 9 reports 3.
    if (uint64_t dropped = m_relay->Counters().endedDropped; dropped != m_dropped) {
      text += DroppedPairsLine(WallClockMs(), dropped - m_dropped) + "\n";
      m_dropped = dropped;
    }
    for (int i = 0; i < taken; ++i) text += EndedPairLine(m_ended[i], m_route) + "\n";
  } while (taken == static_cast<int>(m_ended.size()));
  WriteText(text);
}

void CRelayLog::WriteOpenPairs() {
  // Room for every pair the run may hold.
  const int32_t room = std::max<int32_t>(m_relay->Route().maxClients, MAX_CONNECTIONS);
  m_open.resize(static_cast<size_t>(room));
  int count = m_relay->SnapshotPairs(m_open.data(), static_cast<int>(m_open.size()));
  WriteText(PairTable(m_open.data(), count, m_route));
}
