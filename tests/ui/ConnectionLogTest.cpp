// The log of ended pairs as a table: each column's text, the failed rows'
// colour in light and dark themes, the filter and its memory, the view
// that follows new rows only from its bottom, the cap of the last thousand
// in order, and the copies as CSV and as log lines; the real engine gives
// the connect failures, a proxy's refusal and a burst of refused clients.
#include <time.h>

#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSortFilterProxyModel>
#include <QTableView>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <thread>
#include <vector>

#include "ColourContrast.h"
#include "ConnectionLog.h"
#include "CsvReader.h"
#include "EndedPairModel.h"
#include "EndedPairSample.h"
#include "ErrorText.h"
#include "LiveView.h"
#include "LoopbackClient.h"
#include "LoopbackPeers.h"
#include "Palettes.h"
#include "RelayFixture.h"
#include "ScriptedServer.h"
#include "TempDir.h"
#include "WindowFixture.h"
#include "WaitUntil.h"
#include "WindowState.h"

namespace {

using Clock = std::chrono::steady_clock;
using Model = CEndedPairModel;

QString Q(const std::string& text) { return QString::fromStdString(text); }

std::string SystemWords(int error) {
  char text[256];
  SystemErrorText(error, text, sizeof text);
  return text;
}

// The sample pair as the `id`th of a run, its client port telling it apart.
ENDED_PAIR Numbered(uint64_t id, int32_t reason = PAIR_END_CLIENT_CLOSED) {
  ENDED_PAIR ended = SampleEnded(reason, reason == PAIR_END_CONNECT_FAILED ? ECONNREFUSED : 0);
  ended.id = id;
  ended.client.port = static_cast<uint16_t>(1024 + id % 60000);
  return ended;
}

// Pairs `first` to `first + count - 1`, every third a failure.
std::vector<ENDED_PAIR> Batch(uint64_t first, int count) {
  std::vector<ENDED_PAIR> batch;
  for (int i = 0; i < count; ++i) {
    const uint64_t id = first + static_cast<uint64_t>(i);
    batch.push_back(Numbered(id, id % 3 == 0 ? PAIR_END_CONNECT_FAILED : PAIR_END_CLIENT_CLOSED));
  }
  return batch;
}

// On its square, where a user clicks it.
void ClickBox(QCheckBox* box) {
  QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(box->height() / 2, box->height() / 2));
}

const PAIR_ROUTE DIRECT{"127.0.0.1:8080", ""};

// The local time zone for as long as it lives.
class TimeZoneGuard {
 public:
  explicit TimeZoneGuard(const char* zone) : m_had(qEnvironmentVariableIsSet("TZ")), m_old(qgetenv("TZ")) {
    qputenv("TZ", zone);
    tzset();
  }
  ~TimeZoneGuard() {
    if (m_had) qputenv("TZ", m_old);
    else qunsetenv("TZ");
    tzset();
  }

 private:
  bool m_had;
  QByteArray m_old;
};

// A log on screen, a few rows high.
class UiConnectionLog : public testing::Test {
 protected:
  void SetUp() override {
    m_log.resize(700, 260);
    m_log.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&m_log));
  }

  void Add(uint64_t first, int count) {
    const std::vector<ENDED_PAIR> batch = Batch(first, count);
    m_log.Add(batch.data(), count, DIRECT);
  }
  QTableView* Table() const { return m_log.Table(); }
  const QAbstractItemModel* Shown() const { return Table()->model(); }
  // The id of the pair in the top row on screen, 0 for none.
  uint64_t TopId() const {
    const int row = Table()->rowAt(0);
    return row < 0 ? 0 : IdOfShown(row);
  }
  uint64_t IdOfShown(int row) const {
    const auto* shown = static_cast<const QSortFilterProxyModel*>(Shown());
    return m_log.Model()->Ended(shown->mapToSource(shown->index(row, 0)).row()).id;
  }
  bool ShowsLastRow() const {
    const QRect last = Table()->visualRect(Shown()->index(Shown()->rowCount() - 1, 0));
    return last.isValid() && Table()->viewport()->rect().contains(last);
  }
  void PutAtTop(int row) const {
    Table()->scrollTo(Shown()->index(row, 0), QAbstractItemView::PositionAtTop);
  }

  CConnectionLog m_log;
};

TEST(UiEndedPairModel, EachColumnSaysItsPart) {
  // Half an hour off whole hours, east of UTC: the sample's 03:40:00 UTC.
  const TimeZoneGuard zone("XST-5:30");
  ENDED_PAIR name = SampleEnded(PAIR_END_SERVER_CLOSED);
  name.remote = EndpointIPv4(ParseIPv4("192.0.2.7"), 80);
  ENDED_PAIR literal = SampleEnded(PAIR_END_SERVER_CLOSED);
  literal.remote = EndpointIPv4(ParseIPv4("127.0.0.1"), 8080);
  ENDED_PAIR filtered = SampleEnded(PAIR_END_FILTERED);
  filtered.id = 0;
  const std::string refused = std::to_string(ECONNREFUSED) + " " + SystemWords(ECONNREFUSED);
  std::string longLine = "HTTP/1.1 407 Proxy Authentication Required ";
  longLine.append(PAIR_DETAIL_SIZE - 1 - longLine.size(), 'x');
  const struct {
    const char* name;
    ENDED_PAIR ended;
    std::vector<std::string> texts;  // by column
    bool failed;
  } rows[] = {
      {"client closed", SampleEnded(PAIR_END_CLIENT_CLOSED),
       {"2026-12-19 09:10:00", "127.0.0.1:50000", "client closed", "1.2 kB", "5.7 kB", "1.2 s", "", ""}, false},
      {"connect failed", SampleEnded(PAIR_END_CONNECT_FAILED, ECONNREFUSED),
       {"2026-12-19 09:10:00", "127.0.0.1:50000", "connect failed", "1.2 kB", "5.7 kB", "1.2 s", "", refused}, true},
      {"a name's address", name,
       {"2026-12-19 09:10:00", "127.0.0.1:50000", "server closed", "1.2 kB", "5.7 kB", "1.2 s", "192.0.2.7:80", ""},
       false},
      {"the destination's literal", literal,
       {"2026-12-19 09:10:00", "127.0.0.1:50000", "server closed", "1.2 kB", "5.7 kB", "1.2 s", "", ""}, false},
      {"long status line", SampleEnded(PAIR_END_PROXY_REFUSED, 0, longLine.c_str()),
       {"2026-12-19 09:10:00", "127.0.0.1:50000", "proxy refused", "1.2 kB", "5.7 kB", "1.2 s", "", longLine}, true},
      {"refused before a pair", filtered,
       {"2026-12-19 09:10:00", "127.0.0.1:50000", "refused by the filter", "", "", "", "", ""}, true},
  };
  Model model;
  for (const auto& row : rows) model.Append(&row.ended, 1, DIRECT);
  ASSERT_EQ(model.rowCount(), int(std::size(rows)));
  for (int r = 0; r < model.rowCount(); ++r) {
    SCOPED_TRACE(rows[r].name);
    ASSERT_EQ(rows[r].texts.size(), size_t(Model::COLUMN_COUNT));
    for (int column = 0; column < Model::COLUMN_COUNT; ++column)
      EXPECT_EQ(model.index(r, column).data().toString(), Q(rows[r].texts[size_t(column)])) << column;
    EXPECT_EQ(model.index(r, 0).data(Model::FAILED_ROLE).toBool(), rows[r].failed);
    // The whole log line, wherever the pointer rests.
    EXPECT_EQ(model.index(r, Model::COL_CAUSE).data(Qt::ToolTipRole).toString(),
              Q(EndedPairLine(rows[r].ended, DIRECT)));
  }
  // Today's rows need no date.
  ENDED_PAIR now = SampleEnded(PAIR_END_CLIENT_CLOSED);
  now.endedAt = QDateTime::currentMSecsSinceEpoch();
  model.Append(&now, 1, DIRECT);
  const QString time = model.index(model.rowCount() - 1, Model::COL_TIME).data().toString();
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d$")).match(time).hasMatch())
      << time.toStdString();
}

TEST(UiEndedPairModel, KeepsTheLastThousandInOrderInOneChangeEach) {
  Model model;
  QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
  QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
  uint64_t next = 1;
  // Batches as ticks hand them over: one, a few, up to the cap, past it,
  // one larger than the cap.
  for (int count : {1, 3, 996, 5, 1500, 2}) {
    SCOPED_TRACE(count);
    const int before = model.rowCount();
    const std::vector<ENDED_PAIR> batch = Batch(next, count);
    inserted.clear();
    removed.clear();
    model.Append(batch.data(), count, DIRECT);
    next += static_cast<uint64_t>(count);
    EXPECT_EQ(inserted.size(), 1);
    EXPECT_EQ(removed.size(), before + std::min(count, Model::KEPT) > Model::KEPT ? 1 : 0);
    const int kept = std::min<int>(static_cast<int>(next - 1), Model::KEPT);
    ASSERT_EQ(model.rowCount(), kept);
    EXPECT_EQ(model.Appended(), next - 1);
    for (int row = 0; row < kept; ++row)
      ASSERT_EQ(model.Ended(row).id, next - static_cast<uint64_t>(kept - row)) << row;
  }
}

TEST_F(UiConnectionLog, FollowsNewRowsOnlyFromTheBottom) {
  for (int count : {1, 40, 949}) {
    Add(static_cast<uint64_t>(m_log.Model()->Appended()) + 1, count);
    EXPECT_TRUE(ShowsLastRow()) << count;
  }
  ASSERT_EQ(m_log.RowCount(), 990);
  // A user reads from the 21st row on: new rows below, then the oldest
  // falling out above, leave the rows read where they are.
  PutAtTop(20);
  ASSERT_EQ(TopId(), 21u);
  const struct {
    int added;
    uint64_t top;
  } steps[] = {{5, 21}, {15, 21}, {30, 41}};
  for (const auto& step : steps) {
    SCOPED_TRACE(step.added);
    Add(m_log.Model()->Appended() + 1, step.added);
    EXPECT_EQ(TopId(), step.top);
    EXPECT_FALSE(ShowsLastRow());
  }
  EXPECT_EQ(m_log.Model()->Ended(0).id, 41u);
  // Back at the bottom it follows again.
  Table()->scrollToBottom();
  Add(m_log.Model()->Appended() + 1, 3);
  EXPECT_TRUE(ShowsLastRow());
  EXPECT_EQ(IdOfShown(Shown()->rowCount() - 1), m_log.Model()->Appended());
}

TEST_F(UiConnectionLog, OnlyFailuresFilterIsRememberedAndBadStateReadsAsOff) {
  TempDir dir;
  {
    CWindowState state(QString::fromStdString(dir.File("zarnel.ini")));
    m_log.Remember(&state);
    EXPECT_FALSE(m_log.OnlyFailures()->isChecked());
    Add(1, 30);
    ASSERT_EQ(Shown()->rowCount(), 30);
    ClickBox(m_log.OnlyFailures());
    ASSERT_TRUE(m_log.OnlyFailures()->isChecked());
    EXPECT_EQ(Shown()->rowCount(), 10);
    // Rows that come meanwhile are filtered too, and followed.
    Add(31, 6);
    ASSERT_EQ(Shown()->rowCount(), 12);
    for (int row = 0; row < Shown()->rowCount(); ++row) EXPECT_EQ(IdOfShown(row) % 3, 0u) << row;
    EXPECT_TRUE(ShowsLastRow());
    m_log.Remember(nullptr);
    state.Save();
  }
  {
    CWindowState state(QString::fromStdString(dir.File("zarnel.ini")));
    CConnectionLog again;
    again.Remember(&state);
    EXPECT_TRUE(again.OnlyFailures()->isChecked());
    again.OnlyFailures()->setChecked(false);
    EXPECT_EQ(state.Value(QStringLiteral("LiveView/OnlyFailures")).toString(), QStringLiteral("false"));
  }
  const struct {
    const char* file;
    bool checked;
  } files[] = {
      {"[LiveView]\nOnlyFailures=true\n", true},   {"[LiveView]\nOnlyFailures=false\n", false},
      {"[LiveView]\nOnlyFailures=garbage\n", false}, {"[LiveView]\nOnlyFailures=1, 2\n", false},
      {"", false},                                   {"\xff\xfe[Live\x01\n=", false},
  };
  for (const auto& file : files) {
    SCOPED_TRACE(file.file);
    const std::string path = dir.File("other.ini");
    WriteFile(CWindowState::FileFor(QString::fromStdString(path)).toStdString(), file.file);
    CWindowState state(QString::fromStdString(path));
    CConnectionLog log;
    log.Remember(&state);
    EXPECT_EQ(log.OnlyFailures()->isChecked(), file.checked);
  }
}

TEST_F(UiConnectionLog, FailedRowsReadOnBothRowShadesInLightAndDark) {
  Add(1, 4);
  const PaletteGuard palettes;
  for (bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    if (dark) palettes.SetDark();
    // The new palette reaches the widgets by events.
    ASSERT_TRUE(WaitFor([&] { return IsDark(Table()->palette().color(QPalette::Base)) == dark; }));
    const QPalette& colours = Table()->palette();
    for (int row = 0; row < Shown()->rowCount(); ++row) {
      const QVariant colour = Shown()->index(row, Model::COL_END).data(Qt::ForegroundRole);
      if (IdOfShown(row) % 3 != 0) {
        EXPECT_FALSE(colour.isValid()) << row;  // the theme's own text
        continue;
      }
      ASSERT_TRUE(colour.canConvert<QColor>()) << row;
      const QColor failed = colour.value<QColor>();
      for (QPalette::ColorRole shade : {QPalette::Base, QPalette::AlternateBase})
        EXPECT_GE(Contrast(failed, colours.color(shade)), TEXT_CONTRAST) << shade;
      // Told apart from the normal rows' text, not only by its words.
      EXPECT_NE(failed, colours.color(QPalette::Text));
    }
  }
}

// A real engine behind a live view that remembers into a state file.
class UiConnectionLogRun : public testing::Test {
 protected:
  void SetUp() override {
    m_state = std::make_unique<CWindowState>(QString::fromStdString(m_dir.File("zarnel.ini")));
    m_view = std::make_unique<CLiveView>(m_relay, m_state.get());
    m_view->show();
    m_portIn = test::FreePort();
  }
  void TearDown() override {
    StopRun();
    m_view.reset();
  }

  RELAY_SETTINGS Settings(uint16_t portOut) const {
    RELAY_SETTINGS settings = test::DefaultSettings(m_portIn, portOut);
    settings.protocol = PROTOCOL_TCP;
    return settings;
  }
  void StartRun(const RELAY_SETTINGS& settings) {
    m_relay.Start(settings);
    ASSERT_TRUE(WaitFor([&] { return m_relay.Counters().threadsInPool == CRelayServer::LoopCount(); }));
  }
  void StopRun() {
    m_relay.Stop();
    EXPECT_TRUE(WaitFor([&] { return m_relay.Counters().running == 0; }, 30000));
  }
  bool TickUntilRows(int rows) {
    return WaitFor([&] {
      m_view->Tick();
      return Log().RowCount() >= rows;
    });
  }
  CConnectionLog& Log() const { return *m_view->Log(); }
  QString Cell(int row, int column) const { return Log().Model()->index(row, column).data().toString(); }
  QString LogLine(int row) const { return Q(Log().Model()->LogLine(row)); }

  TempDir m_dir;
  std::unique_ptr<CWindowState> m_state;
  CRelayServer m_relay;
  std::unique_ptr<CLiveView> m_view;
  uint16_t m_portIn = 0;
};

TEST_F(UiConnectionLogRun, ClosedPortOutFailsEveryClientInRedWithItsError) {
  // First a run to a server that takes five bytes, so one row ends well.
  std::atomic<bool> gotThem{false};
  test::ScriptedServer server([&](int fd) {
    if (test::ReceiveUpTo(fd, 5) == "hello") gotThem = true;
    test::WaitForClose(fd, 10000);
  });
  StartRun(Settings(server.port()));
  int fd = test::ConnectLoopback(m_portIn);
  const uint16_t wellPort = test::LocalPort(fd);
  ASSERT_TRUE(test::SendAll(fd, "hello"));
  ASSERT_TRUE(WaitFor([&] { return gotThem.load(); }));
  test::CloseFd(fd);
  ASSERT_TRUE(TickUntilRows(1));
  StopRun();

  const uint16_t closed = FreeLoopbackPort();
  StartRun(Settings(closed));
  std::vector<uint16_t> failedPorts;
  for (int i = 0; i < 2; ++i) {
    fd = test::ConnectLoopback(m_portIn);
    failedPorts.push_back(test::LocalPort(fd));
    EXPECT_TRUE(test::WaitForClose(fd, 10000));
    test::CloseFd(fd);
  }
  ASSERT_TRUE(TickUntilRows(3)) << Log().RowCount();
  ASSERT_EQ(Log().RowCount(), 3);

  EXPECT_EQ(Cell(0, Model::COL_CLIENT), QStringLiteral("127.0.0.1:%1").arg(wellPort));
  EXPECT_EQ(Cell(0, Model::COL_END), QStringLiteral("client closed"));
  EXPECT_EQ(Cell(0, Model::COL_FROM_CLIENT), QStringLiteral("5 B"));
  EXPECT_EQ(Cell(0, Model::COL_CAUSE), QString());
  EXPECT_TRUE(LogLine(0).contains(QStringLiteral(" dest=127.0.0.1:%1 ").arg(server.port()))) << LogLine(0).toStdString();
  const QString refused = Q(std::to_string(ECONNREFUSED) + " " + SystemWords(ECONNREFUSED));
  for (int row : {1, 2}) {
    SCOPED_TRACE(row);
    EXPECT_EQ(Cell(row, Model::COL_CLIENT), QStringLiteral("127.0.0.1:%1").arg(failedPorts[size_t(row - 1)]));
    EXPECT_EQ(Cell(row, Model::COL_END), QStringLiteral("connect failed"));
    EXPECT_EQ(Cell(row, Model::COL_CAUSE), refused);
    EXPECT_TRUE(Log().Model()->index(row, 0).data(Qt::ForegroundRole).isValid());
    // Each row keeps the route of its own run.
    EXPECT_TRUE(LogLine(row).contains(QStringLiteral(" dest=127.0.0.1:%1 ").arg(closed))) << LogLine(row).toStdString();
  }
  EXPECT_EQ(m_view->Failures().Count(), 2u);

  // Only the failures, and so on the next start.
  ClickBox(Log().OnlyFailures());
  EXPECT_EQ(Log().Table()->model()->rowCount(), 2);
  EXPECT_EQ(m_state->Value(QStringLiteral("LiveView/OnlyFailures")).toBool(), true);
  CLiveView next(m_relay, m_state.get());
  EXPECT_TRUE(next.Log()->OnlyFailures()->isChecked());
}

TEST_F(UiConnectionLogRun, ProxyRefusalCopiesAsCsvAndAsLogLines) {
  const char* const status = "HTTP/1.0 403 \"No\", go away";
  test::ScriptedServer proxy([&](int fd) {
    if (test::ReceiveSome(fd, 10000).empty()) return;
    test::SendAll(fd, std::string(status) + "\r\n\r\n");
    test::WaitForClose(fd, 10000);
  });
  RELAY_SETTINGS settings = Settings(FreeLoopbackPort());
  settings.proxyType = PROXY_HTTPS;
  settings.proxyHost = "127.0.0.1";
  settings.proxyPort = proxy.port();
  StartRun(settings);
  int fd = test::ConnectLoopback(m_portIn);
  const uint16_t port = test::LocalPort(fd);
  EXPECT_TRUE(test::WaitForClose(fd, 10000));
  test::CloseFd(fd);
  ASSERT_TRUE(TickUntilRows(1));

  // The status line whole in its cell, and room for all of it.
  QTableView* table = Log().Table();
  EXPECT_EQ(Cell(0, Model::COL_CAUSE), QString::fromUtf8(status));
  EXPECT_GE(table->columnWidth(Model::COL_CAUSE), table->fontMetrics().horizontalAdvance(QString::fromUtf8(status)));

  QClipboard* clipboard = QGuiApplication::clipboard();
  clipboard->clear();
  // The copy's shortcut belongs to the table: it must have the focus of
  // the active window, which a busy machine gives it only later.
  table->window()->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(table->window()));
  table->setFocus();
  ASSERT_TRUE(QTest::qWaitFor([&] { return table->hasFocus(); }));
  table->selectAll();
  QTest::keySequence(table, QKeySequence::Copy);
  CsvRecords records;
  ASSERT_TRUE(ReadCsv(clipboard->text().toStdString(), &records)) << clipboard->text().toStdString();
  ASSERT_EQ(records.size(), 2u);
  ASSERT_EQ(records[0].size(), records[1].size());
  std::map<std::string, std::string> fields;
  for (size_t i = 0; i < records[0].size(); ++i) fields[records[0][i]] = records[1][i];
  const std::string line = Log().Model()->LogLine(0);
  EXPECT_EQ(fields["time_utc"], line.substr(0, line.find(' ')));
  EXPECT_EQ(fields["client"], "127.0.0.1:" + std::to_string(port));
  EXPECT_EQ(fields["route"], "CONNECT");
  EXPECT_EQ(fields["proxy"], "127.0.0.1:" + std::to_string(proxy.port()));
  EXPECT_EQ(fields["end"], "proxy refused");
  EXPECT_EQ(fields["from_client"], "0");
  EXPECT_EQ(fields["cause"], status);

  // The context menu's other copy: the lines zarnel-relay writes.
  QAction* lines = nullptr;
  for (QAction* action : table->actions())
    if (action->text() == QStringLiteral("Copy as log lines")) lines = action;
  ASSERT_NE(lines, nullptr);
  lines->trigger();
  EXPECT_EQ(clipboard->text(), Q(line + "\n"));
}

// 10,000 clients refused one after another while the view ticks, then
// 2,000 more before one tick: it keeps exactly the last thousand, in the
// order they came. Each tick's time is printed and recorded, not asserted.
TEST_F(UiConnectionLogRun, BurstOfTenThousandKeepsTheLastThousandInOrder) {
  constexpr int CLIENTS = 10000;
  RELAY_SETTINGS settings = Settings(FreeLoopbackPort());
  settings.filterMode = FILTER_ALLOW_EXCEPT;
  settings.filterText = "0.0.0.0/0";
  StartRun(settings);
  m_view->Tick();
  const uint64_t droppedBefore = m_relay.Counters().endedDropped;
  std::vector<uint16_t> ports;
  ports.reserve(CLIENTS);
  std::atomic<bool> done{false};
  std::thread clients([&] {
    for (int i = 0; i < CLIENTS; ++i) {
      int fd = test::ConnectLoopback(m_portIn);
      if (fd < 0) break;
      ports.push_back(test::LocalPort(fd));
      test::CloseFd(fd);
    }
    done = true;
  });
  std::vector<int64_t> tickUs, paintUs;
  // Each tick changes the table in one insertion and at most one removal.
  QSignalSpy inserted(Log().Model(), &QAbstractItemModel::rowsInserted);
  QSignalSpy removed(Log().Model(), &QAbstractItemModel::rowsRemoved);
  int mostInserted = 0, mostRemoved = 0;
  const Clock::time_point end = Clock::now() + std::chrono::seconds(90);
  uint64_t seen = 0;
  while (Clock::now() < end) {
    const bool last = done.load();
    m_relay.WaitForEndedPairs(100);
    const Clock::time_point t0 = Clock::now();
    inserted.clear();
    removed.clear();
    m_view->Tick();
    const Clock::time_point t1 = Clock::now();
    mostInserted = std::max<int>(mostInserted, static_cast<int>(inserted.size()));
    mostRemoved = std::max<int>(mostRemoved, static_cast<int>(removed.size()));
    QCoreApplication::processEvents();
    const uint64_t now = Log().Model()->Appended();
    if (now != seen) {
      tickUs.push_back(std::chrono::duration_cast<std::chrono::microseconds>(t1 - t0).count());
      paintUs.push_back(std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - t1).count());
    }
    seen = now;
    if (last && seen + (m_relay.Counters().endedDropped - droppedBefore) >= ports.size()) break;
  }
  clients.join();
  ASSERT_EQ(ports.size(), size_t(CLIENTS));
  EXPECT_EQ(mostInserted, 1);
  EXPECT_EQ(mostRemoved, 1);
  ASSERT_EQ(Log().RowCount(), Model::KEPT);
  for (int row = 0; row < Model::KEPT; ++row) {
    ASSERT_EQ(Log().Model()->Ended(row).client.port, ports[size_t(CLIENTS - Model::KEPT + row)]) << row;
    ASSERT_EQ(Log().Model()->Ended(row).reason, PAIR_END_FILTERED) << row;
  }
  EXPECT_TRUE(Log().Table()->isVisible());

  // Then a burst with no tick meanwhile: the engine keeps its last records
  // and lets the older ones go; one tick brings the last thousand.
  constexpr int UNTAKEN = 2000;
  const uint64_t droppedThen = m_relay.Counters().endedDropped;
  std::vector<uint16_t> more;
  for (int i = 0; i < UNTAKEN; ++i) {
    int fd = test::ConnectLoopback(m_portIn);
    ASSERT_GE(fd, 0) << i;
    more.push_back(test::LocalPort(fd));
    test::CloseFd(fd);
  }
  // Without the event loop, where the view's own timer would take them.
  ASSERT_TRUE(test::WaitUntil([&] {
    return m_relay.Counters().endedDropped - droppedThen == UNTAKEN - CRelayServer::ENDED_KEPT;
  })) << m_relay.Counters().endedDropped - droppedThen;
  const Clock::time_point t0 = Clock::now();
  m_view->Tick();
  const int64_t fullTickUs = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - t0).count();
  for (int row = 0; row < Model::KEPT; ++row)
    ASSERT_EQ(Log().Model()->Ended(row).client.port, more[size_t(UNTAKEN - Model::KEPT + row)]) << row;
  RecordProperty("full_take_tick_wall_us", std::to_string(fullTickUs));

  ASSERT_FALSE(tickUs.empty());
  const auto report = [&](const char* name, std::vector<int64_t> us) {
    std::sort(us.begin(), us.end());
    const std::string median = std::to_string(us[us.size() / 2]), max = std::to_string(us.back());
    RecordProperty(std::string(name) + "_median", median);
    RecordProperty(std::string(name) + "_max", max);
    std::printf(" %s median %s max %s;", name, median.c_str(), max.c_str());
  };
  std::printf("%d refused clients, %zu ticks with records (%llu records taken, %llu dropped by the engine):",
              CLIENTS, tickUs.size(), static_cast<unsigned long long>(seen),
              static_cast<unsigned long long>(droppedThen - droppedBefore));
  report("tick_wall_us", tickUs);
  report("repaint_wall_us", paintUs);
  std::printf(" then %d records in one tick: %lld us\n", CRelayServer::ENDED_KEPT, static_cast<long long>(fullTickUs));
}

}  // namespace
