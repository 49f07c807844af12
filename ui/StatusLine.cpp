/*
 * Lays status pieces out on two lines and lays them out again when the pieces, the width or the
 * font change. SetSegments stores the pieces, and Lay measures them and sets both the text and the
 * tooltip. The size hint depends on the font and frame, not on the text.
 */
#include "StatusLine.h"

#include <QEvent>
#include <QFontMetrics>

#include "StatusText.h"

namespace {

constexpr int LINES = 2;

}  // namespace

CStatusLine::CStatusLine(QWidget* parent) : QLabel(parent) {
  setObjectName(QStringLiteral("statusLine"));
  setTextFormat(Qt::PlainText);
  setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
  setMargin(2);
  setIndent(4);
  setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  // The width hint is ignored, so a long text cannot widen the window; the height stays at
  // sizeHint.
  setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  setTextInteractionFlags(Qt::TextSelectableByMouse);
  setToolTip(StatusLegend());
}

QString CStatusLine::Separator() { return QStringLiteral(" · "); }

void CStatusLine::SetSegments(const QStringList& segments) {
  if (segments == m_segments) return;
  m_segments = segments;
  Lay();
}

QSize CStatusLine::sizeHint() const {
  const int frame = 2 * (frameWidth() + margin());
  return {frame, LINES * fontMetrics().lineSpacing() + frame};
}

QSize CStatusLine::minimumSizeHint() const { return sizeHint(); }

void CStatusLine::resizeEvent(QResizeEvent* event) {
  QLabel::resizeEvent(event);
  Lay();
}

void CStatusLine::changeEvent(QEvent* event) {
  QLabel::changeEvent(event);
  if (event->type() == QEvent::FontChange) {
    // The height is counted in lines of the font, so the layout has to ask for it again.
    updateGeometry();
    Lay();
  }
}

// As many pieces on the first line as fit, the rest on the second.
void CStatusLine::Lay() {
  const QFontMetrics metrics = fontMetrics();
  const int width = contentsRect().width() - 2 * margin() - indent();
  if (width <= 0) {  // not laid out yet
    setText(FullText());
    return;
  }
  QString lines[LINES];
  int line = 0;
  for (const QString& segment : m_segments) {
    const QString longer = lines[line].isEmpty() ? segment : lines[line] + Separator() + segment;
    // With 250 pixels, pieces of 100 and a separator of 10, two pieces take 210 and the third
    // would make 320, so it starts line two. The last line takes all that remains and is elided
    // later. A first piece that is too wide stays on line one instead of leaving it blank.
    if (line + 1 < LINES && !lines[line].isEmpty() && metrics.horizontalAdvance(longer) > width) {
      lines[++line] = segment;
    } else {
      lines[line] = longer;
    }
  }
  bool cut = false;
  for (QString& text : lines) {
    const QString shown = metrics.elidedText(text, Qt::ElideRight, width);
    cut = cut || shown != text;
    text = shown;
  }
  setText(lines[1].isEmpty() ? lines[0] : lines[0] + QLatin1Char('\n') + lines[1]);
  setToolTip(cut ? FullText() + QStringLiteral("\n\n") + StatusLegend() : StatusLegend());
}
