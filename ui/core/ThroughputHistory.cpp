/*
 * Keeps throughput samples in a ring and summarises them by age. Add and AddGap both store through
 * Put, which overwrites the oldest sample once the ring is full. Reduce and ColumnAt share the
 * integer mapping of ColumnOf and its inverse FirstAge, so a single lookup gives the same entry as
 * the whole list.
 */
#include "ThroughputHistory.h"

#include <algorithm>

namespace {

int64_t CeilDiv(int64_t a, int64_t b) { return (a + b - 1) / b; }

// Age a falls into column a * (columns - 1) / (span - 1): the first age of
// column c is the least a with a * (columns - 1) >= c * (span - 1).
int FirstAge(int span, int columns, int column) {
  // With span 10 and 4 columns, column 1 starts at age 9 / 3 = 3; age 2 still maps to 6 / 9 = 0.
  // Both functions need span and columns of at least 2, or a divisor becomes 0.
  return static_cast<int>(CeilDiv(int64_t{column} * (span - 1), columns - 1));
}

int ColumnOf(int span, int columns, int age) {
  return static_cast<int>(int64_t{age} * (columns - 1) / (span - 1));
}

}  // namespace

void CThroughputHistory::Put(const THROUGHPUT_SAMPLE& sample) {
  m_samples[static_cast<size_t>(m_next)] = sample;
  m_next = (m_next + 1) % CAPACITY;
  m_count = std::min(m_count + 1, CAPACITY);
}

void CThroughputHistory::Add(uint64_t in, uint64_t out, int64_t timeMs) { Put({in, out, timeMs, true}); }

void CThroughputHistory::AddGap(int64_t timeMs) { Put({0, 0, timeMs, false}); }

void CThroughputHistory::Clear() {
  m_next = 0;
  m_count = 0;
}

SPAN_FIGURES CThroughputHistory::Figures(int span) const {
  SPAN_FIGURES figures;
  const int count = std::min(std::clamp(span, 1, CAPACITY), m_count);
  if (count == 0) return figures;
  figures.now = At(0);
  // 1800 samples below 10^16 bytes (10 PB in a second) each fit in 64 bits.
  uint64_t sumIn = 0, sumOut = 0;
  for (int age = 0; age < count; ++age) {
    const THROUGHPUT_SAMPLE& sample = At(age);
    // Gaps are left out of the divisor too, so stopped seconds do not pull the average down.
    if (!sample.data) continue;
    ++figures.samples;
    sumIn += sample.in;
    sumOut += sample.out;
    figures.peakIn = std::max(figures.peakIn, sample.in);
    figures.peakOut = std::max(figures.peakOut, sample.out);
  }
  if (figures.samples > 0) {
    const auto samples = static_cast<uint64_t>(figures.samples);
    // Adding half the divisor rounds to nearest: a sum of 5 over 3 samples gives 6 / 3 = 2.
    figures.averageIn = (sumIn + samples / 2) / samples;
    figures.averageOut = (sumOut + samples / 2) / samples;
  }
  return figures;
}

int CThroughputHistory::Reduce(int span, int columns, SAMPLE_COLUMN* out) const {
  span = std::clamp(span, 2, CAPACITY);
  if (columns < 2) return 0;
  const int count = std::min(span, m_count);
  int written = 0;
  for (int age = 0; age < count; ++age) {
    const int column = ColumnOf(span, columns, age);
    const THROUGHPUT_SAMPLE& sample = At(age);
    // Columns never fall as age rises, so comparing with the last entry is enough. The entry is
    // opened before the data check, so a column of gaps still appears, with data false.
    if (written == 0 || out[written - 1].column != column) out[written++] = {column, age, 0, 0, false};
    SAMPLE_COLUMN& entry = out[written - 1];
    if (!sample.data) continue;
    entry.in = std::max(entry.in, sample.in);
    entry.out = std::max(entry.out, sample.out);
    entry.data = true;
  }
  return written;
}

bool CThroughputHistory::ColumnAt(int span, int columns, int column, SAMPLE_COLUMN* out) const {
  span = std::clamp(span, 2, CAPACITY);
  if (columns < 2 || column < 0 || column >= columns) return false;
  const int first = FirstAge(span, columns, column);
  if (first >= std::min(span, m_count)) return false;
  *out = {ColumnOf(span, columns, first), first, 0, 0, false};
  // The column found can lie beyond the one asked for: with span 3 and 5 columns, column 1 gives
  // age 1, which is in column 2. The inner min stops the last column at the oldest sample.
  const int last = std::min(FirstAge(span, columns, out->column + 1), std::min(span, m_count)) - 1;
  for (int age = first; age <= last; ++age) {
    const THROUGHPUT_SAMPLE& sample = At(age);
    if (!sample.data) continue;
    out->in = std::max(out->in, sample.in);
    out->out = std::max(out->out, sample.out);
    out->data = true;
  }
  return true;
}
