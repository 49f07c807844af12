#pragma once
// The notification-area icon of the main dialog with its menu (menu 202:
// "Hide/Show", the default item, and "E&xit"). The icon reports mouse
// actions to its owner as notify(id, mouse message); the owner hands them
// back to HandleNotify, and the menu's commands come out as command(id).
//
// The icon stays handed to the notification area from Create until
// RemoveIcon: when the area restarts, or first appears after Create, the
// icon docks there again by itself. UI thread only.
#include <QIcon>
#include <QObject>
#include <QString>

#include <memory>

#include "TrayIconHooker.h"

class QMenu;
class QSystemTrayIcon;
class QWidget;

// The mouse messages of notify(), by their usual numbers.
enum TRAY_MOUSE : int {
  TRAY_LBUTTONUP = 0x202,
  TRAY_LBUTTONDBLCLK = 0x203,
  TRAY_RBUTTONUP = 0x205,
  TRAY_MBUTTONUP = 0x208,
};

class CTrayNotifyIcon : public QObject {
  Q_OBJECT

 public:
  CTrayNotifyIcon();
  ~CTrayNotifyIcon() override;

  // Adds the icon with `tip` and the menu `menuId` (0: the menu numbered
  // `id`). True when the icon sits in a notification area now; false when
  // the menu is unknown, there is no owner, or no area exists yet.
  bool Create(QWidget* owner, int id, const QString& tip, const QIcon& icon, int menuId = 0);
  // 1 when `id` is this icon's (right button up: the menu; left double
  // click: the default item's command; anything else: nothing), else 0.
  int HandleNotify(int id, int mouseMessage);
  void RemoveIcon();
  // A new tip or picture for the icon, docked or not.
  void SetTip(const QString& tip);
  void SetIcon(const QIcon& icon);

  // The icon is docked in a notification area at this moment.
  bool IsAdded() const;
  const QSystemTrayIcon* NotifyIcon() const { return m_nid; }
  QMenu* Menu() const { return m_hMenu.get(); }

 signals:
  void notify(int id, int mouseMessage);
  void command(int id);

 private:
  void OnActivated(int reason);
  void BringOwnerForward() const;

  QSystemTrayIcon* m_nid = nullptr;  // the icon as the notification area knows it
  int m_uID = 0;
  bool m_bCreated = false;  // handed to the notification area
  QWidget* m_pOwner = nullptr;
  CTrayIconHooker m_hooker;
  std::unique_ptr<QMenu> m_hMenu;
  int m_nDefaultItem = 0;
  bool m_bDefaultByPos = true;
};
