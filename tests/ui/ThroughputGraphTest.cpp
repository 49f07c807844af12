// The throughput graph as painted: each sample's pixel where its value
// says, the scale from the visible peak, a flat line at zero when idle.
#include <gtest/gtest.h>

#include <QImage>

#include <cstdint>
#include <vector>

#include "ThroughputGraph.h"

namespace {

// The rows of column x inside the plot that hold `color`.
std::vector<int> RowsOf(const QImage& image, const QRect& plot, int x, const QColor& color) {
  std::vector<int> rows;
  for (int y = plot.top(); y <= plot.bottom(); ++y)
    if (image.pixelColor(x, y).rgb() == color.rgb()) rows.push_back(y);
  return rows;
}

struct Graph {
  Graph() { graph.resize(graph.sizeHint()); }
  QImage Image() { return graph.grab().toImage(); }
  int Column(int age) const {
    const QRect plot = graph.PlotRect();
    return plot.right() - age * (plot.width() - 1) / (CThroughputGraph::SAMPLES - 1);
  }
  int Row(uint64_t value) const {
    const QRect plot = graph.PlotRect();
    return plot.bottom() - static_cast<int>(static_cast<double>(value) * (plot.height() - 1) /
                                                static_cast<double>(graph.Scale()) + 0.5);
  }
  // Each direction's line crosses the column of sample `age` in exactly
  // the row its value gives (within a pixel of rounding).
  void ExpectSampleAt(const QImage& image, int age, uint64_t in, uint64_t out) const {
    SCOPED_TRACE(testing::Message() << "age " << age << " in " << in << " out " << out);
    const QRect plot = graph.PlotRect();
    const int x = Column(age);
    const std::vector<int> outRows = RowsOf(image, plot, x, CThroughputGraph::OUT_COLOR);
    ASSERT_EQ(outRows.size(), 1u);
    EXPECT_NEAR(outRows[0], Row(out), 1);
    // "out" is drawn last: where both lines meet, it covers "in".
    const std::vector<int> inRows = RowsOf(image, plot, x, CThroughputGraph::IN_COLOR);
    if (in == out) {
      EXPECT_TRUE(inRows.empty());
    } else {
      ASSERT_EQ(inRows.size(), 1u);
      EXPECT_NEAR(inRows[0], Row(in), 1);
    }
  }
  CThroughputGraph graph;
};

}  // namespace

TEST(UiThroughputGraph, ScaleIsThePeakRoundedUpToOneTwoFive) {
  const struct {
    uint64_t peak, scale;
  } rows[] = {
      {0, 1000},           {1, 1000},           {1000, 1000},
      {1001, 2000},        {2000, 2000},        {2001, 5000},
      {5001, 10000},       {99999, 100000},     {3500000, 5000000},
      {1000000000000, 1000000000000},           {6000000000000000000u, 10000000000000000000u},
      {UINT64_MAX, UINT64_MAX},
  };
  for (const auto& row : rows)
    EXPECT_EQ(CThroughputGraph::ScaleFor(row.peak), row.scale) << row.peak;
}

// Four minutes of plateaus, oldest first: inside each the lines run flat at
// the plateau's value, and both lines together span the plot's height.
TEST(UiThroughputGraph, CurveSitsWhereTheValuesSay) {
  const struct {
    int seconds;
    uint64_t in, out;
  } plateaus[] = {
      {75, 250000, 125000}, {75, 1000000, 375000}, {75, 500000, 875000}, {75, 750000, 0}};
  Graph g;
  int total = 0;
  for (const auto& plateau : plateaus) {
    for (int i = 0; i < plateau.seconds; ++i) g.graph.AddSample(plateau.in, plateau.out);
    total += plateau.seconds;
  }
  ASSERT_EQ(g.graph.Count(), CThroughputGraph::SAMPLES);
  EXPECT_EQ(g.graph.Scale(), 1000000u);
  EXPECT_GE(g.graph.PlotRect().width(), CThroughputGraph::SAMPLES);
  const QImage image = g.Image();
  int newest = total;  // age of the first sample past the plateau
  for (const auto& plateau : plateaus) {
    const int oldest = newest - 1;
    newest -= plateau.seconds;
    // Away from the steps, where a line meets its neighbour's column.
    for (int age = newest + 1; age < oldest; ++age) g.ExpectSampleAt(image, age, plateau.in, plateau.out);
  }
  const QRect plot = g.graph.PlotRect();
  EXPECT_EQ(g.Row(1000000), plot.top());
  EXPECT_EQ(g.Row(0), plot.bottom());
}

// A peak sets the scale while it is among the last SAMPLES seconds; when it
// falls out the scale shrinks to the next one and the lines grow with it.
TEST(UiThroughputGraph, ScaleFollowsThePeak) {
  Graph g;
  EXPECT_EQ(g.graph.Scale(), CThroughputGraph::MIN_SCALE);
  g.graph.AddSample(3500000, 0);
  EXPECT_EQ(g.graph.Scale(), 5000000u);
  for (int i = 1; i < CThroughputGraph::SAMPLES; ++i) g.graph.AddSample(100000, 40000);
  EXPECT_EQ(g.graph.Scale(), 5000000u);
  QImage image = g.Image();
  // The peak is a single sample: its column holds the steep line down from
  // it, whose top is the peak's row.
  const std::vector<int> peakRows =
      RowsOf(image, g.graph.PlotRect(), g.Column(CThroughputGraph::SAMPLES - 1), CThroughputGraph::IN_COLOR);
  ASSERT_FALSE(peakRows.empty());
  EXPECT_NEAR(peakRows.front(), g.Row(3500000), 1);
  g.ExpectSampleAt(image, 100, 100000, 40000);
  const int smallRow = g.Row(100000);

  g.graph.AddSample(100000, 40000);  // the peak is gone
  EXPECT_EQ(g.graph.Scale(), 100000u);
  image = g.Image();
  for (int age : {0, 100, 250}) g.ExpectSampleAt(image, age, 100000, 40000);
  EXPECT_EQ(g.Row(100000), g.graph.PlotRect().top());
  EXPECT_LT(g.Row(100000), smallRow);
}

// An idle minute after traffic, and a graph that has seen nothing but
// idle seconds: flat at the bottom row, nothing above it.
TEST(UiThroughputGraph, IdleMinuteIsAFlatLineAtZero) {
  const struct {
    const char* name;
    int busySeconds;
  } rows[] = {{"after traffic", 240}, {"idle from the start", 0}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Graph g;
    for (int i = 0; i < row.busySeconds; ++i) g.graph.AddSample(25000, 30000);
    for (int i = 0; i < 60; ++i) g.graph.AddSample(0, 0);
    const QImage image = g.Image();
    for (int age = 0; age < 59; ++age) g.ExpectSampleAt(image, age, 0, 0);
    EXPECT_EQ(g.Row(0), g.graph.PlotRect().bottom());
    if (row.busySeconds == 0) {
      EXPECT_EQ(g.graph.Scale(), CThroughputGraph::MIN_SCALE);
      // Left of the oldest sample nothing is drawn yet.
      const QRect plot = g.graph.PlotRect();
      for (int age = 61; age < CThroughputGraph::SAMPLES; age += 20) {
        EXPECT_TRUE(RowsOf(image, plot, g.Column(age), CThroughputGraph::IN_COLOR).empty());
        EXPECT_TRUE(RowsOf(image, plot, g.Column(age), CThroughputGraph::OUT_COLOR).empty());
      }
    } else {
      g.ExpectSampleAt(image, 100, 25000, 30000);
    }
  }
}
