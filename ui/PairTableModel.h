#pragma once
// The open pairs as table rows, one per pair id, updated in place from each
// snapshot: rows of pairs still open change their cells, rows of ended
// pairs go, new pairs are appended. A sort or a selection on top of the
// model survives the updates. Each cell gives its text for display and its
// raw value under SORT_ROLE. UI thread only.
#include <QAbstractTableModel>

#include <cstdint>
#include <vector>

#include "PairRecords.h"
#include "PairText.h"

class CPairTableModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  enum COLUMN : int {
    COL_CLIENT,
    COL_DESTINATION,
    COL_ROUTE,
    COL_PROTOCOL,
    COL_PHASE,
    COL_FROM_CLIENT,
    COL_TO_CLIENT,
    COL_AGE,
    COL_IDLE,
    COL_CLOSE,  // "Close": a click ends the row's pair
    COLUMN_COUNT
  };
  static constexpr int SORT_ROLE = Qt::UserRole;
  static constexpr int ID_ROLE = Qt::UserRole + 1;

  explicit CPairTableModel(QObject* parent = nullptr);

  // The pairs open now, in any order; `route` is where the run sends them.
  void Update(const PAIR_INFO* pairs, int count, const PAIR_ROUTE& route);
  const PAIR_INFO& Pair(int row) const { return m_rows[static_cast<size_t>(row)]; }

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

 private:
  int RowOf(uint64_t id) const;
  void RemoveEnded(const PAIR_INFO* pairs, int count);

  std::vector<PAIR_INFO> m_rows;
  PAIR_ROUTE m_route;
  QString m_destination;
  QString m_proxy;
};

// "45 s", "12 min 5 s", "3 h 20 min" for a span in milliseconds.
QString SpanText(int64_t ms);
