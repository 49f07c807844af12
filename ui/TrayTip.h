#pragma once
// The rates of the tray icon's tip and the status line, from the engine's
// totals sampled once a second; the tip's words are TrayTipText's
// (StatusText.h).
//
// "in" is what the relay reads from its clients (m_inboundBytesRead) and
// "out" what it sends them (m_inboundBytesSent): the client side is the
// user's, and its two totals are the ones the window shows first.
#include <QElapsedTimer>

#include <cstdint>

#include "StatusText.h"

// Rates from totals that only grow during a run. UI thread only.
class CRateSampler {
 public:
  // Takes the totals as the start of a run: the first rates are 0.
  void Reset(uint64_t inTotal, uint64_t outTotal);
  // Bytes per second over the time since the last sample.
  void Sample(uint64_t inTotal, uint64_t outTotal);

  uint64_t InPerSecond() const { return m_inPerSecond; }
  uint64_t OutPerSecond() const { return m_outPerSecond; }

  // Over an interval of `elapsedMs` (0: no time has passed, rate 0).
  static uint64_t PerSecond(uint64_t before, uint64_t after, int64_t elapsedMs);

 private:
  QElapsedTimer m_clock;
  uint64_t m_in = 0;
  uint64_t m_out = 0;
  uint64_t m_inPerSecond = 0;
  uint64_t m_outPerSecond = 0;
};
