#pragma once
// The last half hour of throughput, one sample a second, each holding the
// bytes of both directions and the time it was taken, or "no data" for a
// second in which the relay was not running. One fixed ring: adding
// allocates nothing. Read back as the figures of a span (now, average,
// peak) and as one entry per pixel column, the peak of the samples that
// fall into it, so that a short burst stays visible however many seconds
// a column covers. One thread.
//
//   age:     span-1 ...                  2  1  0   (0: the newest)
//   column:  columns-1 ...                     0   a * (columns-1) / (span-1)
#include <array>
#include <cstdint>

struct THROUGHPUT_SAMPLE {
  uint64_t in = 0;   // bytes read from clients in that second
  uint64_t out = 0;  // bytes sent to clients
  int64_t timeMs = 0;  // when it was taken, since the epoch
  bool data = false;   // false: the relay was stopped
};

// Over the samples of a span that hold data; zeros where none do.
struct SPAN_FIGURES {
  int samples = 0;  // with data
  THROUGHPUT_SAMPLE now;  // the newest sample, data or not
  uint64_t averageIn = 0, averageOut = 0;
  uint64_t peakIn = 0, peakOut = 0;
};

// The samples that fall into one pixel column (counted from the newest
// side): their peaks, the age of the newest of them, data if any has.
struct SAMPLE_COLUMN {
  int column = 0;
  int age = 0;
  uint64_t in = 0, out = 0;
  bool data = false;
};

class CThroughputHistory {
 public:
  static constexpr int CAPACITY = 1800;

  void Add(uint64_t in, uint64_t out, int64_t timeMs);
  void AddGap(int64_t timeMs);
  void Clear();

  int Count() const { return m_count; }
  // 0 <= age < Count().
  const THROUGHPUT_SAMPLE& At(int age) const { return m_samples[Slot(age)]; }

  // The last `span` samples (1 to CAPACITY).
  SPAN_FIGURES Figures(int span) const;
  // The last `span` samples over `columns` pixel columns (both at least 2),
  // newest first, one entry per column that holds a sample; `out` has room
  // for the smaller of the two. Returns how many were written.
  int Reduce(int span, int columns, SAMPLE_COLUMN* out) const;
  // The one entry of Reduce's that holds the newest sample at or beyond
  // `column` (towards the older side); false where there is none.
  bool ColumnAt(int span, int columns, int column, SAMPLE_COLUMN* out) const;

 private:
  int Slot(int age) const { return (m_next - 1 - age + 2 * CAPACITY) % CAPACITY; }
  void Put(const THROUGHPUT_SAMPLE& sample);

  std::array<THROUGHPUT_SAMPLE, CAPACITY> m_samples{};
  int m_next = 0;  // the slot the next sample goes to
  int m_count = 0;
};
