/*
 * Hosts a dialog page in a scroll area and sizes the window around it, so that a page larger than
 * the work area can be scrolled. HostPage comes first: it builds the layout that FitToScreen later
 * measures. FitToScreen sets both size limits on each call, so it can run again once the window is
 * shown and its real frame is known.
 */
#include "PageFit.h"

#include <QApplication>
#include <QScreen>
#include <QScrollArea>
#include <QStyle>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>

namespace {

// Room the window manager's frame takes around the client area.
QMargins FrameMargins(const QWidget* window) {
  const QRect frame = window->frameGeometry();
  const QRect client = window->geometry();
  // Without a drawn frame both rectangles are equal and the margins would be zero, so the style's
  // title bar height stands in, with no side borders.
  if (window->isVisible() && frame != client)
    return {client.left() - frame.left(), client.top() - frame.top(), frame.right() - client.right(),
            frame.bottom() - client.bottom()};
  const int title = window->style()->pixelMetric(QStyle::PM_TitleBarHeight);
  return {0, title, 0, 0};
}

// The height of everything in the window's layout but the page's host.
int BelowPage(const QWidget* window, const QScrollArea* host) {
  const QLayout* layout = window->layout();
  if (layout == nullptr) return 0;
  int below = 0;
  for (int i = 0; i < layout->count(); ++i) {
    QLayoutItem* item = layout->itemAt(i);
    // Spacing and margins are left out, as HostPage set both to zero.
    if (item->widget() != host) below += item->sizeHint().height();
  }
  return below;
}

}  // namespace

QScrollArea* HostPage(QWidget* window, QWidget* page) {
  auto* host = new QScrollArea(window);
  host->setFrameShape(QFrame::NoFrame);
  // The page keeps its own size, which FitToScreen reads back.
  host->setWidgetResizable(false);
  host->setWidget(page);
  auto* layout = new QVBoxLayout(window);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(host);
  // A field reached by a mnemonic or a click scrolls into view, as by Tab.
  QObject::connect(qApp, &QApplication::focusChanged, host, [host](QWidget*, QWidget* now) {
    if (now != nullptr && host->widget() != nullptr && host->widget()->isAncestorOf(now))
      host->ensureWidgetVisible(now);
  });
  return host;
}

void FitToScreen(QWidget* window, const QScrollArea* host) {
  const QScreen* screen = window->screen() != nullptr ? window->screen() : QGuiApplication::primaryScreen();
  if (screen == nullptr || host->widget() == nullptr) return;
  const QSize page = host->widget()->size();
  const int below = BelowPage(window, host);
  const QRect area = screen->availableGeometry();
  const QMargins frame = FrameMargins(window);
  const QSize room = area.size().shrunkBy(frame);
  if (page.width() <= room.width() && page.height() + below <= room.height()) {
    window->setFixedSize(page + QSize(0, below));
  } else {
    // A scroll bar along one side takes room from the other.
    const int bar = window->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    const QSize pageRoom = room - QSize(0, below);
    QSize size = page;
    // The second pass catches a bar that calls for the other one. Page 410x245, room 400x250, bar
    // 16: the first pass finds only the width too large and makes the height 261; the second finds
    // 261 above 250 and makes the width 426.
    for (int pass = 0; pass < 2; ++pass) {
      if (size.height() > pageRoom.height()) size.setWidth(page.width() + bar);
      if (size.width() > pageRoom.width()) size.setHeight(page.height() + bar);
    }
    window->setMinimumSize(std::min(page.width(), room.width()) / 2,
                           std::min(page.height(), pageRoom.height()) / 2 + below);
    window->setMaximumSize(size + QSize(0, below));
    window->resize((size + QSize(0, below)).boundedTo(room));
  }
  const QSize outer = window->size().grownBy(frame);
  const QPoint centred = area.center() - QPoint(outer.width() / 2, outer.height() / 2);
  // A window larger than the area keeps its left and top edges on the screen.
  const QPoint corner(std::max(area.left(), centred.x()), std::max(area.top(), centred.y()));
  // move() places the frame's corner.
  window->move(corner);
}
