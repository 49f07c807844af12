#include "TrayNotifyIcon.h"

bool CTrayNotifyIcon::Create(QWidget* owner, int, const QString&, const QIcon&) {
  m_pOwner = owner;
  m_bCreated = false;
  return m_bCreated;
}

void CTrayNotifyIcon::RemoveIcon() { m_bCreated = false; }
