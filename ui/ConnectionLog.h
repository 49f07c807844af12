#pragma once
// The log of ended pairs as a table, oldest at the top: the last
// CEndedPairModel::KEPT rows, failed ones in a colour of the theme that
// reads on both row shades, and an "Only failures" check box above. New
// rows scroll into sight only while the table is scrolled to its bottom;
// a user reading older rows keeps them in place, even as the oldest fall
// out. The selected rows copy as CSV (Ctrl+C, or the context menu) or as
// zarnel-relay's log lines (the context menu). UI thread only.
#include <QString>
#include <QWidget>

#include <vector>

#include "PairRecords.h"
#include "PairText.h"

class CEndedPairModel;
class QAction;
class CWindowState;
class QCheckBox;
class QSortFilterProxyModel;
class QTableView;

class CConnectionLog : public QWidget {
  Q_OBJECT

 public:
  explicit CConnectionLog(QWidget* parent = nullptr);

  // Takes the "only failures" choice from `state` (may be null: nothing
  // remembered) and keeps each change there.
  void Remember(CWindowState* state);
  // A tick's records, oldest first, of pairs that ran on `route`.
  void Add(const ENDED_PAIR* ended, int count, const PAIR_ROUTE& route);

  CEndedPairModel* Model() const { return m_model; }
  QTableView* Table() const { return m_table; }
  QCheckBox* OnlyFailures() const { return m_onlyFailures; }
  // The rows kept, shown or filtered out.
  int RowCount() const;
  // The selected rows, top to bottom: CSV with its header, or log lines
  // each ended by LF.
  QString SelectedCsv() const;
  QString SelectedLines() const;
  // Every row kept as log lines, oldest first.
  QString AllLines() const;

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void CreateTable();
  void CreateActions();
  void ShowMenu(const QPoint& position);
  void SetOnlyFailures(bool on);
  void UpdateFailedColour();
  void WidenCause(int first, int last);
  std::vector<int> SelectedRows() const;

  CWindowState* m_state = nullptr;
  CEndedPairModel* m_model = nullptr;
  QSortFilterProxyModel* m_shown = nullptr;
  QTableView* m_table = nullptr;
  QCheckBox* m_onlyFailures = nullptr;
  QAction* m_copyCsv = nullptr;
  QAction* m_copyLines = nullptr;
};
