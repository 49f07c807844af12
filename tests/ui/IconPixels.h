#pragma once
// What a window draws where a picture control shows the program's icon,
// against the icon's own image for the window's pixel ratio laid over
// what is behind the control. The About box once punched the bitmap's key
// colour out of the middle and doubled a 32-pixel bitmap at 2x.
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <cstdlib>

struct ICON_DRAWN {
  QSize size;       // of the icon's image, in device pixels
  int differ = 0;   // device pixels not as the icon's image over the background
  int holes = 0;    // of those, the ones where the background shows through
};

inline ICON_DRAWN CompareDrawnIcon(QWidget* window, QLabel* picture, const QIcon& icon, int side) {
  const qreal ratio = window->devicePixelRatioF();
  picture->hide();
  const QImage behind = window->grab().toImage().convertToFormat(QImage::Format_RGB32);
  picture->show();
  const QImage shown = window->grab().toImage().convertToFormat(QImage::Format_RGB32);
  const QImage expected =
      icon.pixmap(QSize(side, side), ratio).toImage().convertToFormat(QImage::Format_ARGB32);
  const QPoint at = picture->mapTo(window, QPoint(0, 0));
  const QPoint origin(static_cast<int>(std::round(at.x() * ratio)),
                      static_cast<int>(std::round(at.y() * ratio)));
  ICON_DRAWN drawn;
  drawn.size = expected.size();
  auto close = [](int a, int b) { return std::abs(a - b) <= 3; };
  for (int y = 0; y < expected.height(); ++y)
    for (int x = 0; x < expected.width(); ++x) {
      const QColor want = expected.pixelColor(x, y);
      const QColor under = behind.pixelColor(origin + QPoint(x, y));
      const QColor got = shown.pixelColor(origin + QPoint(x, y));
      const double a = want.alphaF();
      auto over = [a](int c, int bg) { return static_cast<int>(std::lround(a * c + (1 - a) * bg)); };
      if (close(got.red(), over(want.red(), under.red())) &&
          close(got.green(), over(want.green(), under.green())) &&
          close(got.blue(), over(want.blue(), under.blue())))
        continue;
      ++drawn.differ;
      if (want.alpha() == 255 && got == under) ++drawn.holes;
    }
  return drawn;
}
