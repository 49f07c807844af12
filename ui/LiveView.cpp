#include "LiveView.h"

#include <QFontMetrics>
#include <QHeaderView>
#include <QMenu>
#include <QSortFilterProxyModel>
#include <QSplitter>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>

#include "ConnectionLog.h"
#include "PairTableModel.h"
#include "ThroughputGraph.h"

namespace {

// The buffer holds all the engine keeps; a call that fills it is followed
// by one more for the pairs that ended meanwhile, the rest wait a tick.
constexpr int TAKE_ROUNDS = 2;

// Since the last sample; a total below the last one belongs to a new run.
uint64_t Delta(uint64_t now, uint64_t* last) {
  const uint64_t delta = now >= *last ? now - *last : now;
  *last = now;
  return delta;
}

}  // namespace

CLiveView::CLiveView(CRelayServer& relay, CWindowState* state, QWidget* parent)
    : QWidget(parent, Qt::Window),
      m_relay(relay),
      m_state(state),
      m_open(SLOT_COUNT),
      m_ended(TAKE_ROUNDS * CRelayServer::ENDED_KEPT) {
  setWindowTitle(QStringLiteral("Zarnel Live View"));
  auto* layout = new QVBoxLayout(this);
  auto* splitter = new QSplitter(Qt::Vertical, this);
  layout->addWidget(splitter);
  m_graph = new CThroughputGraph(m_state, splitter);
  m_pairs = new CPairTableModel(this);
  m_table = new QTableView(splitter);
  m_log = new CConnectionLog(splitter);
  m_graph->setObjectName(QStringLiteral("throughput"));
  CreateTable();
  CreateLog();
  resize(1000, 720);
  splitter->setSizes({240, 280, 200});
  m_timer.setInterval(TICK_MS);
  connect(&m_timer, &QTimer::timeout, this, &CLiveView::Tick);
  m_timer.start();
}

CLiveView::~CLiveView() = default;

void CLiveView::CreateTable() {
  m_sorted = new QSortFilterProxyModel(this);
  m_sorted->setSourceModel(m_pairs);
  m_sorted->setSortRole(CPairTableModel::SORT_ROLE);
  m_sorted->setDynamicSortFilter(true);
  m_table->setObjectName(QStringLiteral("pairs"));
  m_table->setModel(m_sorted);
  m_table->setSortingEnabled(true);
  m_table->sortByColumn(CPairTableModel::COL_AGE, Qt::DescendingOrder);
  m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
  m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  m_table->verticalHeader()->hide();
  // Widths from sample texts, set once: sizing to the contents would
  // measure every cell again on each tick.
  const QFontMetrics metrics(m_table->font());
  const char* const widest[] = {"255.255.255.255:65535", "127.0.0.1:65535", "HTTP proxy",
                                "Protocol", "proxy handshake", "From client", "To client", "9 min 59 s",
                                "9 min 59 s", "Close"};
  static_assert(sizeof widest / sizeof widest[0] == CPairTableModel::COLUMN_COUNT);
  for (int column = 0; column < CPairTableModel::COLUMN_COUNT; ++column)
    m_table->setColumnWidth(column, metrics.horizontalAdvance(QString::fromUtf8(widest[column])) + 16);
  m_table->horizontalHeader()->setStretchLastSection(true);
  m_table->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(m_table, &QTableView::clicked, this, [this](const QModelIndex& index) {
    if (index.column() == CPairTableModel::COL_CLOSE) CloseRow(index.row());
  });
  connect(m_table, &QWidget::customContextMenuRequested, this, &CLiveView::ShowTableMenu);
}

void CLiveView::CreateLog() {
  m_log->setObjectName(QStringLiteral("log"));
  m_log->Remember(m_state);
}

void CLiveView::ShowTableMenu(const QPoint& position) {
  const QModelIndex index = m_table->indexAt(position);
  if (!index.isValid()) return;
  QMenu menu;
  const QAction* close = menu.addAction(QStringLiteral("Close connection"));
  if (menu.exec(m_table->viewport()->mapToGlobal(position)) == close) CloseRow(index.row());
}

bool CLiveView::CloseRow(int row) {
  const QModelIndex index = m_sorted->index(row, 0);
  if (!index.isValid()) return false;
  return m_relay.CloseOnePair(index.data(CPairTableModel::ID_ROLE).toULongLong());
}

void CLiveView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // The table rests while the window is hidden.
  RefreshPairs();
}

void CLiveView::Tick() {
  SampleTotals();
  UpdateRoute();
  TakeEnded();
  if (isVisible()) RefreshPairs();
}

void CLiveView::SampleTotals() {
  const RELAY_COUNTERS counters = m_relay.Counters();
  const uint64_t in = counters.inboundBytesRead;
  const uint64_t out = counters.inboundBytesSent;
  // Stopped since the last tick too: no data, and the next run counts from
  // zero. The tick that finds a run ended still takes its last bytes.
  if (counters.running == 0 && !m_sampledRun) {
    m_graph->AddGap();
    m_lastIn = m_lastOut = 0;
    m_haveTotals = true;
    return;
  }
  if (!m_haveTotals) {
    m_lastIn = in;
    m_lastOut = out;
    m_haveTotals = true;
  }
  const uint64_t inDelta = Delta(in, &m_lastIn);
  m_graph->AddSample(inDelta, Delta(out, &m_lastOut));
  m_graph->SetTotals(in, out);
  m_sampledRun = counters.running != 0;
}

void CLiveView::UpdateRoute() {
  const RELAY_ROUTE route = m_relay.Route();
  m_route = PairRouteOf(route.addressOut, route.portOut, route.proxyType, route.proxyHost,
                        route.proxyPort);
}

void CLiveView::TakeEnded() {
  // All of a tick's records go to the log at once: one insertion, one
  // removal of the oldest rows.
  int taken = 0;
  for (int round = 0; round < TAKE_ROUNDS; ++round) {
    const int count = m_relay.TakeEndedPairs(m_ended.data() + taken, CRelayServer::ENDED_KEPT);
    if (count <= 0) break;
    taken += count;
    if (count < CRelayServer::ENDED_KEPT) break;
  }
  // Oldest first, so that the last failure is the newest.
  for (int i = 0; i < taken; ++i) m_failures.Note(m_ended[static_cast<size_t>(i)]);
  m_log->Add(m_ended.data(), taken, m_route);
}

void CLiveView::RefreshPairs() {
  // Room for every pair the run may hold.
  const int32_t room = std::max<int32_t>(m_relay.Route().maxClients, MAX_CONNECTIONS);
  m_open.resize(static_cast<size_t>(room));
  const int count = m_relay.SnapshotPairs(m_open.data(), static_cast<int>(m_open.size()));
  m_pairs->Update(m_open.data(), count, m_route);
}
