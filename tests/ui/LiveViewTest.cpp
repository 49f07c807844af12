// The live view against a real engine on 127.0.0.1 with real clients: the
// table lists exactly the open pairs with their bytes and rates under the
// run's route, Close and Delete end only their own pairs, its columns are
// remembered, its links readable; the log takes every ended pair below the
// older ones, and a tick's work with 50 busy pairs is measured.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <time.h>

#include <QAction>
#include <QClipboard>
#include <QHeaderView>
#include <QLabel>
#include <QGuiApplication>
#include <QMenu>
#include <QPushButton>
#include <QShortcut>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>
#include <QTableView>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <thread>
#include <vector>

#include "ConnectionLog.h"
#include "EndedPairModel.h"
#include "LiveView.h"
#include "LoopbackClient.h"
#include "Palettes.h"
#include "PairTableModel.h"
#include "PairTableView.h"
#include "RelayFixture.h"
#include "ScriptedServer.h"
#include "TempDir.h"
#include "ThroughputGraph.h"
#include "WindowFixture.h"
#include "WindowState.h"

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
  QString LogLine(int row) const { return Q(m_view->Log()->Model()->LogLine(row)); }
  int LogRows() const { return m_view->Log()->RowCount(); }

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
           Shows(ports[1], sizes[1] + 100, 2 * sizes[1] + 200) && LogRows() == 1;
  }));
  const QString closedLine = LogLine(0);
  EXPECT_TRUE(closedLine.contains(QStringLiteral(" client=127.0.0.1:%1 ").arg(ports[0])))
      << closedLine.toStdString();
  EXPECT_TRUE(closedLine.contains(QStringLiteral(" from_client=700 to_client=1400 ")));
  EXPECT_TRUE(closedLine.endsWith(QStringLiteral("end=\"closed by the user\""))) << closedLine.toStdString();
  EXPECT_FALSE(m_view->CloseRow(99));

  // The second client leaves: its row goes below the older one.
  test::CloseFd(m_clients[1]);
  ASSERT_TRUE(TickUntil([&] {
    return ShownPorts() == std::vector<uint16_t>{ports[2]} && LogRows() == 2;
  }));
  const QString leftLine = LogLine(1);
  EXPECT_TRUE(leftLine.contains(QStringLiteral(" client=127.0.0.1:%1 ").arg(ports[1])))
      << leftLine.toStdString();
  EXPECT_TRUE(leftLine.contains(QStringLiteral(" from_client=5100 to_client=10200 ")));
  EXPECT_TRUE(leftLine.contains(QStringLiteral("end=\"client closed\""))) << leftLine.toStdString();
  EXPECT_EQ(LogLine(0), closedLine);
  EXPECT_TRUE(RoundTrip(m_clients[2], 100));
}

// The line above the table follows the run: a new route shows at the next
// tick, without a new view.
TEST_F(UiLiveView, RouteLineFollowsTheRun) {
  ASSERT_TRUE(TickUntil([&] {
    return m_view->PairTable()->RouteLine()->text() ==
           QStringLiteral("To 127.0.0.1:%1 · direct · TCP").arg(m_server->port());
  })) << m_view->PairTable()->RouteLine()->text().toStdString();
  m_relay.Stop();
  ASSERT_TRUE(WaitFor([&] { return m_relay.Counters().running == 0; }, 30000));
  const uint16_t proxyPort = test::FreePort();
  RELAY_SETTINGS settings = test::DefaultSettings(m_portIn, m_server->port());
  settings.protocol = PROTOCOL_HTTP;
  settings.proxyType = PROXY_HTTPS;
  settings.proxyHost = "127.0.0.1";
  settings.proxyPort = proxyPort;
  m_relay.Start(settings);
  ASSERT_TRUE(WaitFor([&] { return m_relay.Counters().threadsInPool == CRelayServer::LoopCount(); }));
  m_view->Tick();
  EXPECT_EQ(m_view->PairTable()->RouteLine()->text(),
            QStringLiteral("To 127.0.0.1:%1 · CONNECT via 127.0.0.1:%2 · HTTP")
                .arg(m_server->port())
                .arg(proxyPort));
  EXPECT_TRUE(m_view->PairTable()->RouteLine()->isVisibleTo(m_view.get()));
}

TEST(UiPairTableView, RouteText) {
  const struct {
    const char* addressOut;
    uint16_t portOut;
    int32_t proxyType;
    const char* proxyHost;
    uint16_t proxyPort;
    int32_t protocol;
    const char* text;
  } routes[] = {
      {"", 0, PROXY_NONE, "", 0, PROTOCOL_HTTP, ""},  // no run yet
      {"::1", 25, PROXY_NONE, "", 0, PROTOCOL_SMTP, "To [::1]:25 · direct · SMTP"},
      {"example.org", 80, PROXY_HTTP, "proxy.example", 3128, PROTOCOL_HTTP,
       "To example.org:80 · HTTP proxy via proxy.example:3128 · HTTP"},
      {"example.org", 110, PROXY_SOCKS5, "10.0.0.1", 1080, PROTOCOL_POP3,
       "To example.org:110 · SOCKS5 via 10.0.0.1:1080 · POP3"},
  };
  for (const auto& row : routes) {
    RELAY_ROUTE route{};
    std::snprintf(route.addressOut, sizeof route.addressOut, "%s", row.addressOut);
    route.portOut = row.portOut;
    route.proxyType = row.proxyType;
    std::snprintf(route.proxyHost, sizeof route.proxyHost, "%s", row.proxyHost);
    route.proxyPort = row.proxyPort;
    route.protocol = row.protocol;
    EXPECT_EQ(CPairTableView::RouteText(route).toStdString(), row.text);
  }
}

// Per-connection rates from the engine's own records: a client that moves
// a known number of bytes beside one that moves none.
TEST_F(UiLiveView, RatesPerConnection) {
  const int busy = Connect(), idle = Connect();
  ASSERT_GE(busy, 0);
  ASSERT_GE(idle, 0);
  const uint16_t busyPort = LocalPort(busy), idlePort = LocalPort(idle);
  ASSERT_TRUE(TickUntil([&] { return ShownPorts() == Sorted({busyPort, idlePort}); }));
  const auto snapshot = [&] {
    std::vector<PAIR_INFO> pairs(SLOT_COUNT);
    pairs.resize(static_cast<size_t>(m_relay.SnapshotPairs(pairs.data(), SLOT_COUNT)));
    return pairs;
  };
  const auto bytesOf = [](const std::vector<PAIR_INFO>& pairs, uint16_t port) {
    for (const PAIR_INFO& pair : pairs)
      if (pair.client.port == port) return std::pair{pair.bytesFromClient, pair.bytesToClient};
    return std::pair<uint64_t, uint64_t>{~0ull, ~0ull};
  };
  std::vector<PAIR_INFO> before = snapshot();
  ASSERT_EQ(bytesOf(before, busyPort), (std::pair<uint64_t, uint64_t>{0, 0}));
  constexpr uint64_t SIZE = 300000;
  ASSERT_TRUE(RoundTrip(busy, SIZE));
  std::vector<PAIR_INFO> after;
  ASSERT_TRUE(WaitFor([&] {
    after = snapshot();
    return bytesOf(after, busyPort) == std::pair{SIZE, 2 * SIZE};
  }));

  // The two records two seconds apart by the pairs' ages.
  CPairTableModel model;
  for (PAIR_INFO& pair : before) pair.ageMs = 10000;
  for (PAIR_INFO& pair : after) pair.ageMs = 12000;
  model.Update(before.data(), static_cast<int>(before.size()));
  model.Update(after.data(), static_cast<int>(after.size()));
  ASSERT_EQ(model.rowCount(), 2);
  for (int row = 0; row < 2; ++row) {
    const bool isBusy = model.Pair(row).client.port == busyPort;
    EXPECT_EQ(model.RateIn(row), isBusy ? SIZE / 2 : 0) << row;
    EXPECT_EQ(model.RateOut(row), isBusy ? SIZE : 0) << row;
  }

  // The view's rows by the engine's clock: above nothing for the busy pair.
  ASSERT_TRUE(TickUntil([&] { return Shows(busyPort, SIZE, 2 * SIZE); }));
  EXPECT_GT(Pairs().RateIn(RowOfPort(busyPort)), 0u);
  EXPECT_GT(Pairs().RateOut(RowOfPort(busyPort)), Pairs().RateIn(RowOfPort(busyPort)));
  EXPECT_EQ(Pairs().RateIn(RowOfPort(idlePort)), 0u);
  const QAbstractItemModel* shown = m_view->Table()->model();
  EXPECT_EQ(shown->index(ViewRowOfPort(idlePort), CPairTableModel::COL_RATE_OUT).data().toString(),
            Q(FormatRate(0)));
}

// Delete closes every selected connection and no other.
TEST_F(UiLiveView, DeleteClosesTheSelectedPairs) {
  std::vector<uint16_t> ports;
  for (int i = 0; i < 4; ++i) {
    const int fd = Connect();
    ASSERT_GE(fd, 0);
    ports.push_back(LocalPort(fd));
  }
  ASSERT_TRUE(TickUntil([&] { return ShownPorts() == Sorted(ports); }));
  QTableView* table = m_view->Table();
  for (int i : {1, 3})
    table->selectionModel()->select(table->model()->index(ViewRowOfPort(ports[i]), 0),
                                    QItemSelectionModel::Select | QItemSelectionModel::Rows);
  QTest::keyClick(table, Qt::Key_Delete);
  for (int i : {1, 3}) EXPECT_TRUE(test::WaitForClose(m_clients[i], 5000)) << i;
  for (int i : {0, 2}) EXPECT_TRUE(RoundTrip(m_clients[i], 100)) << i;
  EXPECT_TRUE(TickUntil([&] { return ShownPorts() == Sorted({ports[0], ports[2]}); }));
}

// Hidden columns, widths, their order and the sort survive a new view on
// the same state file; the last column shown cannot be hidden.
TEST_F(UiLiveView, ColumnsAreRememberedAcrossViews) {
  TempDir dir;
  const QString settingsFile = Q(dir.File("zarnel.ini"));
  int clientWidth = 0;
  {
    CWindowState state(settingsFile);
    CLiveView view(m_relay, &state);
    view.show();
    QHeaderView* header = view.Table()->horizontalHeader();
    const std::unique_ptr<QMenu> menu = view.PairTable()->ColumnMenu();
    ASSERT_EQ(menu->actions().size(), CPairTableModel::COLUMN_COUNT);
    menu->actions().at(CPairTableModel::COL_PHASE)->trigger();
    EXPECT_TRUE(header->isSectionHidden(CPairTableModel::COL_PHASE));
    header->resizeSection(CPairTableModel::COL_CLIENT, header->sectionSize(CPairTableModel::COL_CLIENT) + 37);
    clientWidth = header->sectionSize(CPairTableModel::COL_CLIENT);
    header->moveSection(header->visualIndex(CPairTableModel::COL_IDLE), 0);
    view.Table()->sortByColumn(CPairTableModel::COL_RATE_OUT, Qt::AscendingOrder);
  }
  CWindowState state(settingsFile);
  CLiveView view(m_relay, &state);
  QHeaderView* header = view.Table()->horizontalHeader();
  EXPECT_TRUE(header->isSectionHidden(CPairTableModel::COL_PHASE));
  EXPECT_EQ(header->hiddenSectionCount(), 1);
  EXPECT_EQ(header->sectionSize(CPairTableModel::COL_CLIENT), clientWidth);
  EXPECT_EQ(header->visualIndex(CPairTableModel::COL_IDLE), 0);
  const auto* sorted = static_cast<const QSortFilterProxyModel*>(view.Table()->model());
  EXPECT_EQ(sorted->sortColumn(), CPairTableModel::COL_RATE_OUT);
  EXPECT_EQ(sorted->sortOrder(), Qt::AscendingOrder);
  EXPECT_EQ(header->sortIndicatorSection(), CPairTableModel::COL_RATE_OUT);

  // Shown again from the menu; then all but one hidden: that one stays.
  view.PairTable()->ColumnMenu()->actions().at(CPairTableModel::COL_PHASE)->trigger();
  EXPECT_EQ(header->hiddenSectionCount(), 0);
  for (int column = 0; column < CPairTableModel::COLUMN_COUNT - 1; ++column)
    view.PairTable()->ColumnMenu()->actions().at(column)->trigger();
  EXPECT_EQ(header->hiddenSectionCount(), CPairTableModel::COLUMN_COUNT - 1);
  const std::unique_ptr<QMenu> menu = view.PairTable()->ColumnMenu();
  QAction* last = menu->actions().at(CPairTableModel::COL_CLOSE);
  EXPECT_TRUE(last->isChecked());
  EXPECT_FALSE(last->isEnabled());
}

// A state value that is no header state of this table leaves the default
// columns: all shown, in their order, at their widths, by age, newest first.
TEST_F(UiLiveView, CorruptColumnStateLeavesTheDefaults) {
  const auto stateOf = [](int columns, const std::function<void(QHeaderView&)>& arrange) {
    QStandardItemModel model(0, columns);
    QHeaderView header(Qt::Horizontal);
    header.setModel(&model);
    arrange(header);
    return header.saveState();
  };
  // What a view remembers after `arrange` and a sort.
  const auto savedBy = [&](const std::function<void(QHeaderView&)>& arrange) {
    TempDir dir;
    CWindowState state(Q(dir.File("zarnel.ini")));
    CLiveView view(m_relay, &state);
    arrange(*view.Table()->horizontalHeader());
    view.Table()->sortByColumn(CPairTableModel::COL_CLIENT, Qt::AscendingOrder);
    return state.Value(QString::fromLatin1(CPairTableView::STATE_KEY)).toByteArray();
  };
  const QByteArray ours = savedBy([](QHeaderView&) {});
  ASSERT_FALSE(ours.isEmpty());
  const struct {
    const char* name;
    QVariant value;
  } cases[] = {
      {"text", QStringLiteral("garbage")},
      {"a number", 42},
      {"no bytes", QByteArray()},
      {"bytes of no state", QByteArray("\0\0\0\x07zarnel", 10)},
      {"half a state", ours.left(ours.size() / 2)},
      {"a state of ten columns", stateOf(10, [](QHeaderView& header) { header.hideSection(1); })},
      {"a state with every column hidden", savedBy([](QHeaderView& header) {
         for (int column = 0; column < CPairTableModel::COLUMN_COUNT; ++column) header.hideSection(column);
       })},
  };
  const QHeaderView* defaults = m_view->Table()->horizontalHeader();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const QString settingsFile = Q(dir.File("zarnel.ini"));
    {
      CWindowState state(settingsFile);
      state.SetValue(QString::fromLatin1(CPairTableView::STATE_KEY), c.value);
    }
    CWindowState state(settingsFile);
    CLiveView view(m_relay, &state);
    const QHeaderView* header = view.Table()->horizontalHeader();
    ASSERT_EQ(header->count(), CPairTableModel::COLUMN_COUNT);
    EXPECT_EQ(header->hiddenSectionCount(), 0);
    // The last one stretches to the window's width.
    for (int column = 0; column < CPairTableModel::COLUMN_COUNT - 1; ++column) {
      EXPECT_EQ(header->visualIndex(column), column);
      EXPECT_EQ(header->sectionSize(column), defaults->sectionSize(column)) << column;
    }
    EXPECT_EQ(header->sortIndicatorSection(), CPairTableModel::COL_AGE);
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::DescendingOrder);
  }
}

// The Close links read on both row backgrounds in a light theme and in a
// dark one whose link colour (the default dark blue) is not readable on
// its base as it is: measured on the drawn table.
TEST_F(UiLiveView, CloseLinksAreReadableInLightAndDark) {
  for (int i = 0; i < 2; ++i) ASSERT_GE(Connect(), 0);
  ASSERT_TRUE(TickUntil([&] { return Pairs().rowCount() == 2; }));
  QTableView* table = m_view->Table();
  table->clearSelection();
  table->setCurrentIndex(QModelIndex());
  for (bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    PaletteGuard palette;
    if (dark) palette.SetDark();
    // The windows take a new palette from the event loop.
    ASSERT_TRUE(WaitFor([&] {
      return table->palette().color(QPalette::Base) == QApplication::palette().color(QPalette::Base);
    }));
    const QImage shot = table->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    for (int row : {0, 1}) {
      const QColor background = table->palette().color(row == 0 ? QPalette::Base : QPalette::AlternateBase);
      const QRect cell = table->visualRect(table->model()->index(row, CPairTableModel::COL_CLOSE)) &
                         QRect(QPoint(0, 0), shot.size() / shot.devicePixelRatio());
      ASSERT_FALSE(cell.isEmpty());
      std::map<QRgb, int> colours;
      double best = 0;
      for (int y = cell.top(); y <= cell.bottom(); ++y)
        for (int x = cell.left(); x <= cell.right(); ++x) {
          const QRgb pixel = shot.pixel(x, y);
          ++colours[pixel];
          best = std::max(best, Contrast(QColor(pixel), background));
        }
      const auto most = std::max_element(colours.begin(), colours.end(),
                                          [](const auto& a, const auto& b) { return a.second < b.second; });
      EXPECT_EQ(QColor(most->first), background) << row;
      EXPECT_GE(best, TEXT_CONTRAST) << row;
    }
  }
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
  ASSERT_TRUE(TickUntil([&] { return LogRows() == 1; }));
  const QString text = LogLine(0);
  EXPECT_FALSE(text.contains(QLatin1Char('\n')));
  EXPECT_FALSE(text.contains(QChar(0x1b)));
  EXPECT_TRUE(text.contains(QStringLiteral(" client=127.0.0.1:%1 ").arg(port))) << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral(" route=CONNECT@127.0.0.1:%1 ").arg(proxy.port())))
      << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral(" end=\"proxy refused\"")));
  EXPECT_TRUE(text.endsWith(QStringLiteral(" detail=\"HTTP/1.0 403 \\x1B[2J\\x22No\\x5C\"")))
      << text.toStdString();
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
