#pragma once
// A static that shows a bitmap at its own size at the control's top-left
// corner, with every pixel of the bitmap's top-left colour transparent
// (wherever it occurs), so the dialog shows through. Takes over an existing
// label, whose own text is no longer drawn. UI thread only.
#include <QBitmap>
#include <QLabel>
#include <QObject>
#include <QPixmap>
#include <QPointer>

class QImage;

class CTransStatic : public QObject {
 public:
  // Takes over `label`: false when there is none.
  bool SubclassWindow(QLabel* label);
  // The bitmap resource `id`; false when there is no such bitmap.
  bool SetBitmap(int id);
  bool SetBitmap(const QImage& image);

  // The bitmap with its transparent pixels, and their mask (set: opaque).
  const QPixmap& Bitmap() const { return m_hBitmap; }
  const QBitmap& Mask() const { return m_hMask; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Release();

  QPointer<QLabel> m_window;
  QPixmap m_hBitmap;
  QBitmap m_hMask;
};
