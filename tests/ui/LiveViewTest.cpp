// The live view against a real engine on 127.0.0.1 with real clients: the
// table lists exactly the open pairs with their bytes, Close ends only its
// own pair, the log takes every ended pair newest first, and a tick's work
// with 50 busy pairs is measured.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <time.h>

#include <QAction>
#include <QClipboard>
#include <QLabel>
#include <QGuiApplication>
#include <QMenu>
#include <QPushButton>
#include <QShortcut>
#include <QTableView>
#include <QTextBlock>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "ConnectionLog.h"
#include "LiveView.h"
#include "LoopbackClient.h"
#include "PairTableModel.h"
#include "PairTableView.h"
#include "RelayFixture.h"
#include "ScriptedServer.h"
#include "ThroughputGraph.h"
#include "WindowFixture.h"

namespace {

using Clock = std::chrono::steady_clock;

int64_t WallUs() {
  return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch()).count();
}

int64_t ThreadCpuUs() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

uint16_t LocalPort(int fd) {
  sockaddr_in address{};
  socklen_t size = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  return ntohs(address.sin_port);
}

// Every byte read goes back twice, so the two directions' counts differ.
void ServeDoubled(int fd) {
  std::string twice;
  for (;;) {
    const std::string got = test::ReceiveSome(fd, 20000);
    if (got.empty()) return;
    twice.clear();
    for (char c : got) twice.append(2, c);
    if (!test::SendAll(fd, twice)) return;
  }
}

// Sends `size` bytes and reads their doubles back.
bool RoundTrip(int fd, size_t size) {
  return test::SendAll(fd, std::string(size, 'z')) && test::ReceiveUpTo(fd, 2 * size).size() == 2 * size;
}

std::vector<uint16_t> Sorted(std::vector<uint16_t> ports) {
  std::sort(ports.begin(), ports.end());
  return ports;
}

QString Q(const std::string& text) { return QString::fromStdString(text); }

class UiLiveView : public testing::Test {
 protected:
  void SetUp() override {
    m_server = std::make_unique<test::ScriptedServer>(ServeDoubled);
    m_portIn = test::FreePort();
    RELAY_SETTINGS settings = test::DefaultSettings(m_portIn, m_server->port());
    settings.protocol = PROTOCOL_TCP;
    settings.timeoutMs = 60000;
    m_relay.Start(settings);
    ASSERT_TRUE(WaitFor([&] { return m_relay.Counters().threadsInPool == CRelayServer::LoopCount(); }));
    m_view = std::make_unique<CLiveView>(m_relay);
    m_view->show();
  }

  void TearDown() override {
    for (int& fd : m_clients) test::CloseFd(fd);
    m_relay.Stop();
    EXPECT_TRUE(WaitFor([&] { return m_relay.Counters().running == 0; }, 30000));
    m_view.reset();
    m_server.reset();
  }

  int Connect() {
    m_clients.push_back(test::ConnectLoopback(m_portIn));
    return m_clients.back();
  }
  // Ticks until `done` holds, within a bounded number of ticks.
  bool TickUntil(const std::function<bool()>& done) {
    return WaitFor([&] {
      m_view->Tick();
      return done();
    });
  }

  const CPairTableModel& Pairs() const { return *m_view->Pairs(); }
  // The table's rows by client port, as the view shows them.
  std::vector<uint16_t> ShownPorts() const {
    std::vector<uint16_t> ports;
    for (int row = 0; row < Pairs().rowCount(); ++row) ports.push_back(Pairs().Pair(row).client.port);
    return Sorted(ports);
  }
  int RowOfPort(uint16_t port) const {
    for (int row = 0; row < Pairs().rowCount(); ++row)
      if (Pairs().Pair(row).client.port == port) return row;
    return -1;
  }
  // True when the pair of `port` is shown with exactly these byte counts.
  bool Shows(uint16_t port, uint64_t fromClient, uint64_t toClient) const {
    const int row = RowOfPort(port);
    return row >= 0 && Pairs().Pair(row).bytesFromClient == fromClient &&
           Pairs().Pair(row).bytesToClient == toClient;
  }
  // The row of the sorted table that shows the pair of `port`.
  int ViewRowOfPort(uint16_t port) const {
    const QAbstractItemModel* shown = m_view->Table()->model();
    const QString client = Q(EndpointText(EndpointIPv4(test::LOOPBACK, port)));
    for (int row = 0; row < shown->rowCount(); ++row)
      if (shown->index(row, CPairTableModel::COL_CLIENT).data().toString() == client) return row;
    return -1;
  }
  QString LogLine(int line) const {
    return m_view->Log()->document()->findBlockByNumber(line).text();
  }

  std::unique_ptr<test::ScriptedServer> m_server;
  CRelayServer m_relay;
  uint16_t m_portIn = 0;
  std::vector<int> m_clients;
  std::unique_ptr<CLiveView> m_view;
};

}  // namespace

TEST_F(UiLiveView, TableListsTheOpenPairsAndCloseEndsOnlyItsOwn) {
  const size_t sizes[] = {700, 5000, 123456};
  std::vector<uint16_t> ports;
  for (size_t size : sizes) {
    const int fd = Connect();
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(RoundTrip(fd, size));
    ports.push_back(LocalPort(fd));
  }
  ASSERT_TRUE(TickUntil([&] {
    if (ShownPorts() != Sorted(ports)) return false;
    for (size_t i = 0; i < 3; ++i)
      if (!Shows(ports[i], sizes[i], 2 * sizes[i])) return false;
    return true;
  })) << "rows: " << Pairs().rowCount();

  // What is the same for every pair, above the table; what each cell says.
  EXPECT_EQ(m_view->PairTable()->RouteLine()->text(),
            QStringLiteral("To 127.0.0.1:%1 · direct · TCP").arg(m_server->port()));
  const QAbstractItemModel* shown = m_view->Table()->model();
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(ports[i]);
    const int row = ViewRowOfPort(ports[i]);
    ASSERT_GE(row, 0);
    const auto cell = [&](int column) { return shown->index(row, column).data().toString(); };
    EXPECT_EQ(cell(CPairTableModel::COL_PHASE), QString::fromUtf8(PairPhaseText(PAIR_PHASE_RELAYING)));
    EXPECT_EQ(cell(CPairTableModel::COL_FROM_CLIENT), Q(FormatBytes(sizes[i])));
    EXPECT_EQ(cell(CPairTableModel::COL_TO_CLIENT), Q(FormatBytes(2 * sizes[i])));
    EXPECT_EQ(cell(CPairTableModel::COL_CLOSE), QStringLiteral("Close"));
  }
  // Sorted by the bytes from the client, either way.
  for (Qt::SortOrder order : {Qt::AscendingOrder, Qt::DescendingOrder}) {
    m_view->Table()->sortByColumn(CPairTableModel::COL_FROM_CLIENT, order);
    const bool up = order == Qt::AscendingOrder;
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(ViewRowOfPort(ports[i]), up ? int(i) : 2 - int(i)) << order;
  }

  // A click on the first pair's Close, shown last in the order the view
  // is sorted in now (the model holds it first).
  const int row = ViewRowOfPort(ports[0]);
  ASSERT_EQ(row, 2);
  const QRect cell = m_view->Table()->visualRect(shown->index(row, CPairTableModel::COL_CLOSE));
  QTest::mouseClick(m_view->Table()->viewport(), Qt::LeftButton, {}, cell.center());
  EXPECT_TRUE(test::WaitForClose(m_clients[0], 5000));
  for (size_t i : {1, 2}) EXPECT_TRUE(RoundTrip(m_clients[i], 100)) << i;
  ASSERT_TRUE(TickUntil([&] {
    return ShownPorts() == Sorted({ports[1], ports[2]}) &&
           Shows(ports[1], sizes[1] + 100, 2 * sizes[1] + 200) && m_view->Log()->LineCount() == 1;
  }));
  const QString closedLine = LogLine(0);
  EXPECT_TRUE(closedLine.contains(QStringLiteral(" client=127.0.0.1:%1 ").arg(ports[0]))) << closedLine.toStdString();
  EXPECT_TRUE(closedLine.contains(QStringLiteral(" from_client=700 to_client=1400 ")));
  EXPECT_TRUE(closedLine.endsWith(QStringLiteral("end=\"closed by the user\""))) << closedLine.toStdString();
  EXPECT_FALSE(m_view->CloseRow(99));

  // The second client leaves: its line goes above the older one.
  test::CloseFd(m_clients[1]);
  ASSERT_TRUE(TickUntil([&] {
    return ShownPorts() == std::vector<uint16_t>{ports[2]} && m_view->Log()->LineCount() == 2;
  }));
  const QString leftLine = LogLine(0);
  EXPECT_TRUE(leftLine.contains(QStringLiteral(" client=127.0.0.1:%1 ").arg(ports[1]))) << leftLine.toStdString();
  EXPECT_TRUE(leftLine.contains(QStringLiteral(" from_client=5100 to_client=10200 ")));
  EXPECT_TRUE(leftLine.contains(QStringLiteral("end=\"client closed\""))) << leftLine.toStdString();
  EXPECT_EQ(LogLine(1), closedLine);
  EXPECT_TRUE(RoundTrip(m_clients[2], 100));
}

// A proxy's refusal carries its bytes into the log: escaped, so the line
// stays one line and no control byte reaches the widget.
TEST_F(UiLiveView, ProxyRefusalIsOneEscapedLogLine) {
  m_relay.Stop();
  ASSERT_TRUE(WaitFor([&] { return m_relay.Counters().running == 0; }, 30000));
  test::ScriptedServer proxy([](int fd) {
    if (test::ReceiveSome(fd, 10000).empty()) return;
    test::SendAll(fd, "HTTP/1.0 403 \x1b[2J\"No\\\r\n\r\n");
    test::WaitForClose(fd, 10000);
  });
  RELAY_SETTINGS settings = test::DefaultSettings(m_portIn, m_server->port());
  settings.protocol = PROTOCOL_TCP;
  settings.proxyType = PROXY_HTTPS;
  settings.proxyHost = "127.0.0.1";
  settings.proxyPort = proxy.port();
  m_relay.Start(settings);
  ASSERT_TRUE(WaitFor([&] { return m_relay.Counters().threadsInPool == CRelayServer::LoopCount(); }));
  const int fd = Connect();
  const uint16_t port = LocalPort(fd);
  EXPECT_TRUE(test::WaitForClose(fd, 10000));
  ASSERT_TRUE(TickUntil([&] { return m_view->Log()->LineCount() == 1; }));
  const QString text = m_view->Log()->toPlainText();
  EXPECT_FALSE(text.contains(QLatin1Char('\n')));
  EXPECT_FALSE(text.contains(QChar(0x1b)));
  EXPECT_TRUE(text.contains(QStringLiteral(" client=127.0.0.1:%1 ").arg(port))) << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral(" route=CONNECT@127.0.0.1:%1 ").arg(proxy.port()))) << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral(" end=\"proxy refused\"")));
  EXPECT_TRUE(text.endsWith(QStringLiteral(" detail=\"HTTP/1.0 403 \\x1B[2J\\x22No\\x5C\""))) << text.toStdString();
  m_relay.Stop();
  EXPECT_TRUE(WaitFor([&] { return m_relay.Counters().running == 0; }, 30000));
}

// The graph's samples are the totals' changes each way.
TEST_F(UiLiveView, GraphSamplesTheBytesEachWay) {
  m_view->Tick();  // the baseline
  const int fd = Connect();
  ASSERT_TRUE(RoundTrip(fd, 40000));
  // The last bytes are counted when their send completes, just after the
  // client has them.
  ASSERT_TRUE(WaitFor([&] { return m_relay.Counters().inboundBytesSent == 80000; }));
  const int before = m_view->Graph()->Count();
  m_view->Tick();
  ASSERT_EQ(m_view->Graph()->Count(), before + 1);
  uint64_t in = 0, out = 0;
  for (int age = 0; age <= before; ++age) {
    in += m_view->Graph()->In(age);
    out += m_view->Graph()->Out(age);
  }
  EXPECT_EQ(in, 40000u);
  EXPECT_EQ(out, 80000u);
  m_view->Tick();
  EXPECT_EQ(m_view->Graph()->In(0), 0u);
  EXPECT_EQ(m_view->Graph()->Out(0), 0u);
}

// With 50 pairs moving data, what one tick costs (printed and recorded,
// not asserted: it depends on the machine).
TEST_F(UiLiveView, TickWorkWithFiftyBusyPairs) {
  constexpr int CLIENTS = MAX_CONNECTIONS;
  constexpr int TICKS = 40;
  std::atomic<bool> stop{false};
  std::atomic<int> failures{0};
  std::vector<std::thread> clients;
  for (int i = 0; i < CLIENTS; ++i) {
    const int fd = Connect();
    ASSERT_GE(fd, 0);
    clients.emplace_back([&, fd] {
      const Clock::time_point end = Clock::now() + std::chrono::seconds(60);
      while (!stop.load() && Clock::now() < end)
        if (!RoundTrip(fd, 16384)) {
          ++failures;
          return;
        }
    });
  }
  const bool allShown = TickUntil([&] { return Pairs().rowCount() == CLIENTS; });
  // Each step's wall time and this thread's CPU time: on a loaded machine
  // the first also counts the time the thread waited for a CPU.
  enum { TICK_WALL, TICK_CPU, PAINT_WALL, PAINT_CPU, SERIES };
  std::vector<int64_t> us[SERIES];
  uint64_t movedBefore = m_relay.Counters().inboundBytesSent;
  for (int i = 0; allShown && i < TICKS; ++i) {
    const int64_t wall0 = WallUs(), cpu0 = ThreadCpuUs();
    m_view->Tick();
    const int64_t wall1 = WallUs(), cpu1 = ThreadCpuUs();
    // The repaints the tick asked for (the graph, the table's rows).
    QCoreApplication::processEvents();
    us[TICK_WALL].push_back(wall1 - wall0);
    us[TICK_CPU].push_back(cpu1 - cpu0);
    us[PAINT_WALL].push_back(WallUs() - wall1);
    us[PAINT_CPU].push_back(ThreadCpuUs() - cpu1);
    // Some bytes between two ticks, so each one has changes to show.
    WaitFor([&] { return m_relay.Counters().inboundBytesSent > movedBefore + 64 * 1024; }, 2000);
    movedBefore = m_relay.Counters().inboundBytesSent;
  }
  stop = true;
  for (auto& client : clients) client.join();
  ASSERT_TRUE(allShown) << Pairs().rowCount();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(Pairs().rowCount(), CLIENTS);
  EXPECT_GT(m_view->Graph()->In(0) + m_view->Graph()->In(1), 0u);

  const char* const names[SERIES] = {"tick_wall_us", "tick_cpu_us", "repaint_wall_us", "repaint_cpu_us"};
  std::printf("%d busy pairs, %d ticks:", CLIENTS, TICKS);
  for (int series = 0; series < SERIES; ++series) {
    std::vector<int64_t>& v = us[series];
    std::sort(v.begin(), v.end());
    const std::string median = std::to_string(v[v.size() / 2]), max = std::to_string(v.back());
    RecordProperty(std::string(names[series]) + "_median", median);
    RecordProperty(std::string(names[series]) + "_max", max);
    std::printf(" %s median %s max %s;", names[series], median.c_str(), max.c_str());
  }
  std::printf("\n");
}

TEST(UiConnectionLog, KeepsTheNewestThousandFirstAndCopies) {
  CConnectionLog log;
  int next = 0;
  // Batches as the ticks hand them over, each newest first.
  for (int batch : {1, 3, 996, 5}) {
    QString lines;
    for (int i = next + batch - 1; i >= next; --i) {
      lines += QStringLiteral("line %1").arg(i);
      if (i != next) lines += QLatin1Char('\n');
    }
    log.AddNewest(lines, batch);
    next += batch;
  }
  EXPECT_EQ(log.LineCount(), CConnectionLog::KEPT_LINES);
  const QStringList lines = log.toPlainText().split(QLatin1Char('\n'));
  ASSERT_EQ(lines.size(), CConnectionLog::KEPT_LINES);
  for (int i = 0; i < lines.size(); ++i) ASSERT_EQ(lines[i], QStringLiteral("line %1").arg(1004 - i));

  // One line selected, then all: Ctrl+C and the context menu's Copy.
  QClipboard* clipboard = QGuiApplication::clipboard();
  QTextCursor cursor(log.document()->findBlockByNumber(1));
  cursor.select(QTextCursor::LineUnderCursor);
  log.setTextCursor(cursor);
  QTest::keySequence(&log, QKeySequence::Copy);
  EXPECT_EQ(clipboard->text(), QStringLiteral("line 1003"));
  log.selectAll();
  clipboard->clear();
  std::unique_ptr<QMenu> menu(log.createStandardContextMenu());
  QAction* copy = menu->findChild<QAction*>(QStringLiteral("edit-copy"));
  ASSERT_NE(copy, nullptr);
  EXPECT_TRUE(copy->isEnabled());
  copy->trigger();
  EXPECT_EQ(clipboard->text(), log.toPlainText());
}

// Ctrl+L, the Live View button and the tray menu's item all show the one view.
class UiLiveViewEntries : public WindowTest {};

TEST_F(UiLiveViewEntries, ShortcutButtonAndTrayItemShowTheView) {
  CMainDlg& dialog = Create();
  dialog.show();
  ASSERT_NE(dialog.LiveView(), nullptr);
  EXPECT_FALSE(dialog.LiveView()->isVisible());
  auto* button = dialog.findChild<QPushButton*>(QStringLiteral("liveView"));
  ASSERT_NE(button, nullptr);
  const struct {
    const char* name;
    std::function<void()> open;
  } rows[] = {
      {"Ctrl+L", [&] { QTest::keyClick(&dialog, Qt::Key_L, Qt::ControlModifier); }},
      {"button", [&] { QTest::mouseClick(button, Qt::LeftButton); }},
      {"tray menu", [&] { dialog.TrayIcon().Menu()->actions().at(1)->trigger(); }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    dialog.LiveView()->hide();
    dialog.activateWindow();
    QApplication::setActiveWindow(&dialog);
    row.open();
    EXPECT_TRUE(WaitFor([&] { return dialog.LiveView()->isVisible(); }, 2000));
  }
  // The view reads this dialog's engine.
  EXPECT_EQ(dialog.LiveView()->Graph()->Count(), 0);
  dialog.LiveView()->Tick();
  EXPECT_EQ(dialog.LiveView()->Graph()->Count(), 1);
}
