#pragma once
// The open pairs as table rows, one per pair id, updated in place from each
// snapshot: rows of pairs still open change their cells, rows of ended
// pairs go, new pairs are appended. A sort or a selection on top of the
// model survives the updates. Each cell gives its text for display and its
// raw value under SORT_ROLE. UI thread only.
//
// Each row keeps a few samples of its pair's byte counts, at least
// RATE_STEP_MS apart by the pair's own age, so the rates cover about the
// last RATE_WINDOW_MS however often the snapshots come: a fixed ring per
// row, nothing grows per snapshot.
#include <QAbstractTableModel>

#include <array>
#include <cstdint>
#include <vector>

#include "PairRecords.h"

class CPairTableModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  enum COLUMN : int {
    COL_CLIENT,
    COL_PHASE,
    COL_FROM_CLIENT,
    COL_TO_CLIENT,
    COL_RATE_IN,   // bytes per second from the client
    COL_RATE_OUT,  // bytes per second to the client
    COL_AGE,
    COL_IDLE,
    COL_CLOSE,  // "Close": a click ends the row's pair
    COLUMN_COUNT
  };
  // Raised when the columns change their meaning: a remembered layout of
  // other columns is then dropped.
  static constexpr int LAYOUT = 1;
  static constexpr int SORT_ROLE = Qt::UserRole;
  static constexpr int ID_ROLE = Qt::UserRole + 1;
  static constexpr int RATE_SAMPLES = 5;
  static constexpr int64_t RATE_STEP_MS = 1000;
  static constexpr int64_t RATE_WINDOW_MS = RATE_SAMPLES * RATE_STEP_MS;

  explicit CPairTableModel(QObject* parent = nullptr);

  // The pairs open now, in any order.
  void Update(const PAIR_INFO* pairs, int count);
  const PAIR_INFO& Pair(int row) const { return m_rows[static_cast<size_t>(row)].pair; }
  // Bytes per second over the last seconds of the pair's life.
  uint64_t RateIn(int row) const { return m_rows[static_cast<size_t>(row)].rateIn; }
  uint64_t RateOut(int row) const { return m_rows[static_cast<size_t>(row)].rateOut; }

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

 private:
  struct SAMPLE {
    int64_t ageMs;
    uint64_t fromClient;
    uint64_t toClient;
  };
  struct ROW {
    PAIR_INFO pair;
    std::array<SAMPLE, RATE_SAMPLES> kept;  // a ring, `next` is the oldest once full
    int keptCount;
    int next;
    uint64_t rateIn;
    uint64_t rateOut;
    // Takes `now` (the same pair, later): false when no cell changed.
    bool Note(const PAIR_INFO& now);
  };

  int RowOf(uint64_t id) const;
  void RemoveEnded(const PAIR_INFO* pairs, int count);

  std::vector<ROW> m_rows;
};
