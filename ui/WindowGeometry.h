#pragma once
// Where a window may go on the screens there are now: a remembered
// rectangle is kept only while most of it lies on one screen's work area
// (screens come and go between runs), and a new window's first rectangle
// is a share of the work area it opens on. Rectangles are in logical
// pixels.
#include <QList>
#include <QRect>
#include <QVariant>

// A remembered rectangle: null unless `value` holds a valid QRect.
QRect RectFrom(const QVariant& value);

// `rect` moved (and shrunk where larger) into the work area that holds most
// of it; a null QRect when no area holds at least half of it.
QRect KeptOnScreens(const QRect& rect, const QList<QRect>& areas);

// The work areas of the screens there are now.
QList<QRect> WorkAreas();

// A share of `area` (two thirds each way), never below `least` unless the
// area itself is smaller, centred in the area.
QRect FirstRect(const QRect& area, const QSize& least);
