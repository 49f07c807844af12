#include "ColourContrast.h"

#include <algorithm>
#include <cmath>

double Luminance(const QColor& color) {
  auto linear = [](double c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
  return 0.2126 * linear(color.redF()) + 0.7152 * linear(color.greenF()) + 0.0722 * linear(color.blueF());
}

double Contrast(const QColor& a, const QColor& b) {
  const double la = Luminance(a), lb = Luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Below this luminance white gives more contrast than black.
bool IsDark(const QColor& background) { return Luminance(background) < 0.18; }

QColor Blend(const QColor& from, const QColor& to, double share) {
  return QColor::fromRgbF(static_cast<float>(from.redF() + (to.redF() - from.redF()) * share),
                          static_cast<float>(from.greenF() + (to.greenF() - from.greenF()) * share),
                          static_cast<float>(from.blueF() + (to.blueF() - from.blueF()) * share));
}

QColor ReadableOn(const QColor& color, const QColor& background, double least) {
  if (Contrast(color, background) >= least) return color;
  // Black or white always reaches 4.5:1 against one side of mid-grey.
  const QColor end = IsDark(background) ? QColor(Qt::white) : QColor(Qt::black);
  // Measured as drawn, eight bits a channel: a blend just at `least` may
  // round to a colour just below it.
  const auto drawn = [&](double share) { return QColor(Blend(color, end, share).rgb()); };
  double low = 0.0, high = 1.0;
  for (int step = 0; step < 16; ++step) {
    const double middle = (low + high) / 2;
    (Contrast(drawn(middle), background) >= least ? high : low) = middle;
  }
  return drawn(high);
}
