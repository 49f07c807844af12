#pragma once
// The last KEPT ended pairs as table rows, oldest first: a fixed ring, so
// a burst of records costs one removal of the oldest rows and one insertion
// of the new ones, never a row at a time. Each row keeps the route its run
// had, for its log line. UI thread only.
#include <QAbstractTableModel>
#include <QColor>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "PairRecords.h"
#include "PairText.h"

class CEndedPairModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  enum COLUMN : int {
    COL_TIME,  // local time; the date too when not today
    COL_CLIENT,
    COL_END,
    COL_FROM_CLIENT,
    COL_TO_CLIENT,
    COL_DURATION,
    COL_REMOTE,
    COL_CAUSE,  // the error, whole
    COLUMN_COUNT
  };
  static constexpr int KEPT = 1000;
  static constexpr int FAILED_ROLE = Qt::UserRole;

  explicit CEndedPairModel(QObject* parent = nullptr);

  // `count` records, oldest first, of pairs that ran on `route`.
  void Append(const ENDED_PAIR* ended, int count, const PAIR_ROUTE& route);
  // The text colour of failed rows; an invalid colour for the view's own.
  void SetFailedColour(const QColor& colour);

  const ENDED_PAIR& Ended(int row) const { return Row(row).ended; }
  // The line zarnel-relay writes for the row.
  std::string LogLine(int row) const;
  std::string CsvRecord(int row) const;
  // Every record appended, those fallen out too: the first row kept is
  // number Appended() - rowCount().
  uint64_t Appended() const { return m_appended; }

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

 private:
  struct ROW {
    ENDED_PAIR ended;
    std::shared_ptr<const PAIR_ROUTE> route;
  };
  const ROW& Row(int row) const { return m_rows[static_cast<size_t>((m_first + row) % KEPT)]; }
  QString Text(const ROW& row, int column) const;

  std::vector<ROW> m_rows;  // KEPT slots; row 0 in m_first
  int m_first = 0;
  int m_count = 0;
  uint64_t m_appended = 0;
  std::shared_ptr<const PAIR_ROUTE> m_route;
  QColor m_failed;
};

// "09:10:00" for a moment of today in local time, else "2026-12-19 09:10:00".
QString LocalTimeText(int64_t msSinceEpoch);
