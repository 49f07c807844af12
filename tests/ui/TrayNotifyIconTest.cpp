// The tray icon where no notification area exists (the offscreen platform),
// and its notification handling, menu and owner watch on their own.
#include <QAction>
#include <QMenu>
#include <QMessageBox>
#include <QSignalSpy>
#include <QSystemTrayIcon>

#include <vector>

#include "ReportBoxes.h"
#include "TrayNotifyIcon.h"
#include "WindowFixture.h"

namespace {

using UiTrayOffscreen = WindowTest;

// Qt's message handler is a plain function without a context argument, so Collect() has to leave
// the texts in a global. A test clears it before installing the handler.
std::vector<QString> g_messages;

void Collect(QtMsgType, const QMessageLogContext&, const QString& text) { g_messages.push_back(text); }

// Drawn in memory, so the tests that create an icon on their own have a non-null picture without
// needing the program's resources.
QIcon SomeIcon() {
  QPixmap pixmap(16, 16);
  pixmap.fill(Qt::blue);
  return QIcon(pixmap);
}

TEST_F(UiTrayOffscreen, NoAreaMeansNoIconNoReportAndMinimiseIconises) {
  ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable());
  g_messages.clear();
  // Installed around Create() alone: only messages from building the dialog and its icon are
  // judged, and later ones go to the previous handler again.
  const QtMessageHandler previous = qInstallMessageHandler(Collect);
  CMainDlg& dialog = Create();
  qInstallMessageHandler(previous);
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  // Qt's tray icon itself notes that the offscreen platform cannot tell
  // it when a tray appears; anything else would be ours.
  for (const QString& message : g_messages)
    if (!message.contains(QStringLiteral("QPlatformNativeInterface::systemTrayWindowChanged"))) {
      ADD_FAILURE() << message.toStdString();
    }
  EXPECT_FALSE(dialog.TrayIcon().IsAdded());
  EXPECT_EQ(OpenReportBoxCount(), 0);
  for (QWidget* window : QApplication::topLevelWidgets())
    EXPECT_EQ(qobject_cast<QMessageBox*>(window), nullptr);

  // False means the dialog did not hide itself in the tray and leaves minimising to the window.
  // The test therefore sets the minimised state itself, and to Qt a minimised window still counts
  // as visible.
  EXPECT_FALSE(dialog.OnSysCommand(SC_MINIMIZE));
  dialog.setWindowState(Qt::WindowMinimized);
  QTest::qWait(50);
  EXPECT_TRUE(dialog.isMinimized());
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_FALSE(dialog.IsHidden());
  // Everything else still works: the menu's commands reach the dialog.
  dialog.TrayIcon().Menu()->actions().at(0)->trigger();
  EXPECT_TRUE(dialog.IsHidden());
}

TEST_F(UiTrayOffscreen, MenuHasHideShowAsDefaultAndExit) {
  CMainDlg& dialog = Create();
  QMenu* menu = dialog.TrayIcon().Menu();
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(menu->title(), QStringLiteral("_TRAY_"));
  const QList<QAction*> items = menu->actions();
  // The dialog adds "Live View" before "E&xit".
  ASSERT_EQ(items.size(), 3);
  EXPECT_EQ(menu->defaultAction(), items[0]);
  EXPECT_EQ(items[1]->text(), QStringLiteral("Live View"));
  EXPECT_EQ(dialog.TrayIcon().NotifyIcon()->contextMenu(), menu);
  EXPECT_EQ(dialog.TrayIcon().NotifyIcon()->toolTip(), QStringLiteral("Zarnel — stopped"));
  // The item column is the position in the menu: "E&xit" is at 2 because the dialog's own entry
  // sits at 1.
  const struct {
    const char* text;
    int command;
    int item;
  } rows[] = {{"Hide/Show", ID_HIDE_SHOW, 0}, {"E&xit", ID_EXIT, 2}};
  QSignalSpy commands(&dialog.TrayIcon(), &CTrayNotifyIcon::command);
  for (size_t i = 0; i < 2; ++i) {
    QAction* item = items[rows[i].item];
    EXPECT_EQ(item->text(), QString::fromUtf8(rows[i].text));
    item->trigger();
    // The spy is not cleared between rows, so the count grows: 1 after the first item, 2 after the
    // second.
    ASSERT_EQ(commands.count(), static_cast<int>(i + 1));
    EXPECT_EQ(commands.at(i).at(0).toInt(), rows[i].command);
  }
  // Made after "E&xit" was triggered in the loop, yet it still catches the signal: the program is
  // closed later from the event loop, not inside trigger().
  QSignalSpy quit(&dialog, &CMainDlg::quitRequested);
  EXPECT_TRUE(WaitFor([&] { return quit.count() == 1; }));  // E&xit closes the program
}

TEST_F(UiTrayOffscreen, NotificationsByIdAndMouseMessage) {
  const struct {
    int id;
    int mouse;
    // 1 says that the notification was for this icon, even if nothing came of it, as with a single
    // left click; 0 says that the id is another's. A right click on the own id gives 1 and the
    // menu, on the next id 0 and no menu.
    int result;
    int command;  // 0: none
    bool menuShown;
  } rows[] = {
      {IDR_TRAY_MENU, TRAY_LBUTTONDBLCLK, 1, ID_HIDE_SHOW, false},
      {IDR_TRAY_MENU, TRAY_LBUTTONUP, 1, 0, false},
      {IDR_TRAY_MENU, TRAY_MBUTTONUP, 1, 0, false},
      {IDR_TRAY_MENU, TRAY_RBUTTONUP, 1, 0, true},
      {IDR_TRAY_MENU + 1, TRAY_LBUTTONDBLCLK, 0, 0, false},
      {IDR_TRAY_MENU + 1, TRAY_RBUTTONUP, 0, 0, false},
      {0, TRAY_LBUTTONDBLCLK, 0, 0, false},
  };
  CMainDlg& dialog = Create();
  dialog.show();
  CTrayNotifyIcon& tray = const_cast<CTrayNotifyIcon&>(dialog.TrayIcon());
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::Message() << row.id << " " << row.mouse);
    // A new spy for each row, so its count starts at zero.
    QSignalSpy commands(&tray, &CTrayNotifyIcon::command);
    EXPECT_EQ(tray.HandleNotify(row.id, row.mouse), row.result);
    EXPECT_EQ(commands.count(), row.command != 0 ? 1 : 0);
    if (row.command != 0) {
      EXPECT_EQ(commands.at(0).at(0).toInt(), row.command);
    }
    EXPECT_EQ(tray.Menu()->isVisible(), row.menuShown);
    // The right-click row leaves the menu open, which would spoil the visibility check of the next
    // row.
    tray.Menu()->hide();
  }
}

// The icon's activations come to the dialog as notifications and go back
// to the icon, which answers a double click with the default command.
TEST_F(UiTrayOffscreen, ActivationsReachTheDialogAsNotifications) {
  const struct {
    QSystemTrayIcon::ActivationReason reason;
    int mouse;
    bool toggles;
  } rows[] = {
      {QSystemTrayIcon::DoubleClick, TRAY_LBUTTONDBLCLK, true},
      {QSystemTrayIcon::Trigger, TRAY_LBUTTONUP, false},
      {QSystemTrayIcon::MiddleClick, TRAY_MBUTTONUP, false},
      {QSystemTrayIcon::Context, TRAY_RBUTTONUP, false},
  };
  CMainDlg& dialog = Create();
  dialog.show();
  auto* icon = const_cast<QSystemTrayIcon*>(dialog.TrayIcon().NotifyIcon());
  for (const auto& row : rows) {
    SCOPED_TRACE(row.mouse);
    QSignalSpy notifications(&dialog.TrayIcon(), &CTrayNotifyIcon::notify);
    // Compared with the state before the row, not with a fixed one: the double click in the first
    // row hides the dialog, and the other rows must leave it hidden.
    const bool hidden = dialog.IsHidden();
    emit icon->activated(row.reason);
    // Emitting runs the connected slots at once, so the notification and its effect on the dialog
    // are checked without waiting.
    ASSERT_EQ(notifications.count(), 1);
    EXPECT_EQ(notifications.at(0).at(0).toInt(), IDR_TRAY_MENU);
    EXPECT_EQ(notifications.at(0).at(1).toInt(), row.mouse);
    EXPECT_EQ(dialog.IsHidden(), row.toggles ? !hidden : hidden);
    dialog.TrayIcon().Menu()->hide();
  }
}

TEST_F(UiTrayOffscreen, CreationFailsWithoutMenuOrOwner) {
  QWidget owner;
  // The first row has no menu for id 7, which menu id 0 falls back to. In the second a menu id of
  // 7 takes precedence over a valid icon id. In the third the menu is found and kept, though
  // creation fails for want of an owner.
  const struct {
    QWidget* owner;
    int id;
    int menuId;
    bool menu;
  } rows[] = {{&owner, 7, 0, false}, {&owner, IDR_TRAY_MENU, 7, false}, {nullptr, IDR_TRAY_MENU, 0, true}};
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::Message() << row.id << " " << row.menuId);
    CTrayNotifyIcon tray;
    EXPECT_FALSE(tray.Create(row.owner, row.id, QStringLiteral("Zarnel"), SomeIcon(), row.menuId));
    EXPECT_EQ(tray.NotifyIcon(), nullptr);
    EXPECT_EQ(tray.Menu() != nullptr, row.menu);
    // Even the matching id is answered with 0 as long as there is no icon.
    EXPECT_EQ(tray.HandleNotify(row.id, TRAY_LBUTTONDBLCLK), 0);
  }
  // Menu id 0 stands for the icon's own id.
  CTrayNotifyIcon tray;
  tray.Create(&owner, IDR_TRAY_MENU, QStringLiteral("Zarnel"), SomeIcon(), 0);
  ASSERT_NE(tray.Menu(), nullptr);
  // Just the menu's own two items: the third one seen in the other tests is added by the dialog,
  // which is not involved here.
  EXPECT_EQ(tray.Menu()->actions().size(), 2);
}

// QWidget::destroy() is protected. Making it public lets a test end the native window while the
// widget object lives on.
struct OwnerWindow : QWidget {
  using QWidget::destroy;
};

// The icon goes with its owner's window, however that ends.
TEST_F(UiTrayOffscreen, IconGoesWithTheOwnersWindow) {
  for (bool nativeOnly : {true, false}) {
    SCOPED_TRACE(nativeOnly ? "native window destroyed" : "window object deleted");
    // Declared before the owner is made and still used after the owner is gone, so the icon has to
    // cope with outliving it.
    CTrayNotifyIcon tray;
    auto* owner = new OwnerWindow;
    auto* child = new QWidget(owner);
    owner->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(owner));
    // The icon is given a child widget, which has no window of its own, so it has to follow the
    // top-level window around that child.
    tray.Create(child, IDR_TRAY_MENU, QStringLiteral("Zarnel"), SomeIcon());
    ASSERT_TRUE(tray.NotifyIcon()->isVisible());
    if (nativeOnly) {
      owner->destroy();
    } else {
      delete owner;
      // Makes the delete at the end of the pass a no-op here; in the other pass that delete frees
      // the owner whose native window was destroyed.
      owner = nullptr;
    }
    EXPECT_FALSE(tray.NotifyIcon()->isVisible());
    EXPECT_FALSE(tray.IsAdded());
    delete owner;
  }
}

}  // namespace
