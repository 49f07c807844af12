#pragma once
// The throughput of the last 1, 5 or 30 minutes (the span, chosen in the
// graph's own list and remembered as "LiveView/GraphSpan"), one sample a
// second each way, drawn as two filled curves over a scale that follows
// the visible peak. Seconds in which the relay was stopped hold no data
// and break the curves. Above the plot a legend per direction: now,
// average and peak over the span, and the run's total. The mouse over the
// plot marks a column and reads out its time and both values.
//
// Painted here rather than with Qt Charts: no further package to ship, and
// each sample's pixel is where a test can compute it. A sample allocates
// nothing; painting reuses its buffers. UI thread only.
//
//   [] In 1.2 MB/s · avg 800 kB/s · peak 3.4 MB/s · total 3.4 GB   [5 minutes v]
//   [] Out 40 kB/s · avg 31 kB/s · peak 90 kB/s · total 120 MB
//   4 MB/s +----------------------------------------------+
//          |            __                 :              |  in over out,
//   2 MB/s |      ___--/  \___        _____:              |  a gap where
//          |__---/            \      /     :              |  it was stopped
//        0 +----------------------------------------------+
//           12:01      12:02      12:03      12:04     now
#include <QColor>
#include <QPolygonF>
#include <QString>
#include <QWidget>

#include <array>
#include <cstdint>

#include "ThroughputHistory.h"

class CWindowState;
class QComboBox;
class QPainter;

class CThroughputGraph : public QWidget {
  Q_OBJECT

 public:
  // The spans offered, in minutes; anything else remembered reads as the
  // default.
  static constexpr std::array<int, 3> SPANS{1, 5, 30};
  static constexpr int DEFAULT_SPAN = 5;
  static constexpr int SAMPLES = CThroughputHistory::CAPACITY;
  // The scale never goes below this, so an idle graph still reads in units.
  static constexpr uint64_t MIN_SCALE = 1000;
  enum DIRECTION { IN, OUT };

  // `state` (may be null: nothing remembered) outlives the graph.
  explicit CThroughputGraph(CWindowState* state = nullptr, QWidget* parent = nullptr);

  // One second's bytes each way, taken now or at `timeMs` (since the epoch).
  void AddSample(uint64_t in, uint64_t out);
  void AddSample(uint64_t in, uint64_t out, int64_t timeMs);
  // A second in which the relay was not running.
  void AddGap();
  void AddGap(int64_t timeMs);
  // What the current (or last) run has moved each way.
  void SetTotals(uint64_t in, uint64_t out);

  const CThroughputHistory& History() const { return m_history; }
  int Count() const { return m_history.Count(); }
  // Sample `age` seconds old (0: the newest); 0 for no data.
  uint64_t In(int age) const { return m_history.At(age).in; }
  uint64_t Out(int age) const { return m_history.At(age).out; }
  bool HasData(int age) const { return m_history.At(age).data; }

  int SpanMinutes() const { return m_spanMinutes; }
  int SpanSamples() const { return 60 * m_spanMinutes; }
  // One of SPANS; any other value is ignored.
  void SetSpanMinutes(int minutes);
  QComboBox* SpanChooser() const { return m_spanChooser; }

  // The top of the scale: the span's peak rounded up to 1, 2 or 5 times a
  // power of ten, at least MIN_SCALE.
  uint64_t Scale() const { return m_scale; }
  static uint64_t ScaleFor(uint64_t peak);
  // Where the curves are drawn: sample age a of the span's S samples sits
  // in column x = right - a * (width - 1) / (S - 1), where several fall
  // into one column it shows their peak; a value v at row
  // y = bottom - round(v * (height - 1) / Scale()).
  QRect PlotRect() const;
  int ColumnOf(int age) const;
  int RowOf(uint64_t value) const;

  // "In 1.2 MB/s · avg 800 kB/s · peak 3.4 MB/s · total 3.4 GB".
  QString LegendLine(DIRECTION direction) const;
  // The lines of the readout for the column under the mouse, empty while
  // the mouse is not over a sample; the age of that column's newest sample
  // (-1: none).
  QString Readout() const;
  int HoverAge() const;

  // The colours, from the palette, checked against the background.
  QColor Background() const;
  QColor LineColour(DIRECTION direction) const;
  QColor GridColour() const;
  QColor TextColour() const;

  // A labelled time on the axis under the plot.
  struct TIME_TICK {
    int x = 0;
    QString text;
  };
  static constexpr int MAX_TICKS = 24;
  // The axis under the plot for the newest sample's time; the last tick is
  // "now" at the right edge. Returns how many were written.
  int TimeTicks(std::array<TIME_TICK, MAX_TICKS>& out) const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  void CreateSpanChooser();
  void UpdateScale();
  // The span's samples over the plot's columns, into m_columns.
  void ReduceColumns(const QRect& plot);
  // The column under the mouse; false while it is over no sample.
  bool HoverColumn(SAMPLE_COLUMN* column) const;
  int LegendHeight() const;
  void DrawGrid(QPainter& painter, const QRect& plot);
  void DrawSeries(QPainter& painter, const QRect& plot, DIRECTION direction, bool fill);
  void DrawLegend(QPainter& painter);
  void DrawHover(QPainter& painter, const QRect& plot);

  CWindowState* m_state;
  QComboBox* m_spanChooser = nullptr;  // belongs to the graph
  CThroughputHistory m_history;
  int m_spanMinutes = DEFAULT_SPAN;
  uint64_t m_scale = MIN_SCALE;
  uint64_t m_totalIn = 0;
  uint64_t m_totalOut = 0;
  int m_hoverX = -1;  // the mouse's column in the widget, -1 when away

  // Reused by every paint: the span's columns, a curve's points, the ticks.
  std::array<SAMPLE_COLUMN, SAMPLES> m_columns{};
  int m_columnCount = 0;
  QPolygonF m_points;
  std::array<TIME_TICK, MAX_TICKS> m_ticks;
};
