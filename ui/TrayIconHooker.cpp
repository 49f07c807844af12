/*
 * Holds two watches on the owner's top-level window, an event filter and a destroyed() connection,
 * and both lead to RemoveIcon, which calls Detach to end them.
 */
#include "TrayIconHooker.h"

#include <QEvent>
#include <QPlatformSurfaceEvent>
#include <QWidget>

#include "TrayNotifyIcon.h"

bool CTrayIconHooker::Init(CTrayNotifyIcon* trayIcon, QWidget* owner) {
  Detach();
  m_pTrayIcon = trayIcon;
  if (owner == nullptr) return false;
  m_window = owner->window();
  m_window->installEventFilter(this);
  m_destroyed = connect(m_window.data(), &QObject::destroyed, this, [this] {
    if (m_pTrayIcon != nullptr) m_pTrayIcon->RemoveIcon();
  });
  return true;
}

void CTrayIconHooker::Detach() {
  disconnect(m_destroyed);
  // Already null when destroyed() is emitted, as QPointer clears first, so no filter is taken off
  // a dying widget.
  if (m_window != nullptr) m_window->removeEventFilter(this);
  m_window = nullptr;
}

bool CTrayIconHooker::eventFilter(QObject* watched, QEvent* event) {
  if (watched == m_window && event->type() == QEvent::PlatformSurface &&
      static_cast<QPlatformSurfaceEvent*>(event)->surfaceEventType() ==
          QPlatformSurfaceEvent::SurfaceAboutToBeDestroyed &&
      m_pTrayIcon != nullptr)
    m_pTrayIcon->RemoveIcon();
  return false;
}
