#include "IconStatic.h"

#include <QEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

bool CIconStatic::SubclassWindow(QLabel* label) {
  if (label == nullptr) return false;
  m_window = label;
  label->installEventFilter(this);
  return true;
}

void CIconStatic::SetIcon(const QIcon& icon) {
  m_icon = icon;
  if (m_window != nullptr) m_window->update();
}

int CIconStatic::Side() const {
  if (m_window == nullptr) return SIDE;
  return std::min({SIDE, m_window->width(), m_window->height()});
}

QPixmap CIconStatic::Pixmap() const {
  if (m_icon.isNull() || m_window == nullptr) return QPixmap();
  return m_icon.pixmap(QSize(Side(), Side()), m_window->devicePixelRatioF());
}

bool CIconStatic::eventFilter(QObject* watched, QEvent* event) {
  if (watched != m_window || event->type() != QEvent::Paint) return false;
  const QPixmap pixmap = Pixmap();
  if (!pixmap.isNull()) {
    QPainter painter(m_window);
    // At a fractional scale the control's corner may fall between device
    // pixels: the image goes to the nearest one, unscaled, so it stays sharp.
    const QPointF corner = painter.deviceTransform().map(QPointF(0, 0));
    const QPointF snapped(std::round(corner.x()), std::round(corner.y()));
    painter.drawPixmap(painter.deviceTransform().inverted().map(snapped), pixmap);
  }
  return true;
}
