/*
 * Rectangle arithmetic for placing windows, kept free of any window.
 */
#include "WindowGeometry.h"

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>

namespace {

constexpr int SHARE_NUMERATOR = 2, SHARE_DENOMINATOR = 3;

qint64 AreaOf(const QRect& rect) { return rect.isEmpty() ? 0 : qint64(rect.width()) * rect.height(); }

}  // namespace

QRect RectFrom(const QVariant& value) {
  if (value.typeId() != QMetaType::QRect) return QRect();
  const QRect rect = value.toRect();
  return rect.isValid() ? rect : QRect();
}

QRect KeptOnScreens(const QRect& rect, const QList<QRect>& areas) {
  if (!rect.isValid()) return QRect();
  const QRect* best = nullptr;
  qint64 bestShared = 0;
  for (const QRect& area : areas) {
    const qint64 shared = AreaOf(area & rect);
    if (shared > bestShared) {
      bestShared = shared;
      best = &area;
    }
  }
  // Exactly half is enough: 800 x 600 is 480000 pixels, so 240000 must be shared.
  if (best == nullptr || bestShared * 2 < AreaOf(rect)) return QRect();
  QRect kept(rect.topLeft(), rect.size().boundedTo(best->size()));
  // QRect's right() is left + width - 1, hence the + 1: on an area from 0 to 1919 a width of 800
  // may start at 1120 at most. The shrinking above keeps clamp's lower bound from passing its
  // upper one.
  kept.moveLeft(std::clamp(kept.left(), best->left(), best->right() - kept.width() + 1));
  kept.moveTop(std::clamp(kept.top(), best->top(), best->bottom() - kept.height() + 1));
  return kept;
}

QList<QRect> WorkAreas() {
  QList<QRect> areas;
  for (const QScreen* screen : QGuiApplication::screens()) areas.append(screen->availableGeometry());
  return areas;
}

QRect FirstRect(const QRect& area, const QSize& least) {
  // Multiplied before dividing: 1920 x 1080 gives 1280 x 720.
  const QSize share = area.size() * SHARE_NUMERATOR / SHARE_DENOMINATOR;
  QRect rect(QPoint(), share.expandedTo(least).boundedTo(area.size()));
  rect.moveCenter(area.center());
  return rect;
}
