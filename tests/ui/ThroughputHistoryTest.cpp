// The throughput ring: a span's figures count only the seconds with data,
// the oldest samples fall out after half an hour, and the reduction to
// pixel columns keeps each column's peak and its gaps.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "ThroughputHistory.h"

namespace {

constexpr int64_t T0 = 1'800'000'000'000;

// Oldest first: a value, or -1 for a second without data.
CThroughputHistory Fed(const std::vector<int64_t>& seconds) {
  CThroughputHistory history;
  int64_t time = T0;
  for (int64_t value : seconds) {
    if (value < 0) {
      history.AddGap(time);
    } else {
      history.Add(static_cast<uint64_t>(value), 2 * static_cast<uint64_t>(value), time);
    }
    time += 1000;
  }
  return history;
}

std::vector<SAMPLE_COLUMN> Reduced(const CThroughputHistory& history, int span, int columns) {
  std::vector<SAMPLE_COLUMN> out(static_cast<size_t>(std::min(span, columns)));
  out.resize(static_cast<size_t>(history.Reduce(span, columns, out.data())));
  return out;
}

}  // namespace

TEST(UiThroughputHistory, FiguresCountTheSecondsWithDataInTheSpan) {
  const struct {
    const char* name;
    std::vector<int64_t> seconds;  // oldest first
    int span;
    int samples;
    uint64_t now, averageIn, averageOut, peak;
    bool nowData;
  } rows[] = {
      {"empty", {}, 60, 0, 0, 0, 0, 0, false},
      {"one second", {700}, 60, 1, 700, 700, 1400, 700, true},
      {"average rounds half up", {1, 2}, 60, 2, 2, 2, 3, 2, true},
      {"gaps are not zeros", {900, -1, -1, 300}, 60, 2, 300, 600, 1200, 900, true},
      {"stopped now", {900, 300, -1}, 60, 2, 0, 600, 1200, 900, false},
      {"only gaps", {-1, -1}, 60, 0, 0, 0, 0, 0, false},
      {"older than the span", {5000, 10, 20, 30}, 3, 3, 30, 20, 40, 30, true},
      {"span of one", {5000, 10}, 1, 1, 10, 10, 20, 10, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const SPAN_FIGURES figures = Fed(row.seconds).Figures(row.span);
    EXPECT_EQ(figures.samples, row.samples);
    EXPECT_EQ(figures.now.data, row.nowData);
    EXPECT_EQ(figures.now.in, row.now);
    EXPECT_EQ(figures.now.out, 2 * row.now);
    EXPECT_EQ(figures.averageIn, row.averageIn);
    EXPECT_EQ(figures.averageOut, row.averageOut);
    EXPECT_EQ(figures.peakIn, row.peak);
    EXPECT_EQ(figures.peakOut, 2 * row.peak);
  }
}

// Past CAPACITY the oldest second goes: a peak in the first second of an
// hour is gone after half an hour plus one, and each age keeps its time.
TEST(UiThroughputHistory, KeepsTheLastHalfHour) {
  std::vector<int64_t> seconds(CThroughputHistory::CAPACITY, 10);
  seconds[0] = 999999;
  CThroughputHistory history = Fed(seconds);
  EXPECT_EQ(history.Count(), CThroughputHistory::CAPACITY);
  EXPECT_EQ(history.Figures(CThroughputHistory::CAPACITY).peakIn, 999999u);
  history.Add(20, 40, T0 + 1000 * CThroughputHistory::CAPACITY);
  EXPECT_EQ(history.Count(), CThroughputHistory::CAPACITY);
  EXPECT_EQ(history.Figures(CThroughputHistory::CAPACITY).peakIn, 20u);
  EXPECT_EQ(history.At(0).in, 20u);
  EXPECT_EQ(history.At(0).timeMs, T0 + 1000 * CThroughputHistory::CAPACITY);
  EXPECT_EQ(history.At(CThroughputHistory::CAPACITY - 1).timeMs, T0 + 1000);
  history.Clear();
  EXPECT_EQ(history.Count(), 0);
  EXPECT_EQ(history.Figures(60).samples, 0);
}

// Half an hour over 600 columns, three seconds a column: a one-second burst
// is its column's peak, a column of gaps has no data, one with a gap and a
// sample has the sample.
TEST(UiThroughputHistory, ColumnsHoldTheirPeakAndTheirGaps) {
  constexpr int SPAN = 1800, COLUMNS = 600;
  std::vector<int64_t> seconds(SPAN, 100);
  const auto at = [&](int age) -> int64_t& { return seconds[static_cast<size_t>(SPAN - 1 - age)]; };
  at(302) = 50000;                   // column 100: ages 301 to 303
  at(902) = at(903) = at(904) = -1;  // column 300: ages 902 to 904
  at(1203) = -1;                     // column 400: ages 1202 to 1204
  const std::vector<SAMPLE_COLUMN> columns = Reduced(Fed(seconds), SPAN, COLUMNS);
  ASSERT_EQ(columns.size(), static_cast<size_t>(COLUMNS));
  for (int i = 0; i < COLUMNS; ++i) {
    SCOPED_TRACE(i);
    const SAMPLE_COLUMN& column = columns[static_cast<size_t>(i)];
    EXPECT_EQ(column.column, i);
    // age * 599 / 1799 is the column: its first age is ceil(i * 1799 / 599).
    EXPECT_EQ(column.age, (i * (SPAN - 1) + COLUMNS - 2) / (COLUMNS - 1));
    EXPECT_EQ(column.data, i != 300);
    EXPECT_EQ(column.in, i == 100 ? 50000u : i == 300 ? 0u : 100u);
    EXPECT_EQ(column.out, 2 * column.in);
  }
}

// More columns than seconds: one entry per sample at its own column, none
// past the oldest sample.
TEST(UiThroughputHistory, WideColumnsHoldOneSampleEach) {
  const std::vector<SAMPLE_COLUMN> columns = Reduced(Fed({1, 2, 3, -1, 5}), 60, 591);
  ASSERT_EQ(columns.size(), 5u);
  for (int age = 0; age < 5; ++age) {
    SCOPED_TRACE(age);
    EXPECT_EQ(columns[static_cast<size_t>(age)].age, age);
    EXPECT_EQ(columns[static_cast<size_t>(age)].column, age * 10);
    EXPECT_EQ(columns[static_cast<size_t>(age)].data, age != 1);
    EXPECT_EQ(columns[static_cast<size_t>(age)].in, age == 1 ? 0u : static_cast<uint64_t>(5 - age));
  }
}

// The column under a pointer is the entry of the reduction at or just
// beyond it, with the same peaks, over narrow and wide plots, full and
// partly filled rings.
TEST(UiThroughputHistory, ColumnAtIsTheReducedEntryAtOrBeyondIt) {
  const struct {
    int span, columns, samples;
  } rows[] = {{1800, 600, 1800}, {1800, 600, 100}, {1800, 1799, 1800}, {60, 591, 5},
              {60, 60, 60},      {300, 301, 300},  {300, 299, 300},   {300, 2, 300}};
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::Message() << row.span << " s over " << row.columns << ", " << row.samples << " kept");
    std::vector<int64_t> seconds;
    for (int i = 0; i < row.samples; ++i) seconds.push_back(i % 7 == 3 ? -1 : (i * 7919) % 1000);
    const CThroughputHistory history = Fed(seconds);
    const std::vector<SAMPLE_COLUMN> reduced = Reduced(history, row.span, row.columns);
    size_t next = 0;  // the first reduced entry at or beyond the column
    for (int column = 0; column < row.columns; ++column) {
      while (next < reduced.size() && reduced[next].column < column) ++next;
      SAMPLE_COLUMN at;
      const bool found = history.ColumnAt(row.span, row.columns, column, &at);
      ASSERT_EQ(found, next < reduced.size()) << column;
      if (!found) continue;
      const SAMPLE_COLUMN& want = reduced[next];
      ASSERT_EQ(at.column, want.column) << column;
      ASSERT_EQ(at.age, want.age) << column;
      ASSERT_EQ(at.data, want.data) << column;
      ASSERT_EQ(at.in, want.in) << column;
      ASSERT_EQ(at.out, want.out) << column;
    }
    SAMPLE_COLUMN outside;
    EXPECT_FALSE(history.ColumnAt(row.span, row.columns, -1, &outside));
    EXPECT_FALSE(history.ColumnAt(row.span, row.columns, row.columns, &outside));
  }
}
