#pragma once
// Colours for the window tests: a dark palette, and the application's
// palette changed while a test runs.
#include <QApplication>
#include <QColor>
#include <QPalette>

#include "ColourContrast.h"

// The application's palette with other colours while it lives.
class PaletteGuard {
 public:
  ~PaletteGuard() { QApplication::setPalette(m_original); }
  void Set(const QColor& window, const QColor& text, const QColor& link, const QColor& visited) const {
    QPalette palette = m_original;
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Link, link);
    palette.setColor(QPalette::LinkVisited, visited);
    QApplication::setPalette(palette);
  }
  // A dark theme that sets its surfaces and texts but keeps the default
  // link colours, dark blue and purple.
  void SetDark() const {
    QPalette palette = m_original;
    const QColor window(0x2b, 0x2b, 0x2b), base(0x1e, 0x1e, 0x1e), button(0x35, 0x35, 0x35);
    for (auto [role, colour] : {std::pair{QPalette::Window, window}, {QPalette::Base, base},
                                {QPalette::AlternateBase, window}, {QPalette::Button, button},
                                {QPalette::WindowText, QColor(Qt::white)}, {QPalette::Text, QColor(Qt::white)},
                                {QPalette::ButtonText, QColor(Qt::white)}})
      palette.setColor(role, colour);
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
      palette.setColor(QPalette::Disabled, role, QColor(0x80, 0x80, 0x80));
    palette.setColor(QPalette::Link, QColor(0, 0, 255));
    palette.setColor(QPalette::LinkVisited, QColor(0x80, 0, 0x80));
    QApplication::setPalette(palette);
  }

 private:
  const QPalette m_original = QApplication::palette();
};
