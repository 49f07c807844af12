/*
 * Drives the main window and its relay engine through real clicks, settings and loopback
 * connections, and checks what the user sees against what the engine counts. A typical run creates
 * the window, fills in the ports, clicks Start, waits until the window shows pool threads, sends
 * traffic, then clicks Stop and waits for Idle. The window changes on timer ticks, so most results
 * are polled with WaitFor, while effects due at once are checked straight after the click. Reports
 * from engine threads block their caller until the box is answered or the window closes, so the
 * tests raise them from separate threads. Two table tests check the report texts without a window.
 */
#include <QApplication>
#include <QMessageBox>
#include <QCheckBox>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTimer>

#include <atomic>
#include <cstdio>
#include <chrono>
#include <thread>

#include "LoopbackClient.h"
#include "LoopbackPeers.h"
#include "PairText.h"
#include "ReportBoxes.h"
#include "ReportPresenter.h"
#include "StatusLine.h"
#include "WindowFixture.h"
#include "WindowState.h"
#include "RelayServerProbe.h"

namespace {

// A box with a parent is still a window of its own, so the top-level list holds it too. The
// visibility check leaves out boxes that are closed but not yet deleted.
QList<QMessageBox*> OpenBoxes(const QString& caption) {
  QList<QMessageBox*> boxes;
  for (QWidget* widget : QApplication::topLevelWidgets())
    if (auto* box = qobject_cast<QMessageBox*>(widget))
      if (box->isVisible() && box->windowTitle() == caption) boxes << box;
  return boxes;
}

// Adds to the window fixture what the run tests share: the look of a running window, the wait for
// Idle, and a Start click that answers its own modal box.
class UiMainDlgRun : public WindowTest {
 protected:
  // Checks without waiting, so call it right after the click: Start has to lock the controls
  // before it returns. The proxy controls are locked during a run whether or not the proxy is in
  // use.
  void ExpectRunning() const {
    EXPECT_FALSE(Enabled(IDC_START));
    EXPECT_TRUE(Enabled(IDC_STOP));
    for (int id : SETTINGS_IDS) EXPECT_FALSE(Enabled(id)) << id;
    for (int id : PROXY_IDS) EXPECT_FALSE(Enabled(id)) << id;
    EXPECT_FALSE(MoreSettingsButton()->isEnabled());
  }
  // Found by object name rather than by a control id, so it needs the page to be built already.
  QWidget* MoreSettingsButton() const {
    return m_dialog->Page()->findChild<QWidget*>(QStringLiteral("moreSettingsButton"));
  }
  // Stop only asks the engine to end; the window unlocks its controls on a later tick, hence the
  // polling.
  bool WaitForIdle() const { return WaitFor([&] { return IsIdle(); }, 4000); }

  // What a click on Start showed in its modal box, which is then closed.
  struct START_BOX {
    QString caption, text;
    // No QMessageBox icon has the value -1, so a Start that opened no box cannot pass for one that
    // did.
    int icon = -1;
  };
  // The click does not return while the modal box is open, so the answer has to come from a timer
  // that runs inside the box's own event loop. If no box opens, the click simply returns and the
  // result keeps its empty texts and icon -1.
  START_BOX ClickStartAndCloseItsBox() const {
    START_BOX shown;
    // Looks for the box until it is open, whenever its event loop runs:
    // a busy machine may start it later than any fixed delay.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (box == nullptr) return;
      // Stopped before the box is accepted, so the timer cannot fire again and overwrite what was
      // read.
      poll.stop();
      // Copied while the box is open, because it may be gone once accept ends its loop.
      shown = {box->windowTitle(), box->text(), box->icon()};
      box->accept();
    });
    // Has to run before the click, which blocks as soon as the box opens.
    poll.start(10);
    Click(IDC_START);
    return shown;
  }
  // The filter is a multi-line edit and takes its text whole, line breaks included; the other
  // fields go through SetText.
  void SetField(int id, const char* text) const {
    if (auto* edit = As<QPlainTextEdit>(id)) {
      edit->setPlainText(QString::fromUtf8(text));
    } else {
      SetText(id, text);
    }
  }
};

// Follows one request from the client through the relay to the HTTP server and back, then compares
// the window's byte totals with the engine's, and runs the same window a second time.
TEST_F(UiMainDlgRun, StartRelaysAndStopReturnsToIdle) {
  OneShotHttpServer server;
  const uint16_t port = FreeLoopbackPort();
  CMainDlg& dialog = Create();
  dialog.show();
  SetText(IDC_PORT_IN, std::to_string(port).c_str());
  SetText(IDC_PORT_OUT, std::to_string(server.Port()).c_str());
  Click(IDC_START);
  ExpectRunning();
  EXPECT_TRUE(IniHas("PortIn=" + std::to_string(port)));
  // Pool threads on display mean the engine is up; a client sent earlier could find nobody
  // listening.
  ASSERT_TRUE(WaitFor([&] { return Text(IDC_THREADS_IN_POOL).toInt() > 0; }));

  std::string reply;
  std::thread client([&] { reply = Exchange(port, "GET / HTTP/1.0\r\nHost: x\r\n\r\n"); });
  // The join blocks the window's thread, so the reply has to come through without any help from
  // its event loop.
  client.join();
  EXPECT_NE(reply.find("hello"), std::string::npos) << reply;
  // Each of the four totals as the engine has it, once a tick has shown it.
  auto shows = [&](int id, uint64_t total) {
    // A total of 0 is refused, or labels that never moved would match an engine that counted
    // nothing. The label has the short form and the tooltip the exact digits.
    return total > 0 && Text(id) == QString::fromStdString(FormatBytes(total)) &&
           As<QLabel>(id)->toolTip().startsWith(QString::fromStdString(GroupedDigits(total) + " bytes"));
  };
  EXPECT_TRUE(WaitFor(
      [&] {
        // Read afresh on each poll: the labels trail the engine by up to a tick and agree once the
        // traffic has ended.
        const RELAY_COUNTERS counters = dialog.Relay().Counters();
        return shows(IDC_INBOUND_READ, counters.inboundBytesRead) &&
               shows(IDC_INBOUND_SENT, counters.inboundBytesSent) &&
               shows(IDC_OUTBOUND_READ, counters.outboundBytesRead) &&
               shows(IDC_OUTBOUND_SENT, counters.outboundBytesSent);
      },
      8000));

  Click(IDC_STOP);
  EXPECT_FALSE(Enabled(IDC_STOP));
  EXPECT_FALSE(Enabled(IDC_START));  // Stopping until the next tick sees the end
  ASSERT_TRUE(WaitForIdle());
  for (int id : SETTINGS_IDS) EXPECT_TRUE(Enabled(id)) << id;
  // Idle again, yet still locked, because the proxy box was not checked in this run.
  for (int id : PROXY_IDS) EXPECT_FALSE(Enabled(id)) << id;
  EXPECT_TRUE(MoreSettingsButton()->isEnabled());

  // A second run, with the proxy box checked: the proxy controls come back with Idle.
  Click(IDC_USE_PROXY);
  // Index 3 is SOCKS5, as the status line test below shows.
  As<QComboBox>(IDC_PROXY_TYPE)->setCurrentIndex(3);
  SetText(IDC_PROXY_HOST, "127.0.0.1");
  SetText(IDC_PROXY_PORT, "1080");
  // No client connects during this run, so nothing has to listen on port 1080.
  Click(IDC_START);
  ExpectRunning();
  Click(IDC_STOP);
  ASSERT_TRUE(WaitForIdle());
  for (int id : PROXY_IDS) EXPECT_TRUE(Enabled(id)) << id;
}

// The bind list's IPv6 localhost item listens on ::1: a client from there is
// relayed.
TEST_F(UiMainDlgRun, TheIPv6LocalhostItemListensOnItsAddress) {
  // A machine without ::1 could not bind the address at all, so the test is skipped there rather
  // than failed.
  if (!test::HasIPv6Loopback()) GTEST_SKIP() << "no IPv6 loopback here";
  OneShotHttpServer server;
  const uint16_t port = FreeLoopbackPort();
  CMainDlg& dialog = Create();
  dialog.show();
  auto* list = As<QComboBox>(IDC_BIND_ADDRESS);
  // Looked up by its text, so the test does not depend on the item's place in the list.
  const int item = list->findText(QString::fromUtf8(BIND_ITEM_LOCALHOST6));
  ASSERT_GE(item, 0);
  list->setCurrentIndex(item);
  SetText(IDC_PORT_IN, std::to_string(port).c_str());
  SetText(IDC_PORT_OUT, std::to_string(server.Port()).c_str());
  Click(IDC_START);
  ExpectRunning();
  // The file keeps the item's index, not its address: if the item is at 2, the line reads
  // BindAddress=2.
  EXPECT_TRUE(IniHas("BindAddress=" + std::to_string(item)));
  ASSERT_TRUE(WaitFor([&] { return Text(IDC_THREADS_IN_POOL).toInt() > 0; }));
  std::string reply;
  // The client comes in over IPv6 while the server listens on IPv4 only, so the reply also shows
  // the relay joining the two families.
  std::thread client([&] { reply = Exchange(port, "GET / HTTP/1.0\r\nHost: x\r\n\r\n", true); });
  client.join();
  EXPECT_NE(reply.find("hello"), std::string::npos) << reply;
  Click(IDC_STOP);
  ASSERT_TRUE(WaitForIdle());
}

// The box of more settings hands MaxClients to the engine at Start.
TEST_F(UiMainDlgRun, MaxClientsFromTheBoxReachesTheEngine) {
  CMainDlg& dialog = Create();
  dialog.show();
  SetText(IDC_PORT_IN, std::to_string(FreeLoopbackPort()).c_str());
  QTest::mouseClick(MoreSettingsButton(), Qt::LeftButton);
  auto* box = dialog.findChild<QDialog*>(QStringLiteral("moreSettings"));
  // The click returns with the box open, so the test can fill it in directly instead of through a
  // timer.
  ASSERT_TRUE(WaitFor([&] { return box->isVisible(); }));
  box->findChild<QLineEdit*>(QStringLiteral("maxClients"))->setText(QStringLiteral("120"));
  box->accept();
  Click(IDC_START);
  ExpectRunning();
  // Read from the engine's own route, then from the file: the value has to arrive in both.
  EXPECT_EQ(dialog.Relay().Route().maxClients, 120);
  EXPECT_TRUE(IniHas("MaxClients=120"));
  Click(IDC_STOP);
  ASSERT_TRUE(WaitForIdle());
}

// The engine's boxes opened at the screen's centre with no owner and
// said nothing of which port or what to do: now they belong to the
// window, and under the report's own text a line names the port.
TEST_F(UiMainDlgRun, BindFailureShowsOneListenBoxOverTheWindowWithItsHint) {
  // Holds the port for the whole test, so the engine's bind is bound to fail with error 98.
  BusyPort busy;
  CMainDlg& dialog = Create();
  dialog.show();
  SetText(IDC_PORT_IN, std::to_string(busy.Port()).c_str());
  Click(IDC_START);
  ASSERT_TRUE(WaitFor([] { return !OpenBoxes(QStringLiteral("Listen")).isEmpty(); }));
  // Leaves time for a second box to turn up; without the pause, a count of one would only prove
  // that the first had arrived.
  QTest::qWait(200);
  QList<QMessageBox*> boxes = OpenBoxes(QStringLiteral("Listen"));
  ASSERT_EQ(boxes.size(), 1);
  EXPECT_EQ(OpenReportBoxCount(), 1);
  EXPECT_EQ(boxes[0]->icon(), QMessageBox::Critical);
  // The report's own text stays as the engine wrote it, and the advice goes into the informative
  // text below it.
  EXPECT_EQ(boxes[0]->text(), QStringLiteral("bind() failed: 98 Address already in use"));
  EXPECT_EQ(boxes[0]->informativeText(),
            QStringLiteral("Port %1 on 127.0.0.1 is taken by another program: choose another Port In, or "
                           "stop the other program.")
                .arg(busy.Port()));
  EXPECT_EQ(boxes[0]->parentWidget(), &dialog);
  // The window is visible here, so its box need not float above other programs; the next test has
  // the opposite case.
  EXPECT_FALSE(boxes[0]->windowFlags() & Qt::WindowStaysOnTopHint);
  // The listener waits for the box to be acknowledged.
  EXPECT_EQ(dialog.Relay().Counters().running, 1);
  // Releases the listener, which can then finish, so the run ends without a click on Stop.
  boxes[0]->button(QMessageBox::Ok)->click();
  EXPECT_TRUE(WaitForIdle());
  EXPECT_EQ(OpenReportBoxCount(), 0);
}

// Hidden in the tray, the window still owns its boxes, and they open on top.
TEST_F(UiMainDlgRun, ABoxOfAHiddenWindowIsShownOnTop) {
  // The engine itself runs without trouble here; the report is made up, so that it arrives while
  // the window is hidden.
  CMainDlg& dialog = Create();
  dialog.show();
  const uint16_t port = test::FreePort();
  SetText(IDC_PORT_IN, std::to_string(port).c_str());
  Click(IDC_START);
  dialog.OnHideShow();
  ASSERT_FALSE(dialog.isVisible());
  // PresentReport waits for the answer, so it needs a thread of its own while this one runs the
  // event loop that shows the box.
  std::thread reporter([] { PresentReport("Listen", "listen() failed: 98 Address already in use"); });
  EXPECT_TRUE(WaitFor([] { return OpenBoxes(QStringLiteral("Listen")).size() == 1; }));
  // value(0) gives null for an empty list, where an index would be out of range.
  QMessageBox* box = OpenBoxes(QStringLiteral("Listen")).value(0);
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->parentWidget(), &dialog);
  EXPECT_TRUE(box->windowFlags() & Qt::WindowStaysOnTopHint);
  // The report names no port, so the hint has to take the address and port from the settings of
  // the last Start.
  EXPECT_EQ(box->informativeText(),
            QStringLiteral("Port %1 on 127.0.0.1 is taken by another program: choose another Port In, or "
                           "stop the other program.")
                .arg(port));
  // The answer has to come before the join, or both threads would wait for each other.
  box->button(QMessageBox::Ok)->click();
  reporter.join();
  Click(IDC_STOP);
  EXPECT_TRUE(WaitForIdle());
}

// One row of the table of hints each, and reports it has none for.
TEST(UiReportHints, EachRowNamesItsPlace) {
  // The rows replace the bind address and Port In; Address Out stays IPv6 throughout, which the
  // SOCKS4 row needs for its text.
  REPORT_PLACE place;
  place.bindAddress = QStringLiteral("127.0.0.1");
  place.portIn = 9999;
  place.addressOut = QStringLiteral("2001:db8::1");
  place.portOut = 80;
  // A hint depends on the failed call and the error number together: bind() with 13 has one, while
  // bind() with 22 and listen() with 13 have none. Errors 24 and 23 differ too, the first being
  // the limit of the process and the second that of the system.
  const struct {
    const char* report;
    const char* bind;  // null: 127.0.0.1
    uint16_t port;
    const char* hint;
  } cases[] = {
      {"bind() failed: 98 Address already in use", nullptr, 9999,
       "Port 9999 on 127.0.0.1 is taken by another program: choose another Port In, or stop the other program."},
      {"listen() failed: 98 Address already in use", "0.0.0.0", 8080,
       "Port 8080 on 0.0.0.0 is taken by another program: choose another Port In, or stop the other program."},
      // A value is not read for placeholders: the scope stays as it is.
      {"bind() failed: 98 Address already in use", "fe80::1%2", 9999,
       "Port 9999 on fe80::1%2 is taken by another program: choose another Port In, or stop the other program."},
      {"bind() failed: 13 Permission denied", nullptr, 80,
       "Port 80 is below 1024, which only a privileged program may listen on: choose a Port In of 1024 or more."},
      {"bind() failed: 99 Cannot assign requested address", "192.0.2.7", 9999,
       "192.0.2.7 is not an address of this machine: choose another Bind Address."},
      {"Failed to create listen socket: 97 Address family not supported by protocol", "::1", 9999,
       "IPv6 is off on this machine, so ::1 cannot be listened on: choose an IPv4 Bind Address."},
      {"SOCKS4 cannot carry an IPv6 Address Out: 97 Address family not supported by protocol", nullptr, 9999,
       "Address Out 2001:db8::1 is an IPv6 address, which SOCKS4 cannot name: choose SOCKS5, or an IPv4 Address "
       "Out."},
      {"Failed to create accept socket: 24 Too many open files", nullptr, 9999,
       "Zarnel may open no more files: raise its limit of open files (ulimit -n) or lower Max clients at a time."},
      {"CreateIoCompletionPort() failed: 23 Too many open files in system", nullptr, 9999,
       "The system may open no more files: close other programs, or raise its limit (fs.file-max)."},
      {"__xmalloc() failed: 12 Cannot allocate memory", nullptr, 9999,
       "The machine is short of memory: lower Max clients at a time or the Buffer Size."},
      {"Failed to create accept socket: 105 No buffer space available", nullptr, 9999,
       "The machine is short of memory: lower Max clients at a time or the Buffer Size."},
      // No row: no line.
      {"bind() failed: 22 Invalid argument", nullptr, 9999, ""},
      {"listen() failed: 13 Permission denied", nullptr, 80, ""},
      {"__xmalloc() failed: Unspecified error", nullptr, 9999, ""},
      {"GetQueuedCompletionStatus() failed: lpOverlapped is null", nullptr, 9999, ""},
      // Before any Start: nothing to name, no line.
      {"bind() failed: 98 Address already in use", "", 9999, ""},
      {"bind() failed: 98 Address already in use", nullptr, 0, ""},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.report);
    // Null stands for the usual address, whereas an empty string is passed on as it is and means
    // that no Start has set an address.
    place.bindAddress = QString::fromUtf8(row.bind != nullptr ? row.bind : "127.0.0.1");
    place.portIn = row.port;
    EXPECT_EQ(ReportHint(QString::fromUtf8(row.report), place), QString::fromUtf8(row.hint));
  }
}

// The message ends at the last colon whose tail is an error. "a: b: 24 Too many open files" gives
// "a: b" and 24; "Unspecified error" counts as code 0; a tail such as "lpOverlapped is null" is no
// error, so that report does not split.
TEST(UiReportHints, AReportSplitsAtItsLastNumber) {
  const struct {
    const char* text;
    bool split;
    const char* message;
    int code;
  } cases[] = {
      {"bind() failed: 98 Address already in use", true, "bind() failed", 98},
      {"a: b: 24 Too many open files", true, "a: b", 24},
      {"__xmalloc() failed: Unspecified error", true, "__xmalloc() failed", 0},
      {"bind() failed: 98", true, "bind() failed", 98},
      {"GetQueuedCompletionStatus() failed: lpOverlapped is null", false, "", -1},
      {"no colon at all", false, "", -1},
      {"", false, "", -1},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.text);
    QString message;
    // The start values, an empty message and -1, are also what the rows that do not split expect
    // afterwards.
    int code = -1;
    EXPECT_EQ(SplitReport(QString::fromUtf8(row.text), &message, &code), row.split);
    EXPECT_EQ(message, QString::fromUtf8(row.message));
    EXPECT_EQ(code, row.code);
  }
}

// With Port Out closed every client fails, and the window used to show
// zeros: the status line and the tray's tip count the failures and name
// the last one; they stay after Stop and go with the next Start.
TEST_F(UiMainDlgRun, AClosedPortOutCountsItsFailuresInTheStatusLineAndTheTip) {
  const uint16_t port = test::FreePort();
  const uint16_t closed = test::FreePort();  // held by nobody listening
  CMainDlg& dialog = Create();
  dialog.show();
  SetText(IDC_PORT_IN, std::to_string(port).c_str());
  SetText(IDC_PORT_OUT, std::to_string(closed).c_str());
  Click(IDC_START);
  ASSERT_TRUE(WaitFor([&] { return Text(IDC_THREADS_IN_POOL).toInt() > 0; }));
  // Both lambdas read the widget anew on each call, so they can be polled and also printed when a
  // check fails.
  auto line = [&] { return dialog.StatusLine()->FullText(); };
  auto tip = [&] { return dialog.TrayIcon().NotifyIcon()->toolTip(); };
  EXPECT_FALSE(line().contains(QStringLiteral("failed"))) << line().toStdString();
  // Ends with the separator, so the counts that follow it are left open.
  const QString route = QStringLiteral("Running · 127.0.0.1:%1 → 127.0.0.1:%2 · ").arg(port).arg(closed);
  EXPECT_TRUE(line().startsWith(route)) << line().toStdString();

  // 111 is Linux's number for a refused connection, which is what a port without a listener
  // answers.
  const QString failures = QStringLiteral("2 failed (last: connect failed, 111 Connection refused)");
  // One client after the other; each call returns once the relay drops the connection. The reply
  // does not matter, only the two failures.
  for (int client = 0; client < 2; ++client) Exchange(port, "GET / HTTP/1.0\r\nHost: x\r\n\r\n");
  // The line and the tip are tested in one condition, so they have to agree at the same moment.
  EXPECT_TRUE(WaitFor([&] {
    return line().startsWith(route) && line().endsWith(QStringLiteral(" · ") + failures) &&
           tip().endsWith(QStringLiteral(", ") + failures);
  }, 10000)) << line().toStdString() << " / " << tip().toStdString();

  Click(IDC_STOP);
  ASSERT_TRUE(WaitForIdle());
  // Polled again, since the line may change later than the controls.
  EXPECT_TRUE(WaitFor([&] { return line() == QStringLiteral("Stopped · ") + failures; }, 10000))
      << line().toStdString();
  EXPECT_EQ(tip(), QStringLiteral("Zarnel — stopped, ") + failures);

  Click(IDC_START);
  // Not polled: Start has to clear the old failures at once, before a tick.
  EXPECT_TRUE(line().startsWith(route)) << line().toStdString();
  EXPECT_FALSE(line().contains(QStringLiteral("failed"))) << line().toStdString();
  EXPECT_FALSE(tip().contains(QStringLiteral("failed"))) << tip().toStdString();
  Click(IDC_STOP);
  ASSERT_TRUE(WaitForIdle());
}

// The route through a proxy is named on the status line.
TEST_F(UiMainDlgRun, TheStatusLineNamesTheProxy) {
  CMainDlg& dialog = Create();
  dialog.show();
  const uint16_t port = test::FreePort();
  SetText(IDC_PORT_IN, std::to_string(port).c_str());
  Click(IDC_USE_PROXY);
  // Index 3 must come out as SOCKS5 in the line checked below.
  As<QComboBox>(IDC_PROXY_TYPE)->setCurrentIndex(3);
  SetText(IDC_PROXY_HOST, "127.0.0.1");
  SetText(IDC_PROXY_PORT, "1080");
  Click(IDC_START);
  // Port 80 is the Port Out the window starts with, as the test leaves that field alone. Only the
  // start of the line is compared, so further counts may follow.
  EXPECT_TRUE(dialog.StatusLine()->FullText().startsWith(
      QStringLiteral("Running · 127.0.0.1:%1 → 127.0.0.1:80 via SOCKS5 127.0.0.1:1080 · 0 connections").arg(port)))
      << dialog.StatusLine()->FullText().toStdString();
  Click(IDC_STOP);
  ASSERT_TRUE(WaitForIdle());
}

// Closing the window once dropped every open connection without a word.
// With connections open it asks, window-modal (the counters go on), and
// "Don't ask again" is kept with a quit only.
class UiMainDlgQuit : public UiMainDlgRun {
 protected:
  // A run with one client holding its connection open.
  CMainDlg& RunWithAClient(const std::string& directory = std::string()) {
    // Leaves the engine running with exactly one connection. Callers that use it again must close
    // the earlier client and stop the earlier engine first, because the port and m_client are
    // shared.
    CMainDlg& dialog = Create(directory);
    dialog.show();
    SetText(IDC_PORT_IN, std::to_string(m_port).c_str());
    // The client stays silent, so the limit is set far beyond the length of the test to keep the
    // connection open.
    SetText(IDC_TIMEOUT, "600");
    Click(IDC_START);
    EXPECT_TRUE(WaitFor([&] { return Text(IDC_THREADS_IN_POOL).toInt() > 0; }));
    m_client = test::ConnectLoopback(m_port);
    EXPECT_GE(m_client, 0);
    // connect can succeed before the engine has accepted the client, so wait for the engine's
    // count; the question on closing depends on it.
    EXPECT_TRUE(WaitFor([&] { return dialog.Relay().Counters().activeConnections == 1; }));
    return dialog;
  }
  // The client goes first, so that the base class does not take down a window with this connection
  // still open.
  void TearDown() override {
    test::CloseFd(m_client);
    UiMainDlgRun::TearDown();
  }
  // Where the window keeps its "Don't ask again" answer, apart from the settings file.
  std::string StateFile() const { return m_dir.File("zarnel-window.ini"); }

  // Chosen once per test, so each row listens on the same port and has to free it for the next.
  const uint16_t m_port = test::FreePort();
  int m_client = -1;
};

// Goes through quit and cancel, each with the check box on and off, then opens one more window to
// see the kept answer at work.
TEST_F(UiMainDlgQuit, ClosingWithConnectionsOpenAsksFirst) {
  // The row with both set has to be last: the file it leaves behind is what the window after the
  // loop reads.
  const struct {
    bool quit, dontAsk;
  } rows[] = {{false, false}, {false, true}, {true, false}, {true, true}};
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::Message() << (row.quit ? "quit" : "cancel") << (row.dontAsk ? ", don't ask" : ""));
    // Forgets the previous row's answer, so that each row starts with a window that asks.
    std::remove(StateFile().c_str());
    CMainDlg& dialog = RunWithAClient();
    QSignalSpy quit(&dialog, &CMainDlg::quitRequested);
    dialog.close();  // returns at once: the question is window-modal
    QMessageBox* box = dialog.QuitQuestion();
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isVisible());
    EXPECT_EQ(box->windowModality(), Qt::WindowModal);
    EXPECT_EQ(box->text(), QStringLiteral("1 connection is open. Stop and quit?"));
    ASSERT_NE(box->checkBox(), nullptr);
    EXPECT_EQ(box->checkBox()->text(), QStringLiteral("&Don't ask again"));
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(dialog.Relay().Counters().running, 1);
    // Closing again while it asks raises the same question.
    dialog.close();
    // The second close must not stack another box on the first.
    EXPECT_EQ(dialog.findChildren<QMessageBox*>().size(), 1);
    EXPECT_EQ(dialog.QuitQuestion(), box);
    // The window's timer goes on meanwhile: a second client is counted.
    int second = test::ConnectLoopback(m_port);
    // The label changes only on a tick, so a 2 here proves that the open question does not stall
    // the timer.
    EXPECT_TRUE(WaitFor([&] { return Text(IDC_ACTIVE_CONNECTIONS) == QStringLiteral("2"); }));
    test::CloseFd(second);

    box->checkBox()->setChecked(row.dontAsk);
    // Picked by role, not by text: the accept button quits, and the other one cancels.
    QAbstractButton* answer = nullptr;
    for (QAbstractButton* button : box->buttons())
      if ((box->buttonRole(button) == QMessageBox::AcceptRole) == row.quit) answer = button;
    ASSERT_NE(answer, nullptr);
    if (row.quit) {
      EXPECT_EQ(answer->text(), QStringLiteral("Stop and &Quit"));
    }
    answer->click();
    // The question goes away through the event loop, so its end is polled before the results are
    // read.
    EXPECT_TRUE(WaitFor([&] { return dialog.QuitQuestion() == nullptr; }));
    EXPECT_EQ(quit.count(), row.quit ? 1 : 0);
    EXPECT_EQ(dialog.isVisible(), !row.quit);
    EXPECT_EQ(dialog.Relay().Counters().running, row.quit ? 0 : 1);
    // Cancel with the box checked must store nothing: the row {false, true} expects false here,
    // and only {true, true} expects true.
    EXPECT_EQ(CWindowState(dialog.SettingsFile()).Value(QStringLiteral("Quit/DontAsk")).toBool(),
              row.quit && row.dontAsk);
    if (!row.quit) {
      // A cancel, with the box checked or not, asks again the next time.
      dialog.close();
      ASSERT_NE(dialog.QuitQuestion(), nullptr);
      dialog.QuitQuestion()->reject();
      EXPECT_TRUE(WaitFor([&] { return dialog.QuitQuestion() == nullptr; }));
      EXPECT_TRUE(dialog.isVisible());
    }
    test::CloseFd(m_client);
    // After a cancel the engine still runs and holds the port, so it has to end before the next
    // row starts.
    dialog.Relay().Stop();
    ASSERT_TRUE(WaitFor([&] { return dialog.Relay().Counters().running == 0; }));
  }
  // Kept: the next window with connections open closes without a question.
  CMainDlg& dialog = RunWithAClient();
  QSignalSpy quit(&dialog, &CMainDlg::quitRequested);
  dialog.close();
  EXPECT_EQ(dialog.QuitQuestion(), nullptr);
  // With the question skipped, close asks to quit right away.
  EXPECT_EQ(quit.count(), 1);
}

// The tray's Exit while the window is hidden asks too, on top.
TEST_F(UiMainDlgQuit, TheTraysExitAsksOverTheHiddenWindow) {
  // The connection matters here: without an open one, Exit would have nothing to ask about.
  CMainDlg& dialog = RunWithAClient();
  dialog.OnHideShow();
  ASSERT_FALSE(dialog.isVisible());
  QSignalSpy quit(&dialog, &CMainDlg::quitRequested);
  dialog.OnExit();
  ASSERT_TRUE(WaitFor([&] { return dialog.QuitQuestion() != nullptr && dialog.QuitQuestion()->isVisible(); }));
  // With its window hidden, the question could open behind other programs, hence the flag.
  EXPECT_TRUE(dialog.QuitQuestion()->windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_EQ(dialog.QuitQuestion()->windowModality(), Qt::WindowModal);
  dialog.QuitQuestion()->reject();
  EXPECT_TRUE(WaitFor([&] { return dialog.QuitQuestion() == nullptr; }));
  // Rejecting keeps everything as it was: no quit signal, and the engine goes on.
  EXPECT_EQ(quit.count(), 0);
  EXPECT_EQ(dialog.Relay().Counters().running, 1);
}

// No question where nothing would be dropped, nor after "Don't ask again";
// anything else kept under its key asks as before.
TEST_F(UiMainDlgQuit, AsksOnlyWithConnectionsOpen) {
  // QVariant::toBool takes a text such as "banana" for true, so the corrupt row would be silenced
  // if the stored value were simply converted. Only a real true may stop the question.
  const struct {
    const char* name;
    bool running, client;
    const char* kept;  // the window-state file, or null for none
    bool asks;
  } rows[] = {
      {"stopped", false, false, nullptr, false},
      {"running without connections", true, false, nullptr, false},
      {"don't ask again", true, true, "[Quit]\nDontAsk=true\n", false},
      {"a corrupt answer", true, true, "[Quit]\nDontAsk=banana\n", true},
      {"an answer of no", true, true, "[Quit]\nDontAsk=false\n", true},
      {"an empty file", true, true, "", true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    std::remove(StateFile().c_str());
    // Null writes no file, while an empty string writes an empty one, which must ask as well.
    if (row.kept != nullptr) WriteFile(StateFile(), row.kept);
    // A pointer, because the two branches below get their window in different ways.
    CMainDlg* dialog = nullptr;
    if (row.client) {
      dialog = &RunWithAClient();
    } else {
      dialog = &Create();
      dialog->show();
      if (row.running) {
        SetText(IDC_PORT_IN, std::to_string(m_port).c_str());
        Click(IDC_START);
      }
    }
    QSignalSpy quit(dialog, &CMainDlg::quitRequested);
    dialog->close();
    // Checked without waiting: close either opens the question or sends the quit signal before it
    // returns, and not both.
    EXPECT_EQ(dialog->QuitQuestion() != nullptr, row.asks);
    EXPECT_EQ(quit.count(), row.asks ? 0 : 1);
    if (QMessageBox* box = dialog->QuitQuestion()) box->reject();
    test::CloseFd(m_client);
    dialog->Relay().Stop();
    // The next row may listen on the same port, so this engine has to be gone first.
    ASSERT_TRUE(WaitFor([&] { return dialog->Relay().Counters().running == 0; }));
  }
}

// The settings are written before they are checked, so a refused Start still leaves the user's
// choices in the file.
TEST_F(UiMainDlgRun, HttpProxyWithSmtpIsRefusedAfterSaving) {
  CMainDlg& dialog = Create();
  dialog.show();
  Click(IDC_USE_PROXY);
  // Only the protocol is changed; the proxy type stays at its first setting, which the message
  // shows to be HTTP.
  As<QComboBox>(IDC_PROTOCOL)->setCurrentIndex(1);
  START_BOX box = ClickStartAndCloseItsBox();
  EXPECT_EQ(box.caption, QStringLiteral("Start"));
  EXPECT_EQ(box.text, QStringLiteral("Only HTTP protocol allowed with HTTP proxy."));
  EXPECT_EQ(box.icon, QMessageBox::Critical);
  EXPECT_EQ(dialog.Relay().Counters().running, 0);
  EXPECT_TRUE(IsIdle());
  // The proxy box is checked and nothing runs, so these stay open for the user to mend the choice.
  for (int id : PROXY_IDS) EXPECT_TRUE(Enabled(id)) << id;
  EXPECT_TRUE(IniHas("UseProxy=1"));
  EXPECT_TRUE(IniHas("Protocol=1"));
}

TEST_F(UiMainDlgRun, RefusedSettingsShowTheirMessageAndNothingStarts) {
  const struct {
    int id;
    const char* bad;
    const char* good;
    const char* message;
  } cases[] = {
      {IDC_FILTER_TEXT, "10.0.0.0/8\n127.0.0.2x", "",
       "Filter line 2: \"127.0.0.2x\" is not an address or an address/prefix."},
      {IDC_FILTER_TEXT, "127.0.0.010", "",
       "Filter line 1: \"127.0.0.010\" is not an address or an address/prefix."},
      {IDC_FILTER_TEXT, "0127.0.0.2", "",
       "Filter line 1: \"0127.0.0.2\" is not an address or an address/prefix."},
      {IDC_FILTER_TEXT, "127.0.0.0/abc", "",
       "Filter line 1: \"127.0.0.0/abc\" is not an address or an address/prefix."},
      {IDC_FILTER_TEXT, "127.0.0.1\n127.0.0.1 127.0.0.2", "",
       "Filter line 2: \"127.0.0.1 127.0.0.2\" is not an address or an address/prefix."},
      {IDC_FILTER_TEXT, "127.0.0.0/33", "",
       "Filter line 1: \"127.0.0.0/33\" is not an address or an address/prefix."},
      {IDC_TIMEOUT, "0", "5", "Timeout must be 1 to 86400 seconds."},
      {IDC_BUF_SIZE, "-5", "48", "Buffer Size must be 1 to 1024 KB."},
      {IDC_ADDRESS_OUT, "", "127.0.0.1",
       "Address Out must be an IPv4 or IPv6 address or a host name of at most 255 characters without "
       "blanks."},
  };
  CMainDlg& dialog = Create();
  dialog.show();
  SetText(IDC_PORT_IN, std::to_string(FreeLoopbackPort()).c_str());
  for (const auto& row : cases) {
    SCOPED_TRACE(row.message);
    SetField(row.id, row.bad);
    START_BOX box = ClickStartAndCloseItsBox();
    EXPECT_EQ(box.caption, QStringLiteral("Start"));
    EXPECT_EQ(box.text, QString::fromUtf8(row.message));
    EXPECT_EQ(box.icon, QMessageBox::Critical);
    EXPECT_EQ(dialog.Relay().Counters().running, 0);
    // Beyond not running, a refused Start must not leave pool threads behind.
    EXPECT_EQ(dialog.Relay().Counters().threadsInPool, 0);
    EXPECT_TRUE(IsIdle());
    // Mended before the next row, or the next Start would complain about this field instead.
    SetField(row.id, row.good);
  }
  // With every field mended the same window starts.
  Click(IDC_START);
  // Shows that the refusals left nothing behind that blocks a good Start.
  EXPECT_EQ(dialog.Relay().Counters().running, 1);
  Click(IDC_STOP);
  EXPECT_TRUE(WaitForIdle());
}

TEST_F(UiMainDlgRun, RunOnStartupStartsBeforeShownWithoutSaving) {
  // Only two keys are given, so a save would add the others and show up in the comparison below.
  const std::string ini = "[Options]\nRunOnStartup=1\nPortIn=" + std::to_string(FreeLoopbackPort()) + "\n";
  WriteIni(ini);
  CMainDlg& dialog = Create();
  EXPECT_FALSE(dialog.isVisible());
  // The engine is already running when Create returns, with the window not yet shown.
  EXPECT_EQ(dialog.Relay().Counters().running, 1);
  ExpectRunning();
  // The whole file is compared: unlike a click on Start, this way of starting must not write to
  // it.
  EXPECT_EQ(Ini(), ini);
  // Calls the handler itself, as the window is not on screen to be clicked.
  dialog.OnStop();
  EXPECT_TRUE(WaitForIdle());
}

TEST_F(UiMainDlgRun, CloseWithAStuckEngineEndsAfterAboutOneSecond) {
  CMainDlg& dialog = Create();
  dialog.show();
  // Only the counter is set and no engine thread exists, so nothing will ever bring it back to 0
  // and close has to give up by itself.
  RelayServerProbe::Running(dialog.Relay()) = 1;  // a run that never ends
  auto begin = std::chrono::steady_clock::now();
  dialog.close();
  auto took = std::chrono::steady_clock::now() - begin;
  // Put back before any check can end the test, so that later cleanup does not wait for the
  // made-up run.
  RelayServerProbe::Running(dialog.Relay()) = 0;
  // The lower bound sits a little under one second to allow for timer rounding; the upper one
  // leaves room for a busy machine.
  EXPECT_GE(took, std::chrono::milliseconds(950));
  EXPECT_LT(took, std::chrono::milliseconds(2500));
  EXPECT_FALSE(dialog.isVisible());
  // Closing saves the settings even though Start was never clicked.
  EXPECT_TRUE(IniHas("PortIn=9999"));
}

// Engine threads wait on their boxes; closing the window must release them.
TEST_F(UiMainDlgRun, ReportBoxesOpenTogetherAndCloseWithTheWindow) {
  CMainDlg& dialog = Create();
  dialog.show();
  // Atomic, because both reporter threads add to it while this one reads.
  std::atomic<int> returned{0};
  std::thread first([&] { PresentReport("Handle", "first"); ++returned; });
  std::thread second([&] { PresentReport("Handle", "second"); ++returned; });
  EXPECT_TRUE(WaitFor([] { return OpenBoxes(QStringLiteral("Handle")).size() == 2; }));
  // Gives a report that failed to wait the time to return and be counted, so the 0 below means
  // something.
  QTest::qWait(100);
  EXPECT_EQ(returned.load(), 0);
  // Has to come before the joins: nobody answers the boxes, so only the closing window can let the
  // threads go.
  dialog.close();
  first.join();
  second.join();
  EXPECT_EQ(returned.load(), 2);
  // Lets the closed boxes finish their pending events before they are counted.
  QCoreApplication::processEvents();
  EXPECT_EQ(OpenReportBoxCount(), 0);
  // Later reports no longer wait for anyone.
  std::thread late([] { PresentReport("Listen", "after close"); });
  // No event loop runs during this join, so it ends only if the report returns without a box to
  // answer.
  late.join();
}

}  // namespace
