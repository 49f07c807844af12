/*
 * Builds the tray menu from a static template, shows the icon and turns clicks into commands. A
 * click travels from Qt's activated signal through OnActivated to notify; the owner passes it to
 * HandleNotify, which opens the menu or emits the default command. Create has to succeed in
 * finding a menu and an owner before the icon is shown. RemoveIcon undoes the showing and the
 * window watch, but keeps the icon object for a later Create.
 */
#include "TrayNotifyIcon.h"

#include <QAction>
#include <QCoreApplication>
#include <QCursor>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QWidget>

#include "ControlIds.h"
#include "Menu202.h"

namespace {

const MENU_TEMPLATE* const MENUS[] = {&MENU_202};

const MENU_TEMPLATE* FindMenu(int id) {
  for (const MENU_TEMPLATE* menu : MENUS)
    if (menu->id == id) return menu;
  return nullptr;
}

}  // namespace

CTrayNotifyIcon::CTrayNotifyIcon() = default;

CTrayNotifyIcon::~CTrayNotifyIcon() {
  RemoveIcon();
  // The icon may still point at the menu; it goes first.
  delete m_nid;
  m_nid = nullptr;
  m_hMenu.reset();
}

bool CTrayNotifyIcon::Create(QWidget* owner, int id, const QString& tip, const QIcon& icon, int menuId) {
  const MENU_TEMPLATE* menu = FindMenu(menuId != 0 ? menuId : id);
  if (menu == nullptr || menu->count == 0) return false;
  m_hMenu = std::make_unique<QMenu>();
  m_hMenu->setTitle(QString::fromUtf8(menu->popupName));
  for (size_t i = 0; i < menu->count; ++i) {
    const int commandId = menu->items[i].command;
    QAction* action =
        m_hMenu->addAction(QCoreApplication::translate(RESOURCE_TEXT_CONTEXT, menu->items[i].text));
    action->setData(commandId);
    // The id is captured by value, since the loop's variable is gone by the time the item is
    // clicked.
    connect(action, &QAction::triggered, this, [this, commandId] { emit command(commandId); });
  }
  // The default item is given by position, so the first item is the default.
  const QList<QAction*> actions = m_hMenu->actions();
  if (m_bDefaultByPos && m_nDefaultItem < actions.size()) m_hMenu->setDefaultAction(actions[m_nDefaultItem]);

  if (!m_hooker.Init(this, owner)) return false;
  m_pOwner = owner;
  m_uID = id;
  // A second Create reuses the icon object, so activated stays connected once and a click is not
  // reported twice.
  if (m_nid == nullptr) {
    m_nid = new QSystemTrayIcon(this);
    connect(m_nid, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) { OnActivated(reason); });
  }
  SetIcon(icon);
  SetTip(tip);
  // Where the platform shows the menu itself (a D-Bus tray, or on the
  // press of the right button), it needs to know the menu.
  m_nid->setContextMenu(m_hMenu.get());
  // With no notification area yet the icon waits, and docks when one appears.
  m_nid->show();
  m_bCreated = true;
  return IsAdded();
}

bool CTrayNotifyIcon::IsAdded() const {
  // Qt's isVisible only says that show() was called, so the area is asked for as well.
  return m_bCreated && m_nid != nullptr && m_nid->isVisible() && QSystemTrayIcon::isSystemTrayAvailable();
}

void CTrayNotifyIcon::OnActivated(int reason) {
  int mouse = 0;
  switch (reason) {
    case QSystemTrayIcon::Context:
      mouse = TRAY_RBUTTONUP;
      break;
    case QSystemTrayIcon::DoubleClick:
      mouse = TRAY_LBUTTONDBLCLK;
      break;
    case QSystemTrayIcon::Trigger:
      mouse = TRAY_LBUTTONUP;
      break;
    case QSystemTrayIcon::MiddleClick:
      mouse = TRAY_MBUTTONUP;
      break;
    default:
      return;
  }
  emit notify(m_uID, mouse);
}

int CTrayNotifyIcon::HandleNotify(int id, int mouseMessage) {
  if (id != m_uID || m_hMenu == nullptr) return 0;
  if (mouseMessage == TRAY_RBUTTONUP) {
    BringOwnerForward();
    // The platform may have opened the menu itself through setContextMenu; a visible menu is not
    // popped up again.
    if (!m_hMenu->isVisible()) m_hMenu->popup(QCursor::pos());
  } else if (mouseMessage == TRAY_LBUTTONDBLCLK) {
    BringOwnerForward();
    if (QAction* item = m_hMenu->defaultAction()) emit command(item->data().toInt());
  }
  return 1;
}

// A hidden owner stays hidden, so opening the menu does not bring the window back.
void CTrayNotifyIcon::BringOwnerForward() const {
  if (m_pOwner != nullptr && m_pOwner->isVisible()) {
    m_pOwner->raise();
    m_pOwner->activateWindow();
  }
}

void CTrayNotifyIcon::SetTip(const QString& tip) {
  // Cuts the tip to 127 UTF-16 units: one of 130 loses its last 3.
  if (m_nid != nullptr) m_nid->setToolTip(tip.left(127));
}

void CTrayNotifyIcon::SetIcon(const QIcon& icon) {
  if (m_nid != nullptr) m_nid->setIcon(icon);
}

void CTrayNotifyIcon::RemoveIcon() {
  if (m_nid != nullptr) m_nid->hide();
  m_hooker.Detach();
  m_bCreated = false;
}
