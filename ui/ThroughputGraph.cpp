/*
 * Turns per-second byte counts into a painted graph of two curves with a legend, grid, time axis
 * and mouse readout. Samples and gaps go into m_history; adding one, or changing the span,
 * recomputes m_scale and queues a repaint. A paint first reduces the span's samples to plot
 * columns in m_columns, then draws from those. Curves, grid and hover marker all take their
 * positions from PlotRect, which follows the font and the widget's size, so a change of layout
 * belongs there.
 */
#include "ThroughputGraph.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDateTime>
#include <QFontMetrics>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QTime>

#include <algorithm>
#include <cmath>

#include "ColourContrast.h"
#include "PairText.h"
#include "WindowState.h"

namespace {

constexpr int PAD = 4;
constexpr double LINE_WIDTH = 1.5;
// The fills let the other curve and the grid show through.
constexpr double FILL_ALPHA = 0.25;
// How far the grid goes from the background towards the text.
constexpr double GRID_SHARE = 0.18;
constexpr int64_t DAY_MS = 86400000;
const QString SPAN_KEY = QStringLiteral("LiveView/GraphSpan");

// Paired with SPANS by index. The macro just marks the texts for translation; CreateSpanChooser
// looks them up at run time.
const char* const SPAN_NAMES[] = {QT_TRANSLATE_NOOP("CThroughputGraph", "1 minute"),
                                  QT_TRANSLATE_NOOP("CThroughputGraph", "5 minutes"),
                                  QT_TRANSLATE_NOOP("CThroughputGraph", "30 minutes")};
// Checks the lengths alone; the order of the two lists has to be kept in step by hand.
static_assert(std::size(SPAN_NAMES) == CThroughputGraph::SPANS.size());

// Steps of the time axis, in seconds: the shortest whose labels keep apart.
constexpr int TICK_STEPS[] = {10, 15, 30, 60, 120, 300, 600, 900, 1800};

bool IsSpan(int minutes) {
  return std::find(CThroughputGraph::SPANS.begin(), CThroughputGraph::SPANS.end(), minutes) !=
         CThroughputGraph::SPANS.end();
}

QString RateText(uint64_t bytesPerSecond) { return QString::fromStdString(FormatRate(bytesPerSecond)); }

QString LegendText(const QString& name, const QString& now, uint64_t average, uint64_t peak, uint64_t total) {
  return QCoreApplication::translate("CThroughputGraph", "%1 %2 · avg %3 · peak %4 · total %5")
      .arg(name, now, RateText(average), RateText(peak), QString::fromStdString(FormatBytes(total)));
}

// The locale's short time, with seconds where the axis needs them.
QString TimeFormat(bool seconds) {
  QString format = QLocale().timeFormat(QLocale::ShortFormat);
  // "HH:mm" becomes "HH:mm:ss" and "h:mm AP" becomes "h:mm:ss AP"; a format that has seconds
  // already stays as it is.
  if (seconds && !format.contains(QLatin1String("ss"))) format.replace(QLatin1String("mm"), QLatin1String("mm:ss"));
  return format;
}

QString ClockText(int64_t msSinceEpoch, const QString& format) {
  return QDateTime::fromMSecsSinceEpoch(msSinceEpoch).time().toString(format);
}

// The grid's divisions for a 1-2-5 scale, so that each line's value is
// written exactly: 1 in fifths, 2 in quarters, 5 in fifths.
int Divisions(uint64_t scale) {
  while (scale >= 10 && scale % 10 == 0) scale /= 10;
  // With the trailing zeros gone, 2000 is 2 and gets quarters of 500, while 5000 is 5 and gets
  // fifths of 1000.
  return scale == 2 ? 4 : 5;
}

}  // namespace

CThroughputGraph::CThroughputGraph(CWindowState* state, QWidget* parent) : QWidget(parent), m_state(state) {
  // Qt no longer clears the background before a paint, so paintEvent has to fill the whole widget
  // itself.
  setAttribute(Qt::WA_OpaquePaintEvent);
  // Without tracking, move events would come only while a button is held, and the readout would
  // not follow the mouse.
  setMouseTracking(true);
  // One point per sample and the two corners that close a fill along the bottom.
  m_points.reserve(SAMPLES + 2);
  if (m_state != nullptr) {
    bool ok = false;
    // A missing or non-numeric value leaves ok false, and the default span stands. This has to
    // come before CreateSpanChooser, which selects the entry that matches m_spanMinutes.
    const int minutes = m_state->Value(SPAN_KEY).toInt(&ok);
    if (ok && IsSpan(minutes)) m_spanMinutes = minutes;
  }
  CreateSpanChooser();
}

void CThroughputGraph::CreateSpanChooser() {
  m_spanChooser = new QComboBox(this);
  m_spanChooser->setObjectName(QStringLiteral("graphSpan"));
  m_spanChooser->setToolTip(tr("How much time the graph shows"));
  for (size_t i = 0; i < SPANS.size(); ++i) {
    m_spanChooser->addItem(QCoreApplication::translate("CThroughputGraph", SPAN_NAMES[i]), SPANS[i]);
    if (SPANS[i] == m_spanMinutes) m_spanChooser->setCurrentIndex(static_cast<int>(i));
  }
  m_spanChooser->resize(m_spanChooser->sizeHint());
  // Connected after the list is filled: adding the first entry to an empty list selects it and
  // emits this signal, which would otherwise replace the remembered span with 1 minute and save
  // it.
  connect(m_spanChooser, &QComboBox::currentIndexChanged, this,
          [this](int index) { SetSpanMinutes(m_spanChooser->itemData(index).toInt()); });
}

void CThroughputGraph::SetSpanMinutes(int minutes) {
  // The test for an unchanged value also ends the recursion: setCurrentIndex below emits the
  // signal that calls this method again, and by then m_spanMinutes holds the new value.
  if (!IsSpan(minutes) || minutes == m_spanMinutes) return;
  m_spanMinutes = minutes;
  m_spanChooser->setCurrentIndex(m_spanChooser->findData(minutes));
  if (m_state != nullptr) {
    m_state->SetValue(SPAN_KEY, minutes);
    m_state->Save();
  }
  // The history is untouched, but another stretch of it is now visible and its peak may differ.
  UpdateScale();
  update();
}

void CThroughputGraph::AddSample(uint64_t in, uint64_t out) {
  AddSample(in, out, QDateTime::currentMSecsSinceEpoch());
}

void CThroughputGraph::AddSample(uint64_t in, uint64_t out, int64_t timeMs) {
  m_history.Add(in, out, timeMs);
  UpdateScale();
  update();
}

void CThroughputGraph::AddGap() { AddGap(QDateTime::currentMSecsSinceEpoch()); }

void CThroughputGraph::AddGap(int64_t timeMs) {
  m_history.AddGap(timeMs);
  UpdateScale();
  update();
}

// Asks for no repaint; the new totals show with the next one, such as that queued by AddSample.
void CThroughputGraph::SetTotals(uint64_t in, uint64_t out) {
  m_totalIn = in;
  m_totalOut = out;
}

// Tries 1, 2, 5, 10, 20, 50 and so on until one reaches the peak: 1001 gives 2000, and 3400000
// gives 5000000. A peak that is itself such a value is its own scale.
uint64_t CThroughputGraph::ScaleFor(uint64_t peak) {
  if (peak <= MIN_SCALE) return MIN_SCALE;
  // At most twenty decades fit in 64 bits; the top one is cut at the limit.
  for (uint64_t decade = 1;; decade *= 10) {
    for (uint64_t step : {1u, 2u, 5u}) {
      // Compared by division because step * decade could wrap. At a decade of 10^19 a step of 2 no
      // longer fits, so any higher peak gets UINT64_MAX.
      if (decade > UINT64_MAX / step) return UINT64_MAX;
      if (peak <= step * decade) return step * decade;
    }
    if (decade > UINT64_MAX / 10) return UINT64_MAX;
  }
}

void CThroughputGraph::UpdateScale() {
  const SPAN_FIGURES figures = m_history.Figures(SpanSamples());
  // Both directions share one scale, so the heights of the two curves can be compared.
  m_scale = ScaleFor(std::max(figures.peakIn, figures.peakOut));
}

QColor CThroughputGraph::Background() const { return palette().color(QPalette::Base); }

QColor CThroughputGraph::TextColour() const {
  return ReadableOn(palette().color(QPalette::Text), Background(), TEXT_CONTRAST);
}

QColor CThroughputGraph::GridColour() const { return Blend(Background(), TextColour(), GRID_SHARE); }

QColor CThroughputGraph::LineColour(DIRECTION direction) const {
  // A hue of 210 turns to (210 + 150) % 360 = 0. Qt reports the hue of a grey as -1, which the
  // saturation test below keeps out of that sum.
  const QColor highlight = palette().color(QPalette::Highlight);
  if (direction == IN) return ReadableOn(highlight, Background(), LINE_CONTRAST);
  // Out is the selection's colour turned most of the way round the colour
  // wheel; a grey selection has no hue to turn, so out takes the text's.
  const QColor turned = highlight.hslSaturation() < 48
                            ? palette().color(QPalette::Text)
                            : QColor::fromHsl((highlight.hslHue() + 150) % 360, highlight.hslSaturation(),
                                              highlight.lightness());
  return ReadableOn(turned, Background(), LINE_CONTRAST);
}

int CThroughputGraph::LegendHeight() const {
  const QFontMetrics metrics(font());
  // Two lines of text with PAD between them, or the chooser's height if that is more; DrawLegend
  // divides the height up again the same way.
  return std::max(2 * metrics.height() + PAD, m_spanChooser->height());
}

QRect CThroughputGraph::PlotRect() const {
  const QFontMetrics metrics(font());
  const int left = metrics.horizontalAdvance(QStringLiteral("999 MB/s")) + 2 * PAD;
  // The extra half line is for the top scale label, which is centred on the plot's first row and
  // would otherwise reach into the legend.
  const int top = PAD + LegendHeight() + PAD + metrics.height() / 2;
  const int bottom = metrics.height() + 2 * PAD;
  return rect().adjusted(left, top, -PAD - 1, -bottom);
}

// With 601 columns and a span of 300 samples, age 0 is the right edge, age 10 lies 10 * 600 / 299
// = 20 columns left of it, and age 299 lies 600 left, on the first column. The shortest span has
// 60 samples, so the divisor is not zero.
int CThroughputGraph::ColumnOf(int age) const {
  const QRect plot = PlotRect();
  return plot.right() -
         static_cast<int>(static_cast<int64_t>(age) * (plot.width() - 1) / (SpanSamples() - 1));
}

// Zero is the bottom row and m_scale the top one; larger values are cut to the top. In a plot 201
// rows high with a scale of 5000, 1250 lies 0.25 * 200 = 50 rows above the bottom. MIN_SCALE keeps
// the divisor above zero.
int CThroughputGraph::RowOf(uint64_t value) const {
  const QRect plot = PlotRect();
  const double share = static_cast<double>(std::min(value, m_scale)) / static_cast<double>(m_scale);
  return plot.bottom() - static_cast<int>(std::lround(share * (plot.height() - 1)));
}

QString CThroughputGraph::LegendLine(DIRECTION direction) const {
  const SPAN_FIGURES figures = m_history.Figures(SpanSamples());
  const bool in = direction == IN;
  // An en dash for "now" while the relay is stopped.
  const QString now = figures.now.data ? RateText(in ? figures.now.in : figures.now.out) : QStringLiteral("\u2013");
  return LegendText(in ? tr("In") : tr("Out"), now, in ? figures.averageIn : figures.averageOut,
                    in ? figures.peakIn : figures.peakOut, in ? m_totalIn : m_totalOut);
}

// Columns are counted from the right edge, where the newest sample is. What is stored is the
// mouse's pixel, not a sample, so under a resting mouse the readout changes as new samples move
// the curve along.
bool CThroughputGraph::HoverColumn(SAMPLE_COLUMN* column) const {
  if (m_hoverX < 0) return false;
  const QRect plot = PlotRect();
  return m_history.ColumnAt(SpanSamples(), plot.width(), plot.right() - m_hoverX, column);
}

int CThroughputGraph::HoverAge() const {
  SAMPLE_COLUMN column;
  return HoverColumn(&column) ? column.age : -1;
}

QString CThroughputGraph::Readout() const {
  SAMPLE_COLUMN column;
  if (!HoverColumn(&column)) return QString();
  const THROUGHPUT_SAMPLE& sample = m_history.At(column.age);
  const QString clock = ClockText(sample.timeMs, TimeFormat(true));
  // Taken from the recorded times rather than from the age, so it also reflects seconds that came
  // late. A clock set back can make it negative, which reads as "now".
  const int64_t ago = m_history.At(0).timeMs - sample.timeMs;
  const QString when = ago <= 0 ? tr("%1 (now)").arg(clock)
                                : tr("%1 (%2 ago)").arg(clock, QString::fromStdString(FormatDuration(ago)));
  // The column's peaks, as the curves show them.
  if (!column.data) return when + QLatin1Char('\n') + tr("No data: the relay was stopped");
  // DrawHover splits the text at the line breaks to size and draws its box.
  return when + QLatin1Char('\n') + tr("In %1").arg(RateText(column.in)) + QLatin1Char('\n') +
         tr("Out %1").arg(RateText(column.out));
}

int CThroughputGraph::TimeTicks(std::array<TIME_TICK, MAX_TICKS>& out) const {
  const QRect plot = PlotRect();
  // A plot one column wide would give zero pixels per second, and ticks could not be spread over
  // it.
  if (plot.width() < 2) return 0;
  const QFontMetrics metrics(font());
  const int span = SpanSamples();
  const double perSecond = static_cast<double>(plot.width() - 1) / (span - 1);
  const QString now = tr("now");
  const int nowLeft = plot.right() - metrics.horizontalAdvance(now);

  // The longest step is kept when no candidate has room for its labels.
  int step = TICK_STEPS[std::size(TICK_STEPS) - 1];
  QString format = TimeFormat(false);
  for (int candidate : TICK_STEPS) {
    const QString candidateFormat = TimeFormat(candidate < 60);
    // Morning and evening: a 12-hour clock's texts differ in width.
    const int width = std::max(metrics.horizontalAdvance(QTime(23, 59, 59).toString(candidateFormat)),
                               metrics.horizontalAdvance(QTime(10, 59, 59).toString(candidateFormat)));
    // At 2 pixels per second, a label 40 pixels wide needs 40 + 16 = 56 pixels: steps of 10 and 15
    // seconds give 20 and 30, so 30 seconds with its 60 pixels is taken.
    if (candidate * perSecond >= width + 4 * PAD) {
      step = candidate;
      format = candidateFormat;
      break;
    }
  }

  // Ticks on whole steps of the local clock, back from the newest sample.
  const int64_t newest = Count() > 0 ? m_history.At(0).timeMs : QDateTime::currentMSecsSinceEpoch();
  // Shifted by the zone's offset so that the remainders below fall on whole steps of local time,
  // even where the offset is not a whole number of hours.
  const int64_t local = newest + int64_t{QDateTime::fromMSecsSinceEpoch(newest).offsetFromUtc()} * 1000;
  const int64_t stepMs = int64_t{step} * 1000;
  int count = 0;
  // Starts at the last whole step not after the newest sample: for 12:04:37 and steps of a minute,
  // 12:04:00. Adding stepMs before the second remainder keeps it from being negative for times
  // before the epoch. The limit leaves one slot for "now".
  for (int64_t tick = local - ((local % stepMs) + stepMs) % stepMs; count < MAX_TICKS - 1; tick -= stepMs) {
    const double age = static_cast<double>(local - tick) / 1000.0;
    if (age > span - 1) break;
    // The small addend keeps a product that should be whole, but comes out a hair below, from
    // being floored one column short, away from the sample that ColumnOf puts there.
    const int x = plot.right() - static_cast<int>(std::floor(age * perSecond + 1e-6));
    const QString text = QTime::fromMSecsSinceStartOfDay(static_cast<int>(((tick % DAY_MS) + DAY_MS) % DAY_MS))
                             .toString(format);
    const int half = metrics.horizontalAdvance(text) / 2;
    // Later ticks lie further left, so the loop can end here. A label too close to "now" is merely
    // skipped, since older ones may still fit.
    if (x - half < plot.left()) break;
    if (x + half + 2 * PAD > nowLeft) continue;
    out[static_cast<size_t>(count++)] = {x, text};
  }
  out[static_cast<size_t>(count++)] = {plot.right(), now};
  return count;
}

QSize CThroughputGraph::sizeHint() const {
  const QFontMetrics metrics(font());
  // Measured with fixed large figures rather than the current ones, so that the hint does not
  // change with the traffic.
  const int legend = metrics.horizontalAdvance(
      LegendText(tr("Out"), RateText(999000000), 999000000, 999000000, 999000000000));
  return {std::max(600, metrics.height() + legend + m_spanChooser->sizeHint().width() + 5 * PAD),
          LegendHeight() + 10 * metrics.height()};
}

QSize CThroughputGraph::minimumSizeHint() const {
  const QFontMetrics metrics(font());
  return {metrics.horizontalAdvance(QStringLiteral("999 MB/s")) * 3 + m_spanChooser->sizeHint().width(),
          LegendHeight() + 6 * metrics.height()};
}

void CThroughputGraph::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  m_spanChooser->resize(m_spanChooser->sizeHint());
  // DrawLegend ends its text before the chooser's x, so moving the chooser changes the room for
  // the legend.
  m_spanChooser->move(width() - PAD - m_spanChooser->width(), PAD);
}

void CThroughputGraph::mouseMoveEvent(QMouseEvent* event) {
  const int x = event->position().toPoint().x();
  // Outside the plot, on the legend or the axis, counts as away. Comparing with the old column
  // saves a repaint when the mouse moves straight up or down.
  const int hover = PlotRect().contains(event->position().toPoint()) ? x : -1;
  if (hover != m_hoverX) {
    m_hoverX = hover;
    update();
  }
  QWidget::mouseMoveEvent(event);
}

void CThroughputGraph::leaveEvent(QEvent* event) {
  m_hoverX = -1;
  update();
  QWidget::leaveEvent(event);
}

void CThroughputGraph::ReduceColumns(const QRect& plot) {
  // Entries of m_columns from m_columnCount on may be left from an earlier paint and must not be
  // read.
  m_columnCount = m_history.Reduce(SpanSamples(), plot.width(), m_columns.data());
}

void CThroughputGraph::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), Background());
  DrawLegend(painter);
  const QRect plot = PlotRect();
  // The legend is drawn before this test, so it still appears in a widget too small for a plot.
  if (plot.width() < 2 || plot.height() < 2) return;
  ReduceColumns(plot);
  DrawGrid(painter, plot);
  painter.save();
  // Keeps the width of the lines from spilling over the plot's edges. The restore below ends both
  // the clipping and the antialiasing before the hover box is drawn.
  painter.setClipRect(plot);
  painter.setRenderHint(QPainter::Antialiasing);
  // Both fills first, then the lines, in last: where the two meet, in's
  // line is the one on top.
  for (const bool fill : {true, false})
    for (const DIRECTION direction : {OUT, IN}) DrawSeries(painter, plot, direction, fill);
  painter.restore();
  DrawHover(painter, plot);
}

void CThroughputGraph::DrawLegend(QPainter& painter) {
  const QFontMetrics metrics(font());
  const int line = (LegendHeight() - PAD) / 2;
  const int textLeft = PAD + metrics.height() + PAD;
  const int room = m_spanChooser->x() - 2 * PAD - textLeft;
  for (const DIRECTION direction : {IN, OUT}) {
    const int top = PAD + (direction == IN ? 0 : line + PAD);
    const int swatch = metrics.height() - 2;
    painter.fillRect(PAD, top + (line - swatch) / 2, swatch, swatch, LineColour(direction));
    painter.setPen(TextColour());
    // drawText takes the baseline, hence the ascent added to the top of the text.
    painter.drawText(textLeft, top + (line - metrics.height()) / 2 + metrics.ascent(),
                     metrics.elidedText(LegendLine(direction), Qt::ElideRight, std::max(room, 0)));
  }
}

void CThroughputGraph::DrawGrid(QPainter& painter, const QRect& plot) {
  const QFontMetrics metrics(font());
  const QColor grid = GridColour();
  const QColor text = TextColour();
  const int divisions = Divisions(m_scale);
  const int labelRight = plot.left() - PAD;
  for (int i = 0; i <= divisions; ++i) {
    // Exact for 1-2-5 scales; the top of a cut scale rounds.
    const uint64_t value = m_scale / static_cast<uint64_t>(divisions) * static_cast<uint64_t>(i);
    const int y = i == divisions ? plot.top() : RowOf(value);
    painter.setPen(grid);
    painter.drawLine(plot.left(), y, plot.right(), y);
    const QString words = i == 0 ? QStringLiteral("0") : RateText(i == divisions ? m_scale : value);
    painter.setPen(text);
    painter.drawText(labelRight - metrics.horizontalAdvance(words), y - metrics.height() / 2 + metrics.ascent(),
                     words);
  }
  const int count = TimeTicks(m_ticks);
  const int baseline = plot.bottom() + PAD + metrics.ascent();
  for (int i = 0; i < count; ++i) {
    const TIME_TICK& tick = m_ticks[static_cast<size_t>(i)];
    painter.setPen(grid);
    painter.drawLine(tick.x, plot.top(), tick.x, plot.bottom());
    const int width = metrics.horizontalAdvance(tick.text);
    // The "now" label ends at the plot's edge instead of being centred on it. TimeTicks drops
    // other labels that close to the edge, so the position is enough to recognise it.
    const int left = tick.x == plot.right() ? tick.x - width : tick.x - width / 2;
    painter.setPen(text);
    painter.drawText(left, baseline, tick.text);
  }
  painter.setPen(grid);
  painter.drawLine(plot.left(), plot.top(), plot.left(), plot.bottom());
}

// Walks the columns from the newest leftwards and draws every unbroken run with data as a shape of
// its own, so neither line nor fill bridges a gap.
void CThroughputGraph::DrawSeries(QPainter& painter, const QRect& plot, DIRECTION direction, bool fill) {
  const QColor colour = LineColour(direction);
  if (fill) {
    QColor translucent = colour;
    translucent.setAlphaF(static_cast<float>(FILL_ALPHA));
    painter.setPen(Qt::NoPen);
    painter.setBrush(translucent);
  } else {
    painter.setPen(QPen(colour, LINE_WIDTH, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
  }
  // Pixel centres, so that a flat stretch fills its row exactly.
  const double base = plot.bottom() + 1;
  const auto x = [&](int i) { return plot.right() - m_columns[static_cast<size_t>(i)].column + 0.5; };
  const auto y = [&](int i) {
    const SAMPLE_COLUMN& column = m_columns[static_cast<size_t>(i)];
    return RowOf(direction == IN ? column.in : column.out) + 0.5;
  };
  for (int first = 0; first < m_columnCount;) {
    if (!m_columns[static_cast<size_t>(first)].data) {
      ++first;
      continue;
    }
    int end = first;
    while (end < m_columnCount && m_columns[static_cast<size_t>(end)].data) ++end;
    // Empties the list but keeps its memory for the next run.
    m_points.resize(0);
    // A lone sample between gaps is one column wide.
    const double right = end - first == 1 ? x(first) + 0.5 : x(first);
    const double left = end - first == 1 ? x(first) - 0.5 : x(end - 1);
    // The outline starts at the bottom right, follows the curve to the left and comes down at the
    // bottom left; drawPolygon closes it along the base.
    if (fill) m_points.append(QPointF(right, base));
    if (end - first == 1) {
      m_points.append(QPointF(right, y(first)));
      m_points.append(QPointF(left, y(first)));
    } else {
      for (int i = first; i < end; ++i) m_points.append(QPointF(x(i), y(i)));
    }
    if (fill) {
      m_points.append(QPointF(left, base));
      painter.drawPolygon(m_points);
    } else {
      painter.drawPolyline(m_points);
    }
    first = end;
  }
}

void CThroughputGraph::DrawHover(QPainter& painter, const QRect& plot) {
  const int age = HoverAge();
  if (age < 0) return;
  const QFontMetrics metrics(font());
  const QColor background = Background();
  const QColor text = TextColour();
  // The marker snaps to the sample's column, not the mouse's: 60 samples over 601 columns lie
  // about 10 pixels apart.
  const int x = ColumnOf(age);
  painter.setPen(ReadableOn(Blend(background, text, 0.5), background, LINE_CONTRAST));
  painter.drawLine(x, plot.top(), x, plot.bottom());

  const QStringList lines = Readout().split(QLatin1Char('\n'));
  int width = 0;
  for (const QString& line : lines) width = std::max(width, metrics.horizontalAdvance(line));
  const QSize box(width + 2 * PAD, static_cast<int>(lines.size()) * metrics.height() + 2 * PAD);
  // Beside the marker, on the side with room.
  const int left = x + 2 * PAD + box.width() <= plot.right() ? x + 2 * PAD : x - 2 * PAD - box.width();
  // In a narrow plot a box put left of the marker could start before the plot; it is then moved to
  // the left edge, even if it covers the marker.
  const QRect frame(QPoint(std::max(left, plot.left()), plot.top() + PAD), box);
  painter.fillRect(frame, background);
  painter.setPen(GridColour());
  // A one-pixel outline reaches one pixel beyond the rectangle's width and height, so both are
  // reduced to stay on the filled box.
  painter.drawRect(frame.adjusted(0, 0, -1, -1));
  painter.setPen(text);
  for (int i = 0; i < lines.size(); ++i)
    painter.drawText(frame.left() + PAD, frame.top() + PAD + i * metrics.height() + metrics.ascent(), lines[i]);
}
