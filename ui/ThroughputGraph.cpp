#include "ThroughputGraph.h"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>

#include "PairText.h"

namespace {

const QColor GRID_COLOR(224, 224, 224);
constexpr int GRID_STEPS = 4;
constexpr int PAD = 4;

QString RateText(uint64_t bytesPerSecond) {
  return QString::fromStdString(FormatRate(bytesPerSecond));
}

}  // namespace

CThroughputGraph::CThroughputGraph(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  m_points.reserve(SAMPLES);
}

void CThroughputGraph::AddSample(uint64_t in, uint64_t out) {
  m_in[m_next] = in;
  m_out[m_next] = out;
  m_next = (m_next + 1) % SAMPLES;
  m_count = std::min(m_count + 1, SAMPLES);
  UpdateScale();
  update();
}

void CThroughputGraph::Clear() {
  m_in.fill(0);
  m_out.fill(0);
  m_next = 0;
  m_count = 0;
  UpdateScale();
  update();
}

uint64_t CThroughputGraph::ScaleFor(uint64_t peak) {
  if (peak <= MIN_SCALE) return MIN_SCALE;
  // At most twenty decades fit in 64 bits; the top one is cut at the limit.
  for (uint64_t decade = 1;; decade *= 10) {
    for (uint64_t step : {1u, 2u, 5u}) {
      if (decade > UINT64_MAX / step) return UINT64_MAX;
      if (peak <= step * decade) return step * decade;
    }
    if (decade > UINT64_MAX / 10) return UINT64_MAX;
  }
}

void CThroughputGraph::UpdateScale() {
  // Unfilled slots are zero, so the whole ring can be searched.
  uint64_t peak = 0;
  for (int i = 0; i < SAMPLES; ++i) peak = std::max({peak, m_in[i], m_out[i]});
  m_scale = ScaleFor(peak);
}

QRect CThroughputGraph::PlotRect() const {
  const QFontMetrics metrics(font());
  const int left = metrics.horizontalAdvance(QStringLiteral("999 MB/s")) + 2 * PAD;
  const int top = metrics.height() / 2 + PAD;
  const int bottom = metrics.height() + 2 * PAD;
  return rect().adjusted(left, top, -PAD - 1, -bottom);
}

QSize CThroughputGraph::sizeHint() const {
  const QFontMetrics metrics(font());
  return {SAMPLES + metrics.horizontalAdvance(QStringLiteral("999 MB/s")) + 4 * PAD,
          10 * metrics.height()};
}

QSize CThroughputGraph::minimumSizeHint() const {
  const QFontMetrics metrics(font());
  return {metrics.horizontalAdvance(QStringLiteral("999 MB/s")) * 3, 5 * metrics.height()};
}

void CThroughputGraph::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), palette().color(QPalette::Base));
  const QRect plot = PlotRect();
  if (plot.width() < 2 || plot.height() < 2) return;
  const QFontMetrics metrics(font());
  const QColor text = palette().color(QPalette::Text);

  painter.setPen(GRID_COLOR);
  for (int i = 1; i < GRID_STEPS; ++i) {
    const int y = plot.bottom() - i * (plot.height() - 1) / GRID_STEPS;
    painter.drawLine(plot.left(), y, plot.right(), y);
  }
  painter.setPen(text);
  painter.drawRect(plot.adjusted(-1, -1, 0, 0));
  const int labelRight = plot.left() - PAD;
  const auto label = [&](int y, const QString& words) {
    const int width = metrics.horizontalAdvance(words);
    painter.drawText(labelRight - width, y + metrics.ascent() / 2, words);
  };
  label(plot.top(), RateText(m_scale));
  label(plot.bottom() - (plot.height() - 1) / 2, RateText(m_scale / 2));
  label(plot.bottom(), QStringLiteral("0"));

  DrawSeries(painter, m_in, IN_COLOR);
  DrawSeries(painter, m_out, OUT_COLOR);

  // The legend under the plot, with the newest sample of each direction.
  const int baseline = plot.bottom() + PAD + metrics.ascent();
  int x = plot.left();
  const auto legend = [&](const QColor& color, const QString& words) {
    painter.fillRect(x, baseline - metrics.ascent() / 2 - 1, metrics.height(), 3, color);
    x += metrics.height() + PAD;
    painter.setPen(text);
    painter.drawText(x, baseline, words);
    x += metrics.horizontalAdvance(words) + 3 * PAD;
  };
  legend(IN_COLOR, QStringLiteral("in (from clients) ") + RateText(m_count > 0 ? In(0) : 0));
  legend(OUT_COLOR, QStringLiteral("out (to clients) ") + RateText(m_count > 0 ? Out(0) : 0));
  const QString span = QStringLiteral("last 5 minutes, now at the right");
  const int spanLeft = plot.right() - metrics.horizontalAdvance(span);
  if (spanLeft > x) painter.drawText(spanLeft, baseline, span);
}

void CThroughputGraph::DrawSeries(QPainter& painter, const RING& ring, const QColor& color) {
  const QRect plot = PlotRect();
  const double rows = plot.height() - 1;
  m_points.resize(m_count);
  for (int age = 0; age < m_count; ++age) {
    const int x = plot.right() - age * (plot.width() - 1) / (SAMPLES - 1);
    const double share = static_cast<double>(ring[Slot(age)]) / static_cast<double>(m_scale);
    m_points[age] = QPoint(x, plot.bottom() - static_cast<int>(share * rows + 0.5));
  }
  painter.setPen(QPen(color, 0));
  if (m_count == 1) {
    painter.drawPoint(m_points[0]);
  } else {
    painter.drawPolyline(m_points);
  }
}
