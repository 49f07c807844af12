/*
 * Shows a bitmap in place of a label's own drawing by filtering the label's paint events.
 * SetBitmap prepares the pixmap and its mask, before or after SubclassWindow; the filter then
 * draws the pixmap and ends the event, so the label stays empty while there is none.
 */
#include "TransStatic.h"

#include <QEvent>
#include <QImage>
#include <QLabel>
#include <QPainter>

bool CTransStatic::SubclassWindow(QLabel* label) {
  if (label == nullptr) return false;
  m_window = label;
  label->installEventFilter(this);
  connect(label, &QObject::destroyed, this, &CTransStatic::Release);
  return true;
}

bool CTransStatic::SetBitmap(int id) {
  return SetBitmap(QImage(QStringLiteral(":/zarnel/bitmap%1.bmp").arg(id)));
}

bool CTransStatic::SetBitmap(const QImage& image) {
  Release();
  if (image.isNull()) return false;
  // The loop below reads and writes whole QRgb values, which needs 32 bits per pixel with alpha.
  QImage rgb = image.convertToFormat(QImage::Format_ARGB32);
  // Read before the loop, which overwrites this very pixel first.
  const QRgb key = rgb.pixel(0, 0);
  m_hMask = QBitmap::fromImage(rgb.createMaskFromColor(key, Qt::MaskOutColor));
  // Transparent pixels turn black, and the alpha channel carries the mask.
  for (int y = 0; y < rgb.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(rgb.scanLine(y));
    for (int x = 0; x < rgb.width(); ++x)
      if (line[x] == key) line[x] = qRgba(0, 0, 0, 0);
  }
  m_hBitmap = QPixmap::fromImage(rgb);
  if (m_window != nullptr) m_window->update();
  return true;
}

void CTransStatic::Release() {
  m_hBitmap = QPixmap();
  m_hMask = QBitmap();
}

bool CTransStatic::eventFilter(QObject* watched, QEvent* event) {
  if (watched != m_window) return false;
  if (event->type() != QEvent::Paint) return false;
  if (!m_hBitmap.isNull()) {
    QPainter painter(m_window);
    painter.drawPixmap(0, 0, m_hBitmap);
  }
  return true;
}
