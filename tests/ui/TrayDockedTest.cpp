// The tray icon in a real notification area (trayer on a private Xvfb),
// driven with real pointer clicks through the X server.
#include <QAction>
#include <QDir>
#include <QMenu>
#include <QScreen>
#include <QSignalSpy>
#include <QSystemTrayIcon>

#include "LoopbackPeers.h"
#include "XSession.h"
#include "WindowFixture.h"

namespace {

// Drives the main dialog's tray icon inside a running tray host, with pointer clicks sent through
// the X server and the outcome read from the icon, the dialog and the screen. Docking happens some
// time after the window opens, so a test that clicks the icon or reads its pixels first waits
// until Docked() holds. Icon() and Docked() go through m_dialog and need a dialog made by Shown().
// The tests share one tray host, which some of them stop, so SetUp brings it back.
class UiTrayDocked : public WindowTest {
 protected:
  void SetUp() override {
    // A test that stopped the tray host leaves it to the next one running.
    if (!TheXSession().TrayHostRunning()) {
      // A fatal failure here keeps the test body from running, so no test waits for an icon that
      // has nowhere to dock.
      ASSERT_TRUE(TheXSession().StartTrayHost());
    }
  }

  CMainDlg& Shown() {
    CMainDlg& dialog = Create();
    dialog.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    return dialog;
  }
  const QSystemTrayIcon* Icon() const { return m_dialog->TrayIcon().NotifyIcon(); }
  // Three views must agree: the icon counts itself as added, it has been given a place on the
  // screen, and the host really holds it. Without a width the centre would be no place to click.
  bool Docked() const {
    return m_dialog->TrayIcon().IsAdded() && Icon()->geometry().width() > 0 &&
           DockedInTrayHost(QCoreApplication::applicationName());
  }
  QPoint IconCentre() const { return Icon()->geometry().center(); }

  // Saved only when asked for: ZARNEL_SCREENSHOT_DIR=/some/folder.
  static void Screenshot(const char* name) {
    const QByteArray dir = qgetenv("ZARNEL_SCREENSHOT_DIR");
    if (dir.isEmpty()) return;
    // Window 0 stands for the whole screen, so the tray and open menus are in the picture too. The
    // result of save() is ignored: a picture that cannot be written fails no test.
    QGuiApplication::primaryScreen()->grabWindow(0).save(QDir(QString::fromLocal8Bit(dir)).filePath(
        QString::fromUtf8(name)));
  }
};

TEST_F(UiTrayDocked, IconDocksWithTipAndMenu) {
  CMainDlg& dialog = Shown();
  ASSERT_TRUE(QSystemTrayIcon::isSystemTrayAvailable());
  EXPECT_TRUE(WaitFor([&] { return Docked(); }));
  EXPECT_TRUE(Icon()->isVisible());
  EXPECT_EQ(Icon()->toolTip(), QStringLiteral("Zarnel — stopped"));
  EXPECT_FALSE(Icon()->icon().isNull());


  // A docked icon lets minimising hide the window.
  EXPECT_TRUE(dialog.OnSysCommand(SC_MINIMIZE));
  EXPECT_TRUE(dialog.IsHidden());
  EXPECT_FALSE(dialog.isVisible());
}

// What the tray host shows: greyed while stopped, in colour while running,
// drawn for the tray's own size (it once got only the 16 px picture).
TEST_F(UiTrayDocked, IconShowsWhetherTheRelayRuns) {
  Shown();
  ASSERT_TRUE(WaitFor([&] { return Docked(); }));
  enum LOOK { NOTHING, GREY, COLOUR };
  auto shown = [&] {
    // Read afresh on each call, because the icon's place in the tray may change between polls.
    const QRect place = Icon()->geometry();
    const QImage image = QGuiApplication::primaryScreen()
                             ->grabWindow(0, place.x(), place.y(), place.width(), place.height())
                             .toImage();
    // A pixel with red and blue less than 8 apart counts as grey, any other as coloured: (120,
    // 120, 120) is grey, (40, 90, 200) is 160 apart and coloured.
    int grey = 0, colour = 0;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) {
        const QColor c = image.pixelColor(x, y);
        // The white arrows and the tray's own background are no evidence.
        if (c.lightness() > 230 || c.lightness() < 25) continue;
        (std::abs(c.red() - c.blue()) < 8 ? grey : colour) += 1;
      }
    // Colour is asked first, since a coloured icon can hold grey pixels as well: 41 coloured and
    // 200 grey pixels give COLOUR. Up to 40 of either kind are taken as strays, and NOTHING keeps
    // the callers polling.
    return colour > 40 ? COLOUR : grey > 40 ? GREY : NOTHING;
  };
  EXPECT_TRUE(WaitFor([&] { return shown() == GREY; }));
  const int side = std::min(Icon()->geometry().width(), Icon()->geometry().height());
  EXPECT_GE(side, 22);
  // actualSize() may return less than was asked but never more, so an icon with only a 16 px
  // picture would answer 16 for a side of 22 and fail.
  EXPECT_EQ(Icon()->icon().actualSize(QSize(side, side)), QSize(side, side).boundedTo(QSize(256, 256)));

  SetText(IDC_PORT_IN, std::to_string(FreeLoopbackPort()).c_str());
  Click(IDC_START);
  EXPECT_TRUE(WaitFor([&] { return shown() == COLOUR; }));
  Screenshot("tray-running.png");
  Click(IDC_STOP);
  EXPECT_TRUE(WaitFor([&] { return shown() == GREY; }));
}

TEST_F(UiTrayDocked, RightClickShowsMenuWhoseExitEndsTheProgram) {
  CMainDlg& dialog = Shown();
  ASSERT_TRUE(WaitFor([&] { return Docked(); }));
  QMenu* menu = dialog.TrayIcon().Menu();
  // A tray host under load may still be mapping the icon it just docked.
  for (int attempt = 0; attempt < 3 && !menu->isVisible(); ++attempt) {
    // Button 3 is the right one, clicked once. The loop ends as soon as the menu is up, so no
    // further click lands on an open menu.
    ASSERT_TRUE(ClickAt(IconCentre(), 3, 1));
    WaitFor([&] { return menu->isVisible(); }, 2000);
  }
  ASSERT_TRUE(menu->isVisible());
  QTest::qWait(200);
  Screenshot("tray-menu.png");
  const QList<QAction*> items = menu->actions();
  ASSERT_EQ(items.size(), 3);
  EXPECT_EQ(items[0]->text(), QStringLiteral("Hide/Show"));
  EXPECT_EQ(items[0]->data().toInt(), ID_HIDE_SHOW);
  EXPECT_EQ(menu->defaultAction(), items[0]);
  EXPECT_EQ(items[1]->text(), QStringLiteral("Live View"));
  EXPECT_EQ(items[2]->text(), QStringLiteral("E&xit"));
  EXPECT_EQ(items[2]->data().toInt(), ID_EXIT);

  // A spy records only what is emitted after it is made, so both must exist before the click.
  QSignalSpy commands(&dialog.TrayIcon(), &CTrayNotifyIcon::command);
  QSignalSpy quit(&dialog, &CMainDlg::quitRequested);
  const QRect exitItem = menu->actionGeometry(items[2]);
  // actionGeometry() is relative to the menu, while the pointer needs screen coordinates.
  ASSERT_TRUE(ClickAt(menu->mapToGlobal(exitItem.center()), 1, 1));
  ASSERT_TRUE(WaitFor([&] { return quit.count() == 1; }));
  ASSERT_EQ(commands.count(), 1);
  EXPECT_EQ(commands.at(0).at(0).toInt(), ID_EXIT);
  // Closing the program takes the icon away.
  EXPECT_TRUE(WaitFor([&] { return !DockedInTrayHost(QCoreApplication::applicationName()); }));
  // The dialog object still exists here, so it was the closing and not the destructor that removed
  // the icon.
  EXPECT_FALSE(dialog.TrayIcon().IsAdded());
}

TEST_F(UiTrayDocked, DoubleClickTogglesWindowSingleClickDoesNot) {
  CMainDlg& dialog = Shown();
  ASSERT_TRUE(WaitFor([&] { return Docked(); }));
  QSignalSpy commands(&dialog.TrayIcon(), &CTrayNotifyIcon::command);

  ASSERT_TRUE(ClickAt(IconCentre(), 1, 1));
  QTest::qWait(600);  // past the double-click interval
  EXPECT_EQ(commands.count(), 0);
  EXPECT_TRUE(dialog.isVisible());

  ASSERT_TRUE(ClickAt(IconCentre(), 1, 2));
  EXPECT_TRUE(WaitFor([&] { return !dialog.isVisible(); }));
  EXPECT_TRUE(dialog.IsHidden());
  // Without this pause the next two clicks could be joined to the previous pair instead of
  // counting as a new double click.
  QTest::qWait(600);
  ASSERT_TRUE(ClickAt(IconCentre(), 1, 2));
  EXPECT_TRUE(WaitFor([&] { return dialog.isVisible(); }));
  EXPECT_FALSE(dialog.IsHidden());
  // One command for each double click: neither the single click before them nor the first click of
  // a pair adds one.
  ASSERT_EQ(commands.count(), 2);
  for (const QList<QVariant>& command : commands) EXPECT_EQ(command.at(0).toInt(), ID_HIDE_SHOW);

  // The icon's own double-click signal takes the same road.
  emit const_cast<QSystemTrayIcon*>(Icon())->activated(QSystemTrayIcon::DoubleClick);
  // The signal is emitted directly, so its slots have run by now and no wait is needed.
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_TRUE(dialog.IsHidden());
}

TEST_F(UiTrayDocked, RestartedTrayHostGetsTheIconBack) {
  CMainDlg& dialog = Shown();
  ASSERT_TRUE(WaitFor([&] { return Docked(); }));
  TheXSession().StopTrayHost();
  EXPECT_TRUE(WaitFor([] { return !QSystemTrayIcon::isSystemTrayAvailable(); }));
  EXPECT_FALSE(dialog.TrayIcon().IsAdded());
  // With no icon to come back through, minimising iconises.
  EXPECT_FALSE(dialog.OnSysCommand(SC_MINIMIZE));
  EXPECT_TRUE(dialog.isVisible());

  ASSERT_TRUE(TheXSession().StartTrayHost());
  // The dialog was not recreated: the same icon has to dock again by itself, with its tip and menu
  // kept.
  EXPECT_TRUE(WaitFor([&] { return Docked(); }));
  EXPECT_EQ(Icon()->toolTip(), QStringLiteral("Zarnel — stopped"));
  EXPECT_EQ(dialog.TrayIcon().Menu()->actions().size(), 3);
  EXPECT_TRUE(dialog.OnSysCommand(SC_MINIMIZE));
  EXPECT_FALSE(dialog.isVisible());
}

TEST_F(UiTrayDocked, TrayHostAppearingAfterStartDocksTheIcon) {
  // Before anything asks for the tray.
  TheXSession().StopTrayHost();
  ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable());
  // Created while there is no host, so the later docking can only come from noticing that one has
  // appeared.
  CMainDlg& dialog = Shown();
  EXPECT_FALSE(dialog.TrayIcon().IsAdded());
  EXPECT_FALSE(dialog.OnSysCommand(SC_MINIMIZE));

  ASSERT_TRUE(TheXSession().StartTrayHost());
  EXPECT_TRUE(WaitFor([&] { return Docked(); }));
  EXPECT_TRUE(dialog.OnSysCommand(SC_MINIMIZE));
}

TEST_F(UiTrayDocked, ClosingOrDestroyingTheDialogRemovesTheIcon) {
  const QString name = QCoreApplication::applicationName();
  for (bool destroy : {false, true}) {
    SCOPED_TRACE(destroy ? "destroyed" : "closed");
    CMainDlg& dialog = Shown();
    ASSERT_TRUE(WaitFor([&] { return Docked(); }));
    if (destroy)
      m_dialog.reset();
    else
      dialog.close();
    // Asked by name, because in the second pass the dialog reference no longer refers to a live
    // object.
    EXPECT_TRUE(WaitFor([&] { return !DockedInTrayHost(name); }));
    // After close() the dialog object still exists and must go before the next pass creates
    // another; when already destroyed, this does nothing.
    m_dialog.reset();
  }
}

}  // namespace

namespace {

TEST_F(UiTrayDocked, AboutBoxOpensCentredOverTheMainDialog) {
  CMainDlg& dialog = Shown();
  dialog.move(100, 120);
  QTest::qWait(100);
  QRect about;
  QString caption;
  // OnAppAbout() does not return until the box is closed, so the box is examined from a timer
  // queued beforehand, which fires in the box's own event loop. The Escape key then lets the call
  // return.
  QTimer::singleShot(0, &dialog, [&] {
    QWidget* box = QApplication::activeModalWidget();
    ASSERT_NE(box, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(box));
    QTest::qWait(300);
    caption = box->windowTitle();
    // Copied out for the checks that follow, which run after the box has closed.
    about = box->frameGeometry();
    Screenshot("about-box.png");
    QTest::keyClick(box, Qt::Key_Escape);
  });
  dialog.OnAppAbout();
  EXPECT_EQ(caption, QStringLiteral("About"));
  const QPoint offset = about.center() - dialog.frameGeometry().center();
  // The sum of both distances may be 2 at most, which leaves room for halving odd sizes: (1, 1)
  // passes, (2, 1) does not.
  EXPECT_LE(offset.manhattanLength(), 2) << offset.x() << "," << offset.y();
}

}  // namespace
