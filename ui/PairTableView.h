#pragma once
// The live view's table of open pairs: one line above it for what is the
// same for every pair of the run ("To 127.0.0.1:80 · direct · HTTP"), then
// a row per pair with a Close link. The header's context menu shows or
// hides columns; their widths, order, visibility and the sort are kept in
// the window state under STATE_KEY. Delete closes the selected pairs.
// UI thread only.
#include <QString>
#include <QWidget>

#include <memory>

#include "RelayServer.h"

class CPairTableModel;
class CWindowState;
class QLabel;
class QMenu;
class QSortFilterProxyModel;
class QTableView;

class CPairTableView : public QWidget {
  Q_OBJECT

 public:
  static constexpr const char* STATE_KEY = "LiveView/PairColumns";

  // `relay` and `state` (may be null: nothing remembered) outlive the view.
  CPairTableView(CRelayServer& relay, CWindowState* state, QWidget* parent = nullptr);

  // The pairs open now in the run of `route`.
  void Update(const PAIR_INFO* pairs, int count, const RELAY_ROUTE& route);
  // Ends the pair shown in `row` of the (sorted) table: false when it is
  // no longer open.
  bool CloseRow(int row);
  // Ends the pairs of the selected rows; how many were still open.
  int CloseSelected();
  // The header's menu: a check per column.
  std::unique_ptr<QMenu> ColumnMenu();

  // "To example.org:80 · CONNECT via 10.0.0.1:3128 · HTTP"; empty before
  // the first run.
  static QString RouteText(const RELAY_ROUTE& route);

  QTableView* Table() const { return m_table; }
  CPairTableModel* Pairs() const { return m_pairs; }
  QLabel* RouteLine() const { return m_routeLine; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void ApplyDefaults();
  bool Restore();
  void Remember();
  void ShowRowMenu(const QPoint& position);

  CRelayServer& m_relay;
  CWindowState* m_state;
  QLabel* m_routeLine = nullptr;  // these belong to the widget
  CPairTableModel* m_pairs = nullptr;
  QSortFilterProxyModel* m_sorted = nullptr;
  QTableView* m_table = nullptr;
};
