#pragma once
// Watches the owner's top-level window for the tray icon: when that window
// goes (its native window or the object itself), the icon is removed, so no
// dead icon stays behind. Re-docking after a notification-area restart is
// done by Qt's tray icon itself. UI thread only.
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QWidget>

class CTrayNotifyIcon;

class CTrayIconHooker : public QObject {
 public:
  // False when there is no owner to watch.
  bool Init(CTrayNotifyIcon* trayIcon, QWidget* owner);
  void Detach();
  bool IsAttached() const { return !m_window.isNull(); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  CTrayNotifyIcon* m_pTrayIcon = nullptr;
  QPointer<QWidget> m_window;
  QMetaObject::Connection m_destroyed;
};
