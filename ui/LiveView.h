#pragma once
// The live view: the throughput graph, the open pairs
// with a Close per row, and the log of ended pairs, all pulled from the
// engine once a second by one UI-thread timer (Tick). The timer runs from
// construction, shown or not, so the graph and the log miss nothing; the
// table is refreshed only while the window is shown.
//
// Throughput "in" is the change of m_inboundBytesRead (bytes read from
// clients), "out" the change of m_inboundBytesSent (bytes sent to clients).
// UI thread only.
#include <QString>
#include <QTimer>
#include <QWidget>

#include <cstdint>
#include <string>
#include <vector>

#include "FailureTally.h"
#include "PairRecords.h"
#include "PairText.h"
#include "RelayServer.h"

class CConnectionLog;
class CWindowState;
class CPairTableModel;
class CPairTableView;
class CThroughputGraph;
class QTableView;

class CLiveView : public QWidget {
  Q_OBJECT

 public:
  static constexpr int TICK_MS = 1000;

  // `state` (may be null: nothing remembered) outlives the view.
  explicit CLiveView(CRelayServer& relay, CWindowState* state = nullptr, QWidget* parent = nullptr);
  ~CLiveView() override;

  // One second's work: a throughput sample, the ended pairs into the log,
  // the open pairs into the table. Bounded: fixed buffers, no growth.
  void Tick();
  // Ends the pair shown in `row` of the (sorted) table: false when it is
  // no longer open.
  bool CloseRow(int row);

  CThroughputGraph* Graph() const { return m_graph; }
  CPairTableView* PairTable() const { return m_pairTable; }
  QTableView* Table() const;
  CPairTableModel* Pairs() const;
  CConnectionLog* Log() const { return m_log; }
  // The failed connections among those taken since the last reset (the
  // window resets it at each Start).
  const CFailureTally& Failures() const { return m_failures; }
  void ResetFailures() { m_failures.Reset(); }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void CreateTable();
  void CreateLog();
  void SampleTotals();
  void TakeEnded();
  void RefreshPairs();
  void UpdateRoute();

  CRelayServer& m_relay;
  CWindowState* m_state;
  QTimer m_timer;
  CThroughputGraph* m_graph = nullptr;  // these three belong to the window
  CPairTableView* m_pairTable = nullptr;
  CConnectionLog* m_log = nullptr;

  bool m_haveTotals = false;
  bool m_sampledRun = false;  // the last sample was of a running relay
  uint64_t m_lastIn = 0;
  uint64_t m_lastOut = 0;
  PAIR_ROUTE m_route;
  CFailureTally m_failures;
  std::vector<PAIR_INFO> m_open;    // SLOT_COUNT records, filled by each snapshot
  std::vector<ENDED_PAIR> m_ended;  // a tick's takes of ENDED_KEPT records
};
