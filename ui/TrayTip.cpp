#include "TrayTip.h"

void CRateSampler::Reset(uint64_t inTotal, uint64_t outTotal) {
  m_clock.start();
  m_in = inTotal;
  m_out = outTotal;
  m_inPerSecond = 0;
  m_outPerSecond = 0;
}

void CRateSampler::Sample(uint64_t inTotal, uint64_t outTotal) {
  // The timer's ticks are not exactly a second apart, nor is the first.
  const int64_t elapsed = m_clock.isValid() ? m_clock.restart() : 0;
  m_inPerSecond = PerSecond(m_in, inTotal, elapsed);
  m_outPerSecond = PerSecond(m_out, outTotal, elapsed);
  m_in = inTotal;
  m_out = outTotal;
}

uint64_t CRateSampler::PerSecond(uint64_t before, uint64_t after, int64_t elapsedMs) {
  if (elapsedMs <= 0 || after < before) return 0;
  const uint64_t bytes = after - before;
  const auto ms = static_cast<uint64_t>(elapsedMs);
  // Whole seconds and the rest apart, so that no product overflows.
  return bytes / ms * 1000 + bytes % ms * 1000 / ms;
}
