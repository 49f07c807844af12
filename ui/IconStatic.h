#pragma once
// A static that draws an icon whole at the control's top-left corner: at
// 32 pixels where the control has the room, else as large as it has, from
// the icon's own image for the screen's pixel ratio, so that it is sharp
// at every scale. Takes over an existing label, whose own text is no
// longer drawn. UI thread only.
#include <QIcon>
#include <QLabel>
#include <QObject>
#include <QPointer>

class CIconStatic : public QObject {
 public:
  static constexpr int SIDE = 32;

  // Takes over `label`: false when there is none.
  bool SubclassWindow(QLabel* label);
  void SetIcon(const QIcon& icon);

  // The side drawn, in the control's own pixels.
  int Side() const;
  // The image drawn now, in device pixels with its pixel ratio.
  QPixmap Pixmap() const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QPointer<QLabel> m_window;
  QIcon m_icon;
};
