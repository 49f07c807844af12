#pragma once
// Colours that stay legible on the theme's background: the contrast of two
// colours as the accessibility guidelines measure it (1:1 to 21:1), and the
// nearest colour to a wanted one that reaches a given contrast.
#include <QColor>

// Text needs 4.5:1 against its background, lines and areas 3:1.
inline constexpr double TEXT_CONTRAST = 4.5;
inline constexpr double LINE_CONTRAST = 3.0;

// The relative luminance, 0 (black) to 1 (white).
double Luminance(const QColor& color);
double Contrast(const QColor& a, const QColor& b);
bool IsDark(const QColor& background);
// `from` moved `share` (0 to 1) of the way to `to`.
QColor Blend(const QColor& from, const QColor& to, double share);

// `color`, or the nearest blend of it towards white (on a dark background)
// or black (on a light one) that keeps a contrast of `least` with
// `background`: a theme's colour may be drawn for another background than
// its own.
QColor ReadableOn(const QColor& color, const QColor& background, double least = TEXT_CONTRAST);
