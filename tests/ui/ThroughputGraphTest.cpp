// The throughput graph as painted and as read: each sample's pixel where
// its value says, in drawn over out, a burst kept by its column, gaps where
// the relay was stopped, the time axis on the samples' clock, the span
// chosen and remembered, the legend and the hover readout against known
// samples and a real run, and its colours measured on the grabbed image
// against its background, light and dark.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDateTime>
#include <QImage>
#include <QMouseEvent>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ColourContrast.h"
#include "LiveView.h"
#include "LoopbackClient.h"
#include "PairText.h"
#include "Palettes.h"
#include "RelayFixture.h"
#include "ScriptedServer.h"
#include "TempDir.h"
#include "ThroughputGraph.h"
#include "WindowFixture.h"
#include "WindowState.h"

namespace {

using DIRECTION = CThroughputGraph::DIRECTION;
constexpr int64_t GAP = -1;

QString Q(const std::string& text) { return QString::fromStdString(text); }
QString Rate(uint64_t bytesPerSecond) { return Q(FormatRate(bytesPerSecond)); }

// Local noon of a fixed day, so that the clock's texts are known.
int64_t Noon() { return QDateTime(QDate(2026, 12, 19), QTime(12, 0, 0)).toMSecsSinceEpoch(); }

bool Near(const QColor& a, const QColor& b, int tolerance = 6) {
  return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
         std::abs(a.blue() - b.blue()) <= tolerance;
}

// Seconds of the same bytes each way; in = GAP for seconds without data.
struct SECONDS {
  int count;
  int64_t in, out;
};

struct Graph {
  explicit Graph(int span = CThroughputGraph::DEFAULT_SPAN) {
    graph.SetSpanMinutes(span);
    graph.resize(graph.sizeHint());
  }
  // Oldest first, a second apart, the newest taken at `newest`.
  void Feed(const std::vector<SECONDS>& runs, int64_t newest = Noon()) {
    int total = 0;
    for (const SECONDS& run : runs) total += run.count;
    int64_t time = newest - 1000 * int64_t{total - 1};
    for (const SECONDS& run : runs)
      for (int i = 0; i < run.count; ++i, time += 1000) {
        if (run.in == GAP) {
          graph.AddGap(time);
        } else {
          graph.AddSample(static_cast<uint64_t>(run.in), static_cast<uint64_t>(run.out), time);
        }
      }
  }
  QImage Image() { return graph.grab().toImage(); }
  void MoveMouse(QPoint position) {
    QMouseEvent move(QEvent::MouseMove, position, graph.mapToGlobal(position), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QCoreApplication::sendEvent(&graph, &move);
  }
  void HoverAge(int age) { MoveMouse({graph.ColumnOf(age), graph.PlotRect().center().y()}); }
  // The most contrast any pixel of `area` has against the background.
  double MostContrast(const QImage& image, const QRect& area) const {
    double most = 1.0;
    for (int y = area.top(); y <= area.bottom(); ++y)
      for (int x = area.left(); x <= area.right(); ++x)
        most = std::max(most, Contrast(image.pixelColor(x, y), graph.Background()));
    return most;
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

// Each span filled with four plateaus, oldest first: inside each, the
// column of every sample has in's line in the row of its value, out's in
// its own, the fill under them and nothing of the data above. Where both
// are equal the line seen is in's.
TEST(UiThroughputGraph, CurvesSitWhereTheValuesSay) {
  const struct {
    uint64_t in, out;
  } plateaus[] = {{250000, 125000}, {1000000, 375000}, {500000, 875000}, {750000, 750000}};
  for (int span : CThroughputGraph::SPANS) {
    SCOPED_TRACE(testing::Message() << span << " min");
    Graph g(span);
    const int each = g.graph.SpanSamples() / 4;
    std::vector<SECONDS> runs;
    for (const auto& plateau : plateaus)
      runs.push_back({each, static_cast<int64_t>(plateau.in), static_cast<int64_t>(plateau.out)});
    g.Feed(runs);
    ASSERT_EQ(g.graph.Count(), g.graph.SpanSamples());
    EXPECT_EQ(g.graph.Scale(), 1000000u);
    const QRect plot = g.graph.PlotRect();
    EXPECT_EQ(g.graph.RowOf(1000000), plot.top());
    EXPECT_EQ(g.graph.RowOf(0), plot.bottom());
    const QImage image = g.Image();
    const QColor in = g.graph.LineColour(CThroughputGraph::IN), out = g.graph.LineColour(CThroughputGraph::OUT);
    const QColor background = g.graph.Background(), grid = g.graph.GridColour();
    ASSERT_FALSE(Near(in, out, 40));
    int newest = g.graph.SpanSamples();  // the age just past the plateau
    for (const auto& plateau : plateaus) {
      const int oldest = newest - 1;
      newest -= each;
      for (int age = newest; age <= oldest; ++age) {
        SCOPED_TRACE(testing::Message() << "age " << age << " in " << plateau.in << " out " << plateau.out);
        const int x = g.graph.ColumnOf(age);
        // Away from the steps, where the curve turns towards its neighbour.
        if (std::abs(x - g.graph.ColumnOf(newest)) < 3 || std::abs(x - g.graph.ColumnOf(oldest)) < 3) continue;
        const int inRow = g.graph.RowOf(plateau.in), outRow = g.graph.RowOf(plateau.out);
        ASSERT_TRUE(Near(image.pixelColor(x, inRow), in)) << image.pixelColor(x, inRow).name().toStdString();
        if (std::abs(inRow - outRow) >= 3) {
          ASSERT_TRUE(Near(image.pixelColor(x, outRow), out));
        }
        const int high = std::min(inRow, outRow), low = std::max(inRow, outRow);
        if (high - 3 >= plot.top()) {
          const QColor above = image.pixelColor(x, high - 3);
          ASSERT_TRUE(Near(above, background, 1) || Near(above, grid, 1)) << above.name().toStdString();
        }
        if (low + 3 < plot.bottom()) {
          ASSERT_FALSE(Near(image.pixelColor(x, low + 3), background, 8));
        }
      }
    }
  }
}

// Half an hour of a slow trickle with one second of 3.5 MB six and a half
// minutes ago: over 30 minutes its column still reaches its row, wherever
// it falls among the seconds that column holds; the shorter spans leave it
// out of their scale.
TEST(UiThroughputGraph, BurstKeepsItsColumnAndTheScaleFollowsTheSpan) {
  const struct {
    int span;
    uint64_t scale;
  } rows[] = {{1, 10000}, {5, 10000}, {30, 5000000}};
  for (const auto& row : rows) {
    for (int burstAge = 400; burstAge < 404; ++burstAge) {
      SCOPED_TRACE(testing::Message() << row.span << " min, burst at " << burstAge);
      Graph g(row.span);
      g.Feed({{CThroughputGraph::SAMPLES - burstAge - 1, 10000, 5000}, {1, 3500000, 5000}, {burstAge, 10000, 5000}});
      EXPECT_EQ(g.graph.Scale(), row.scale);
      if (row.span != 30) continue;
      ASSERT_LT(g.graph.PlotRect().width(), CThroughputGraph::SAMPLES / 2);
      const QImage image = g.Image();
      const int x = g.graph.ColumnOf(burstAge);
      EXPECT_TRUE(Near(image.pixelColor(x, g.graph.RowOf(3500000)), g.graph.LineColour(CThroughputGraph::IN)));
      // Two columns away the trickle is flat at the bottom.
      const QColor beside = image.pixelColor(x + 2, g.graph.RowOf(3500000));
      EXPECT_TRUE(Near(beside, g.graph.Background(), 1) || Near(beside, g.graph.GridColour(), 1));
    }
  }
}

// Twenty seconds stopped between two runs, then stopped again: no line and
// no fill in the stopped columns (only the background and the grid), the
// runs' curves on either side, "now" a dash while stopped.
TEST(UiThroughputGraph, StoppedSecondsAreAGapNotZeros) {
  Graph g(1);
  g.Feed({{15, 400000, 200000}, {20, GAP, 0}, {15, 400000, 200000}, {5, GAP, 0}});
  const QImage image = g.Image();
  const QRect plot = g.graph.PlotRect();
  const QColor background = g.graph.Background(), grid = g.graph.GridColour();
  const auto onlyBackground = [&](int x) {
    for (int y = plot.top(); y <= plot.bottom(); ++y) {
      const QColor pixel = image.pixelColor(x, y);
      if (!Near(pixel, background, 1) && !Near(pixel, grid, 1)) return false;
    }
    return true;
  };
  const struct {
    int age;
    bool gap;
  } rows[] = {{0, true}, {3, true}, {7, false}, {12, false}, {22, true}, {30, true}, {38, true},
              {44, false}, {52, false}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.age);
    EXPECT_EQ(g.graph.HasData(row.age), !row.gap);
    EXPECT_EQ(onlyBackground(g.graph.ColumnOf(row.age)), row.gap);
  }
  EXPECT_TRUE(g.graph.LegendLine(CThroughputGraph::IN).startsWith(QStringLiteral("In \u2013 \u00b7 avg ")))
      << g.graph.LegendLine(CThroughputGraph::IN).toStdString();
  // Nothing drawn left of the oldest sample either.
  EXPECT_TRUE(onlyBackground(g.graph.ColumnOf(57)));
}

// Now, average and peak over each span count only the seconds with data;
// the totals are the run's as the view hands them over.
TEST(UiThroughputGraph, LegendShowsNowAverageAndPeakOverTheSpanWithTheTotals) {
  const struct {
    int span;
    uint64_t averageIn, averageOut, peakIn, peakOut;
  } rows[] = {{1, 1218, 2218, 3000, 4000}, {5, 1207, 2305, 50000, 80000}, {30, 2279382, 254886, 9000000, 1000000}};
  Graph g;
  g.Feed({{100, 9000000, 1000000}, {200, 1000, 2000}, {1, 50000, 80000}, {88, 1000, 2000}, {5, GAP, 0},
          {6, 3000, 4000}});
  g.graph.SetTotals(3400000000, 120000000);
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::Message() << row.span << " min");
    g.graph.SetSpanMinutes(row.span);
    EXPECT_EQ(g.graph.LegendLine(CThroughputGraph::IN),
              QStringLiteral("In %1 \u00b7 avg %2 \u00b7 peak %3 \u00b7 total %4")
                  .arg(Rate(3000), Rate(row.averageIn), Rate(row.peakIn), QStringLiteral("3.4 GB")));
    EXPECT_EQ(g.graph.LegendLine(CThroughputGraph::OUT),
              QStringLiteral("Out %1 \u00b7 avg %2 \u00b7 peak %3 \u00b7 total %4")
                  .arg(Rate(4000), Rate(row.averageOut), Rate(row.peakOut), QStringLiteral("120 MB")));
  }
}

// The mouse over a column reads out the time of its newest sample and the
// values drawn there (the column's peaks), "no data" over a gap, nothing
// where no sample is or once the mouse has left.
TEST(UiThroughputGraph, HoverReadsTheTimeAndBothValues) {
  constexpr int BURST_AGE = 1001;
  // Sample age a: (a + 1) kB/s in, 500 B/s out, taken a seconds before noon.
  std::vector<SECONDS> runs;
  for (int age = CThroughputGraph::SAMPLES - 1; age >= 0; --age) {
    const int64_t in = age == BURST_AGE ? 777000000 : age >= 30 && age < 40 ? GAP : (age + 1) * 1000;
    runs.push_back({1, in, 500});
  }
  const struct {
    int span, age;
    const char* clock;
    QString lines;
  } rows[] = {
      {1, 0, "12:00:00", QStringLiteral("(now)\nIn %1\nOut %2").arg(Rate(1000), Rate(500))},
      {1, 7, "11:59:53", QStringLiteral("(%1 ago)\nIn %2\nOut %3").arg(Q(FormatDuration(7000)), Rate(8000), Rate(500))},
      {1, 35, "11:59:25", QStringLiteral("(35 s ago)\nNo data: the relay was stopped")},
      {1, 59, "11:59:01", QStringLiteral("(59 s ago)\nIn %1\nOut %2").arg(Rate(60000), Rate(500))},
      {5, 299, "11:55:01", QStringLiteral("(4 min 59 s ago)\nIn %1\nOut %2").arg(Rate(300000), Rate(500))},
      {30, BURST_AGE, nullptr, QStringLiteral("ago)\nIn %1\nOut %2").arg(Rate(777000000), Rate(500))},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::Message() << row.span << " min, age " << row.age);
    Graph g(row.span);
    g.Feed(runs);
    g.graph.show();
    g.HoverAge(row.age);
    const QString readout = g.graph.Readout();
    const int hovered = g.graph.HoverAge();
    if (row.clock != nullptr) {
      EXPECT_EQ(hovered, row.age);
      EXPECT_TRUE(readout.contains(QString::fromUtf8(row.clock))) << readout.toStdString();
    } else {
      // Several seconds a column: the readout names its newest.
      EXPECT_LE(hovered, row.age);
      EXPECT_GT(hovered, row.age - CThroughputGraph::SAMPLES / g.graph.PlotRect().width() - 2);
    }
    EXPECT_TRUE(readout.endsWith(row.lines)) << readout.toStdString();
    // The marker is drawn in the hovered column, below the readout's box.
    const QImage marked = g.Image();
    g.MoveMouse({0, 0});
    EXPECT_TRUE(g.graph.Readout().isEmpty());
    EXPECT_EQ(g.graph.HoverAge(), -1);
    const QImage plain = g.Image();
    const QPoint low(g.graph.ColumnOf(hovered), g.graph.PlotRect().bottom() - 1);
    EXPECT_NE(marked.pixelColor(low), plain.pixelColor(low));
  }
  // Past the oldest sample, and after the mouse has left.
  Graph g(30);
  g.Feed({{100, 1000, 1000}});
  g.graph.show();
  g.HoverAge(500);
  EXPECT_EQ(g.graph.HoverAge(), -1);
  EXPECT_TRUE(g.graph.Readout().isEmpty());
  g.HoverAge(50);
  EXPECT_GE(g.graph.HoverAge(), 48);
  QEvent leave(QEvent::Leave);
  QCoreApplication::sendEvent(&g.graph, &leave);
  EXPECT_TRUE(g.graph.Readout().isEmpty());
}

// The axis's clock ticks sit on the samples taken at their times; noon is
// a tick whatever step the width gives. The last tick is "now", right.
TEST(UiThroughputGraph, TimeAxisTicksFallOnTheirSamples) {
  const struct {
    int span;
    int64_t newestAfterNoon;  // ms
  } rows[] = {{1, 35000}, {5, 270000}, {30, 1500000}};
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::Message() << row.span << " min");
    Graph g(row.span);
    g.Feed({{g.graph.SpanSamples(), 1000, 1000}}, Noon() + row.newestAfterNoon);
    std::array<CThroughputGraph::TIME_TICK, CThroughputGraph::MAX_TICKS> ticks;
    const int count = g.graph.TimeTicks(ticks);
    ASSERT_GE(count, 3);
    EXPECT_EQ(ticks[count - 1].text, QStringLiteral("now"));
    EXPECT_EQ(ticks[count - 1].x, g.graph.PlotRect().right());
    const int noon = g.graph.ColumnOf(static_cast<int>(row.newestAfterNoon / 1000));
    int atNoon = 0;
    for (int i = 0; i + 1 < count; ++i) {
      EXPECT_GE(ticks[i].x, g.graph.PlotRect().left());
      EXPECT_LT(ticks[i].x, i == 0 ? g.graph.PlotRect().right() : ticks[i - 1].x);
      if (ticks[i].x == noon) {
        ++atNoon;
        EXPECT_TRUE(ticks[i].text.contains(QStringLiteral("12:00"))) << ticks[i].text.toStdString();
      }
    }
    EXPECT_EQ(atNoon, 1);
  }
}

// The span read back from the window-state file: 1, 5 or 30; anything
// else, or a file that is no INI at all, is the default.
TEST(UiThroughputGraph, SpanReadBackFallsToFiveMinutes) {
  const struct {
    const char* name;
    QVariant stored;
    int span;
  } rows[] = {
      {"nothing", QVariant(), 5},           {"one", 1, 1},
      {"thirty", 30, 30},                   {"thirty as text", QStringLiteral("30"), 30},
      {"seven", 7, 5},                      {"zero", 0, 5},
      {"negative", -30, 5},                 {"a fraction", 2.5, 5},
      {"words", QStringLiteral("half an hour"), 5}, {"a list", QStringList{QStringLiteral("30"), QStringLiteral("5")}, 5},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir dir;
    const QString ini = QString::fromStdString(dir.File("zarnel.ini"));
    if (row.stored.isValid()) {
      CWindowState written(ini);
      written.SetValue(QStringLiteral("LiveView/GraphSpan"), row.stored);
      written.Save();
    }
    CWindowState state(ini);
    const CThroughputGraph graph(&state);
    EXPECT_EQ(graph.SpanMinutes(), row.span);
    EXPECT_EQ(graph.SpanChooser()->currentData().toInt(), row.span);
  }
  TempDir dir;
  const char corrupt[] = "\0\xff[LiveView\nGraphSpan==\x01\n";
  WriteFile(dir.File("zarnel-window.ini"), std::string(corrupt, sizeof corrupt - 1));
  CWindowState state(QString::fromStdString(dir.File("zarnel.ini")));
  EXPECT_EQ(CThroughputGraph(&state).SpanMinutes(), 5);
}

// A span picked in the graph's list changes what is drawn and is there
// again in the next window; without a state nothing is kept.
TEST(UiThroughputGraph, SpanChosenInTheListIsRemembered) {
  TempDir dir;
  const QString ini = QString::fromStdString(dir.File("zarnel.ini"));
  {
    CWindowState state(ini);
    CThroughputGraph graph(&state);
    graph.resize(graph.sizeHint());
    graph.AddSample(1000, 1000);
    QComboBox* list = graph.SpanChooser();
    ASSERT_EQ(list->currentText(), QStringLiteral("5 minutes"));
    const int fiveMinutesAgo = graph.ColumnOf(299);
    QTest::keyClick(list, Qt::Key_Down);
    EXPECT_EQ(list->currentText(), QStringLiteral("30 minutes"));
    EXPECT_EQ(graph.SpanMinutes(), 30);
    EXPECT_EQ(graph.SpanSamples(), 1800);
    EXPECT_GT(graph.ColumnOf(299), fiveMinutesAgo);
    EXPECT_EQ(graph.ColumnOf(1799), graph.PlotRect().left());
  }
  EXPECT_EQ(CWindowState(ini).Value(QStringLiteral("LiveView/GraphSpan")).toInt(), 30);
  {
    CWindowState state(ini);
    CThroughputGraph graph(&state);
    EXPECT_EQ(graph.SpanChooser()->currentText(), QStringLiteral("30 minutes"));
    QTest::keyClick(graph.SpanChooser(), Qt::Key_Up);
    QTest::keyClick(graph.SpanChooser(), Qt::Key_Up);
    EXPECT_EQ(graph.SpanMinutes(), 1);
  }
  EXPECT_EQ(CWindowState(ini).Value(QStringLiteral("LiveView/GraphSpan")).toInt(), 1);
  CThroughputGraph forgetful;
  forgetful.SetSpanMinutes(30);
  forgetful.SetSpanMinutes(4);
  EXPECT_EQ(forgetful.SpanMinutes(), 30);
}

// Lines at 3:1 and text at 4.5:1 against the background, the grid fainter
// than the lines, all measured on the painted widget, light and dark.
TEST(UiThroughputGraph, ColoursReadOnTheirBackgroundLightAndDark) {
  for (const bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    PaletteGuard palette;
    if (dark) palette.SetDark();
    Graph g;
    g.Feed({{200, 600000, 300000}});
    const QImage image = g.Image();
    const QRect plot = g.graph.PlotRect();
    const QColor background = image.pixelColor(1, image.height() - 2);
    EXPECT_EQ(IsDark(background), dark);
    EXPECT_TRUE(Near(background, g.graph.Background(), 0));
    const int x = g.graph.ColumnOf(100);
    const double in = Contrast(image.pixelColor(x, g.graph.RowOf(600000)), background);
    const double out = Contrast(image.pixelColor(x, g.graph.RowOf(300000)), background);
    // A grid line where no sample is yet.
    const QColor grid = image.pixelColor(g.graph.ColumnOf(250) + 1, g.graph.RowOf(200000));
    EXPECT_GE(in, LINE_CONTRAST - 0.05);
    EXPECT_GE(out, LINE_CONTRAST - 0.05);
    EXPECT_GT(Contrast(grid, background), 1.1) << grid.name().toStdString();
    EXPECT_LT(Contrast(grid, background), std::min({in, out, LINE_CONTRAST}));

    const QFontMetrics metrics(g.graph.font());
    const QRect legend(metrics.height() + 8, 0, g.graph.SpanChooser()->x() - metrics.height() - 12,
                       plot.top() - metrics.height());
    const QRect rateLabels(0, plot.top() - metrics.height() / 2, plot.left() - 2, plot.height() + metrics.height());
    const QRect timeLabels(plot.left(), plot.bottom() + 2, plot.width(), image.height() - plot.bottom() - 3);
    for (const auto& [name, area] : {std::pair{"legend", legend}, {"rate axis", rateLabels}, {"time axis", timeLabels}})
      EXPECT_GE(g.MostContrast(image, area), TEXT_CONTRAST) << name;
  }
}

namespace {

// Every byte read goes back twice, so the two directions' counts differ.
void ServeDoubled(int fd) {
  for (;;) {
    const std::string got = test::ReceiveSome(fd, 20000);
    if (got.empty()) return;
    std::string twice;
    for (char c : got) twice.append(2, c);
    if (!test::SendAll(fd, twice)) return;
  }
}

class UiThroughputGraphRun : public testing::Test {
 protected:
  void TearDown() override {
    m_relay.Stop();
    EXPECT_TRUE(WaitFor([&] { return m_relay.Counters().running == 0; }, 30000));
  }

  void Start() {
    RELAY_SETTINGS settings = test::DefaultSettings(m_portIn, m_server.port());
    settings.protocol = PROTOCOL_TCP;
    settings.timeoutMs = 60000;
    m_relay.Start(settings);
    ASSERT_TRUE(WaitFor([&] { return m_relay.Counters().threadsInPool == CRelayServer::LoopCount(); }));
  }
  // `size` bytes there and their doubles back, on a pair that then ends.
  void Move(size_t size) {
    int fd = test::ConnectLoopback(m_portIn);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(test::SendAll(fd, std::string(size, 'z')));
    ASSERT_EQ(test::ReceiveUpTo(fd, 2 * size).size(), 2 * size);
    test::CloseFd(fd);
  }
  // Ticks (besides the view's own timer) until `done` holds.
  bool TickUntil(const std::function<bool()>& done) {
    return WaitFor([&] {
      m_view.Tick();
      return done();
    });
  }
  uint64_t SampledIn() const {
    uint64_t sum = 0;
    for (int age = 0; age < Graph().Count(); ++age) sum += Graph().In(age);
    return sum;
  }
  uint64_t SampledOut() const {
    uint64_t sum = 0;
    for (int age = 0; age < Graph().Count(); ++age) sum += Graph().Out(age);
    return sum;
  }
  const CThroughputGraph& Graph() const { return *m_view.Graph(); }
  bool Totals(const char* in, const char* out) const {
    return Graph().LegendLine(CThroughputGraph::IN).endsWith(QStringLiteral("total ") + QString::fromUtf8(in)) &&
           Graph().LegendLine(CThroughputGraph::OUT).endsWith(QStringLiteral("total ") + QString::fromUtf8(out));
  }

  test::ScriptedServer m_server{ServeDoubled};
  uint16_t m_portIn = test::FreePort();
  CRelayServer m_relay;
  CLiveView m_view{m_relay};
};

}  // namespace

// A real run's bytes in the samples and the totals; stopped seconds as
// gaps with the run's totals kept; a new run's totals from zero.
TEST_F(UiThroughputGraphRun, SamplesGapsAndTotalsFollowTheRuns) {
  m_view.Tick();
  ASSERT_EQ(Graph().Count(), 1);
  EXPECT_FALSE(Graph().HasData(0));

  Start();
  Move(40000);
  ASSERT_TRUE(TickUntil([&] { return SampledIn() == 40000 && SampledOut() == 80000; }))
      << SampledIn() << " " << SampledOut();
  EXPECT_TRUE(Graph().HasData(0));
  EXPECT_TRUE(Totals("40 kB", "80 kB")) << Graph().LegendLine(CThroughputGraph::IN).toStdString();

  m_relay.Stop();
  ASSERT_TRUE(WaitFor([&] { return m_relay.Counters().running == 0; }, 30000));
  ASSERT_TRUE(TickUntil([&] { return !Graph().HasData(0) && !Graph().HasData(1); }));
  EXPECT_EQ(SampledIn(), 40000u);
  EXPECT_TRUE(Totals("40 kB", "80 kB"));
  EXPECT_TRUE(Graph().LegendLine(CThroughputGraph::OUT).startsWith(QStringLiteral("Out \u2013 ")));

  Start();
  ASSERT_TRUE(TickUntil([&] { return Graph().HasData(0); }));
  EXPECT_TRUE(Totals("0 B", "0 B")) << Graph().LegendLine(CThroughputGraph::IN).toStdString();
  Move(1500);
  ASSERT_TRUE(TickUntil([&] { return SampledIn() == 41500 && SampledOut() == 83000; }))
      << SampledIn() << " " << SampledOut();
  EXPECT_TRUE(Totals("1.5 kB", "3.0 kB")) << Graph().LegendLine(CThroughputGraph::IN).toStdString();
}
