#include "LiveView.h"

#include <QSplitter>
#include <QVBoxLayout>

#include <algorithm>

#include "ConnectionLog.h"
#include "PairTableView.h"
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
  setWindowTitle(tr("Zarnel Live View"));
  auto* layout = new QVBoxLayout(this);
  auto* splitter = new QSplitter(Qt::Vertical, this);
  layout->addWidget(splitter);
  m_graph = new CThroughputGraph(m_state, splitter);
  m_pairTable = new CPairTableView(relay, state, splitter);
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
  m_pairTable->setObjectName(QStringLiteral("pairTable"));
}

QTableView* CLiveView::Table() const { return m_pairTable->Table(); }
CPairTableModel* CLiveView::Pairs() const { return m_pairTable->Pairs(); }

void CLiveView::CreateLog() {
  m_log->setObjectName(QStringLiteral("log"));
  m_log->Remember(m_state);
}

bool CLiveView::CloseRow(int row) { return m_pairTable->CloseRow(row); }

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
  const RELAY_ROUTE route = m_relay.Route();
  const int32_t room = std::max<int32_t>(route.maxClients, MAX_CONNECTIONS);
  m_open.resize(static_cast<size_t>(room));
  const int count = m_relay.SnapshotPairs(m_open.data(), static_cast<int>(m_open.size()));
  m_pairTable->Update(m_open.data(), count, route);
}
