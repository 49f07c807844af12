#pragma once
// The last five minutes of throughput, one sample a second per direction,
// as two lines over a scale that follows the visible peak. Samples live in
// fixed rings; painting reuses one point buffer, so a tick allocates
// nothing. Painted here rather than with Qt Charts: no further package to
// ship, and each sample's pixel is where a test can compute it. UI thread
// only.
//
//   2.0 MB/s +-------------------------------+  the scale: a 1-2-5 step
//            |        /\___                  |
//   1.0 MB/s |   ____/     \__    ___        |  in: bytes read from clients
//            |__/             \__/   \_______|  out: bytes sent to clients
//          0 +-------------------------------+
//            oldest sample     newest sample (right edge)
#include <QColor>
#include <QPolygon>
#include <QWidget>

#include <array>
#include <cstdint>

class QPainter;

class CThroughputGraph : public QWidget {
  Q_OBJECT

 public:
  static constexpr int SAMPLES = 300;
  // The scale never goes below this, so an idle graph still reads in units.
  static constexpr uint64_t MIN_SCALE = 1000;
  static inline const QColor IN_COLOR{0, 128, 0};
  static inline const QColor OUT_COLOR{0, 0, 224};

  explicit CThroughputGraph(QWidget* parent = nullptr);

  // One second's bytes each way; the oldest sample falls out after SAMPLES.
  void AddSample(uint64_t in, uint64_t out);
  void Clear();

  int Count() const { return m_count; }
  // Sample `age` seconds old (0: the newest).
  uint64_t In(int age) const { return m_in[Slot(age)]; }
  uint64_t Out(int age) const { return m_out[Slot(age)]; }
  // The top of the scale: the visible peak rounded up to 1, 2 or 5 times a
  // power of ten, at least MIN_SCALE.
  uint64_t Scale() const { return m_scale; }
  static uint64_t ScaleFor(uint64_t peak);
  // Where the lines are drawn: sample age a sits at column
  // right - a * (width - 1) / (SAMPLES - 1); a value v at row
  // bottom - v * (height - 1) / Scale().
  QRect PlotRect() const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  using RING = std::array<uint64_t, SAMPLES>;
  int Slot(int age) const { return (m_next - 1 - age + 2 * SAMPLES) % SAMPLES; }
  void UpdateScale();
  void DrawSeries(QPainter& painter, const RING& ring, const QColor& color);

  RING m_in{};
  RING m_out{};
  int m_next = 0;  // the slot the next sample goes to
  int m_count = 0;
  uint64_t m_scale = MIN_SCALE;
  QPolygon m_points;  // reused by every paint
};
