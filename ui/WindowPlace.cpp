/*
 * Carries a window's geometry between the widget and the window state. The event filter notes the
 * first Show and saves on each Hide, while Restore is called by the owner.
 */
#include "WindowPlace.h"

#include <QEvent>
#include <QSplitter>
#include <QWidget>

#include "WindowGeometry.h"
#include "WindowState.h"

// A window already visible sends no new Show event, so its state is read here.
CWindowPlace::CWindowPlace(QWidget* window, CWindowState* state, const QString& key, Keep keep)
    : m_window(window), m_state(state), m_key(key), m_keep(keep), m_shown(window->isVisible()) {
  window->installEventFilter(this);
}

void CWindowPlace::AddSplitter(QSplitter* splitter, const QString& key) {
  m_splitter = splitter;
  m_splitterKey = key;
}

bool CWindowPlace::Restore() {
  if (m_state == nullptr) return false;
  QRect kept = RectFrom(m_state->Value(m_key));
  if (kept.isNull()) return false;
  // The present size goes in before the screen check, so the check judges the rectangle that will
  // be used.
  if (m_keep == Keep::POSITION) kept.setSize(m_window->size());
  kept = KeptOnScreens(kept, WorkAreas());
  if (kept.isNull()) return false;
  // The client area's place: the frame is the window manager's, and not
  // known before the window is shown.
  m_window->setGeometry(kept);
  return true;
}

bool CWindowPlace::RestoreSplitter() {
  if (m_state == nullptr || m_splitter == nullptr) return false;
  const QVariant shares = m_state->Value(m_splitterKey);
  return shares.typeId() == QMetaType::QByteArray && m_splitter->restoreState(shares.toByteArray());
}

void CWindowPlace::Save() {
  // Without this, a window never shown would overwrite the remembered place with its initial
  // geometry.
  if (m_state == nullptr || !m_shown) return;
  // A minimised or maximised window keeps the place it had before.
  if ((m_window->windowState() & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen)) == 0)
    m_state->SetValue(m_key, m_window->geometry());
  if (m_splitter != nullptr) m_state->SetValue(m_splitterKey, m_splitter->saveState());
  m_state->Save();
}

bool CWindowPlace::eventFilter(QObject* watched, QEvent* event) {
  if (watched == m_window) {
    if (event->type() == QEvent::Show) m_shown = true;
    if (event->type() == QEvent::Hide) Save();
  }
  return false;
}
