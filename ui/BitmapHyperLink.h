#pragma once
// A static text made into a link: underlined in its parent's font, drawn in
// the link colour (the visited colour once opened, grey when disabled), a
// hand cursor and the target in a tooltip, a focus rectangle when it has
// the focus. A left click released over the text, or Enter or Space while
// focused, opens the target with the desktop's default handler; only an
// open that succeeded marks the link visited.
//
// Set up in this order: SetHyperLink, SetLabel, SubclassWindow, then the
// colours. UI thread only.
#include <QColor>
#include <QLabel>
#include <QObject>
#include <QPointer>
#include <QString>

#include "ColourContrast.h"



class CBitmapHyperLink : public QObject {
 public:
  void SetHyperLink(const QString& target) { m_hyperLink = target; }
  void SetLabel(const QString& label) { m_label = label; }
  // Takes over `label`: false when there is none.
  bool SubclassWindow(QLabel* label);
  void SetLinkColor(const QColor& color);
  void SetVisitedColor(const QColor& color);
  // The link and visited colours of the palette, made readable on its
  // window background (see ReadableOn), and again whenever the palette
  // changes (a switch of the desktop's theme) until a colour is set.
  void UsePaletteColors();

  // Opens the target; true (and visited from now on) when that succeeded.
  bool Navigate();

  const QString& HyperLink() const { return m_hyperLink; }
  bool IsVisited() const { return m_bVisited; }
  QLabel* Window() const { return m_window; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void ApplyColor();
  bool OverText(const QPoint& position) const;
  void DrawFocus();

  QString m_hyperLink;
  QString m_label;
  QPointer<QLabel> m_window;
  QColor m_clrLink = QColor(0, 0, 255);
  QColor m_clrVisited = QColor(128, 0, 128);
  bool m_bVisited = false;
  bool m_bPressed = false;
  bool m_bPainting = false;
  bool m_bPaletteColors = false;
  bool m_bApplying = false;  // our own palette change, not the theme's
};
