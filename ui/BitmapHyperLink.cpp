/*
 * Turns an existing QLabel into a link without deriving from it: an event filter on the label sees
 * its mouse, key, paint and palette events first and takes only those the link needs. Clicks and
 * keys both end in Navigate(), and each change of colour or visited state goes through
 * ApplyColor(), which writes the label's palette. Until SubclassWindow() has attached a label,
 * colour setters only store their values.
 */
#include "BitmapHyperLink.h"

#include <QApplication>
#include <QDesktopServices>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFocusRect>
#include <QUrl>

#include <algorithm>

bool CBitmapHyperLink::SubclassWindow(QLabel* label) {
  if (label == nullptr) return false;
  m_window = label;
  // With no label set beforehand, the text already in the control stays as the link's text.
  if (m_label.isEmpty()) m_label = label->text();
  label->setTextFormat(Qt::PlainText);
  label->setText(m_label);
  QFont font = label->parentWidget() != nullptr ? label->parentWidget()->font() : label->font();
  font.setUnderline(true);
  label->setFont(font);
  label->setCursor(Qt::PointingHandCursor);
  label->setToolTip(m_hyperLink);
  label->setFocusPolicy(Qt::StrongFocus);
  label->installEventFilter(this);
  ApplyColor();
  return true;
}

void CBitmapHyperLink::SetLinkColor(const QColor& color) {
  m_bPaletteColors = false;
  m_clrLink = color;
  ApplyColor();
}

void CBitmapHyperLink::SetVisitedColor(const QColor& color) {
  m_bPaletteColors = false;
  m_clrVisited = color;
  ApplyColor();
}

// Returns before setting the flag when no label is attached, so a call made ahead of
// SubclassWindow() is lost and later theme changes are not followed either.
void CBitmapHyperLink::UsePaletteColors() {
  if (m_window == nullptr) return;
  m_bPaletteColors = true;
  // The label's own palette holds our colours; the window's is the theme's.
  const QWidget* parent = m_window->parentWidget();
  const QPalette palette = parent != nullptr ? parent->palette() : QApplication::palette();
  const QColor background = palette.color(QPalette::Active, QPalette::Window);
  m_clrLink = ReadableOn(palette.color(QPalette::Active, QPalette::Link), background);
  m_clrVisited = ReadableOn(palette.color(QPalette::Active, QPalette::LinkVisited), background);
  ApplyColor();
}

void CBitmapHyperLink::ApplyColor() {
  if (m_window == nullptr) return;
  QPalette palette = m_window->palette();
  const QColor& color = m_bVisited ? m_clrVisited : m_clrLink;
  // The disabled group keeps the style's grey text.
  palette.setColor(QPalette::Active, QPalette::WindowText, color);
  palette.setColor(QPalette::Inactive, QPalette::WindowText, color);
  // setPalette() sends PaletteChange to the label at once, which re-enters eventFilter(); without
  // this flag that would call UsePaletteColors() and come back here.
  m_bApplying = true;
  m_window->setPalette(palette);
  m_bApplying = false;
}

bool CBitmapHyperLink::Navigate() {
  if (!QDesktopServices::openUrl(QUrl(m_hyperLink))) return false;
  m_bVisited = true;
  ApplyColor();
  if (m_window != nullptr) m_window->update();
  return true;
}

// Tests the drawn text's rectangle within its alignment, not the whole label, which may be wider
// than its text.
bool CBitmapHyperLink::OverText(const QPoint& position) const {
  const QRect text = m_window->style()->itemTextRect(m_window->fontMetrics(), m_window->contentsRect(),
                                                     static_cast<int>(m_window->alignment()), true,
                                                     m_window->text());
  return text.contains(position);
}

void CBitmapHyperLink::DrawFocus() {
  QPainter painter(m_window);
  QStyleOptionFocusRect option;
  option.initFrom(m_window);
  // One pixel wider on each side than the text: an 80-pixel text gets an 82-pixel frame.
  option.rect = m_window->style()->itemTextRect(m_window->fontMetrics(), m_window->contentsRect(),
                                                static_cast<int>(m_window->alignment()), true,
                                                m_window->text()).adjusted(-1, 0, 1, 0);
  option.backgroundColor = m_window->palette().color(QPalette::Window);
  m_window->style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, m_window);
}

bool CBitmapHyperLink::eventFilter(QObject* watched, QEvent* event) {
  if (watched != m_window) return false;
  // A new palette for the program or the window: ours are made again.
  if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ApplicationPaletteChange) {
    if (m_bPaletteColors && !m_bApplying) UsePaletteColors();
    // Not consumed, so the label still handles its own palette change. This stands before the
    // enabled check so that a disabled link also takes on new colours.
    return false;
  }
  if (!m_window->isEnabled()) return false;
  switch (event->type()) {
    case QEvent::MouseButtonPress: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      if (mouse->button() != Qt::LeftButton) return false;
      m_bPressed = OverText(mouse->position().toPoint());
      if (m_bPressed) m_window->setFocus(Qt::MouseFocusReason);
      return m_bPressed;
    }
    case QEvent::MouseButtonRelease: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      if (mouse->button() != Qt::LeftButton || !m_bPressed) return false;
      // A release after a press on the text is consumed even when the pointer has left it; that
      // cancels the click.
      m_bPressed = false;
      if (OverText(mouse->position().toPoint())) Navigate();
      return true;
    }
    case QEvent::KeyPress: {
      const int key = static_cast<QKeyEvent*>(event)->key();
      if (key != Qt::Key_Return && key != Qt::Key_Enter && key != Qt::Key_Space) return false;
      Navigate();
      // Consumed even if opening failed; otherwise the key could pass on to the dialog and press
      // its default button.
      return true;
    }
    case QEvent::Paint:
      // The label draws its text first; the focus rectangle goes over it.
      if (m_bPainting || !m_window->hasFocus()) return false;
      m_bPainting = true;
      // The nested send passes through this filter again, where m_bPainting lets it reach the
      // label. Returning true afterwards keeps the label from painting a second time over the
      // focus rectangle.
      QApplication::sendEvent(m_window, event);
      m_bPainting = false;
      DrawFocus();
      return true;
    default:
      return false;
  }
}
