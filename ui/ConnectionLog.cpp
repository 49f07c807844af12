#include "ConnectionLog.h"

#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMenu>
#include <QScrollBar>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>

#include "ColourContrast.h"
#include "EndedPairCsv.h"
#include "EndedPairModel.h"
#include "WindowState.h"

namespace {

const QString ONLY_FAILURES_KEY = QStringLiteral("LiveView/OnlyFailures");

// The palette has no role for errors: failed rows take this hue, as light
// or dark as the theme's row shades need to read it.
const QColor FAILURE_HUE(0xc0, 0x18, 0x18);

// Room around a cell's text for its margins and the grid.
constexpr int CELL_PADDING = 16;

// The rows that ended in a failure, or all of them.
class CFailedOnly : public QSortFilterProxyModel {
 public:
  using QSortFilterProxyModel::QSortFilterProxyModel;

  void SetOn(bool on) {
    if (on == m_on) return;
    m_on = on;
    invalidateRowsFilter();
  }

 protected:
  bool filterAcceptsRow(int row, const QModelIndex& parent) const override {
    return !m_on || sourceModel()->index(row, 0, parent).data(CEndedPairModel::FAILED_ROLE).toBool();
  }

 private:
  bool m_on = false;
};

}  // namespace

CConnectionLog::CConnectionLog(QWidget* parent) : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  m_onlyFailures = new QCheckBox(tr("Only failures"), this);
  m_onlyFailures->setObjectName(QStringLiteral("onlyFailures"));
  m_table = new QTableView(this);
  m_table->setObjectName(QStringLiteral("endedPairs"));
  layout->addWidget(m_onlyFailures);
  layout->addWidget(m_table);
  m_model = new CEndedPairModel(this);
  m_shown = new CFailedOnly(this);
  m_shown->setSourceModel(m_model);
  CreateTable();
  CreateActions();
  UpdateFailedColour();
  connect(m_onlyFailures, &QCheckBox::toggled, this, &CConnectionLog::SetOnlyFailures);
  connect(m_model, &QAbstractItemModel::rowsInserted, this,
          [this](const QModelIndex&, int first, int last) { WidenCause(first, last); });
}

void CConnectionLog::CreateTable() {
  m_table->setModel(m_shown);
  m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
  m_table->setSelectionMode(QAbstractItemView::ExtendedSelection);
  m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  m_table->setAlternatingRowColors(true);
  m_table->setWordWrap(false);
  m_table->setTextElideMode(Qt::ElideNone);
  m_table->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  // Rows of one height, so a thousand new ones cost no measuring.
  QHeaderView* rows = m_table->verticalHeader();
  rows->setSectionResizeMode(QHeaderView::Fixed);
  rows->hide();
  // The error column grows to its widest text as rows come (WidenCause),
  // so no text is ever cut; the others from sample texts, set once.
  m_table->horizontalHeader()->setStretchLastSection(false);
  const QFontMetrics metrics(m_table->font());
  const char* const widest[] = {"2026-12-19 23:59:59", "255.255.255.255:65535", "refused by the filter",
                                "999 kB", "999 kB", "59 min 59 s", "255.255.255.255:65535", ""};
  static_assert(sizeof widest / sizeof widest[0] == CEndedPairModel::COLUMN_COUNT);
  for (int column = 0; column < CEndedPairModel::COLUMN_COUNT; ++column) {
    const QString header = m_model->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
    const int width = std::max(metrics.horizontalAdvance(QString::fromUtf8(widest[column])),
                               metrics.horizontalAdvance(header));
    m_table->setColumnWidth(column, width + CELL_PADDING);
  }
  m_table->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(m_table, &QWidget::customContextMenuRequested, this, &CConnectionLog::ShowMenu);
}

void CConnectionLog::CreateActions() {
  const auto copy = [](const QString& text) {
    if (!text.isEmpty()) QGuiApplication::clipboard()->setText(text);
  };
  m_copyCsv = new QAction(tr("Copy as CSV"), m_table);
  m_copyCsv->setShortcut(QKeySequence::Copy);
  m_copyCsv->setShortcutContext(Qt::WidgetShortcut);
  connect(m_copyCsv, &QAction::triggered, this, [this, copy] { copy(SelectedCsv()); });
  m_copyLines = new QAction(tr("Copy as log lines"), m_table);
  connect(m_copyLines, &QAction::triggered, this, [this, copy] { copy(SelectedLines()); });
  m_table->addAction(m_copyCsv);
  m_table->addAction(m_copyLines);
}

void CConnectionLog::ShowMenu(const QPoint& position) {
  const bool any = m_table->selectionModel()->hasSelection();
  m_copyCsv->setEnabled(any);
  m_copyLines->setEnabled(any);
  QMenu menu;
  menu.addAction(m_copyCsv);
  menu.addAction(m_copyLines);
  menu.addSeparator();
  menu.addAction(tr("Select all"), m_table, &QAbstractItemView::selectAll);
  menu.exec(m_table->viewport()->mapToGlobal(position));
  m_copyCsv->setEnabled(true);
  m_copyLines->setEnabled(true);
}

void CConnectionLog::Remember(CWindowState* state) {
  m_state = nullptr;
  if (state != nullptr) m_onlyFailures->setChecked(state->Flag(ONLY_FAILURES_KEY));
  m_state = state;
}

void CConnectionLog::SetOnlyFailures(bool on) {
  static_cast<CFailedOnly*>(m_shown)->SetOn(on);
  m_table->scrollToBottom();
  if (m_state != nullptr) m_state->SetValue(ONLY_FAILURES_KEY, on);
}

void CConnectionLog::Add(const ENDED_PAIR* ended, int count, const PAIR_ROUTE& route) {
  if (count <= 0) return;
  const QScrollBar* bar = m_table->verticalScrollBar();
  const bool follow = bar->value() >= bar->maximum();
  // The top row a user reads, by its number among all rows ever added.
  int64_t topNumber = -1;
  if (const QModelIndex top = m_table->indexAt(QPoint(0, 0)); !follow && top.isValid()) {
    topNumber = static_cast<int64_t>(m_model->Appended()) - m_model->rowCount() +
                m_shown->mapToSource(top).row();
  }
  m_model->Append(ended, count, route);
  if (follow) {
    m_table->scrollToBottom();
    return;
  }
  if (topNumber < 0) return;
  // The oldest rows went from above it: it stays at the top, or, fallen
  // out itself, the oldest row kept takes its place.
  const int64_t row = topNumber - (static_cast<int64_t>(m_model->Appended()) - m_model->rowCount());
  const QModelIndex index =
      row >= 0 ? m_shown->mapFromSource(m_model->index(static_cast<int>(row), 0)) : m_shown->index(0, 0);
  if (index.isValid()) m_table->scrollTo(index, QAbstractItemView::PositionAtTop);
}

int CConnectionLog::RowCount() const { return m_model->rowCount(); }

std::vector<int> CConnectionLog::SelectedRows() const {
  std::vector<int> rows;
  for (const QModelIndex& index : m_table->selectionModel()->selectedRows())
    rows.push_back(m_shown->mapToSource(index).row());
  std::sort(rows.begin(), rows.end());
  return rows;
}

QString CConnectionLog::SelectedCsv() const {
  const std::vector<int> rows = SelectedRows();
  if (rows.empty()) return QString();
  std::string text = EndedPairCsvHeader();
  for (int row : rows) text += m_model->CsvRecord(row);
  return QString::fromStdString(text);
}

QString CConnectionLog::SelectedLines() const {
  std::string text;
  for (int row : SelectedRows()) text += m_model->LogLine(row) + "\n";
  return QString::fromStdString(text);
}

QString CConnectionLog::AllLines() const {
  std::string text;
  for (int row = 0; row < m_model->rowCount(); ++row) text += m_model->LogLine(row) + "\n";
  return QString::fromStdString(text);
}

void CConnectionLog::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::PaletteChange) UpdateFailedColour();
}

void CConnectionLog::UpdateFailedColour() {
  // Readable on both shades of the alternating rows. The table's palette
  // is this widget's, but may reach it after this widget's event.
  const QPalette& colours = palette();
  const QColor onBase = ReadableOn(FAILURE_HUE, colours.color(QPalette::Base));
  m_model->SetFailedColour(ReadableOn(onBase, colours.color(QPalette::AlternateBase)));
}

void CConnectionLog::WidenCause(int first, int last) {
  const QFontMetrics metrics(m_table->font());
  int width = m_table->columnWidth(CEndedPairModel::COL_CAUSE);
  QString measured;
  for (int row = first; row <= last; ++row) {
    const QString text = m_model->index(row, CEndedPairModel::COL_CAUSE).data().toString();
    // A burst repeats its cause: measure each text once in a row.
    if (text.isEmpty() || text == measured) continue;
    measured = text;
    width = std::max(width, metrics.horizontalAdvance(text) + CELL_PADDING);
  }
  if (width > m_table->columnWidth(CEndedPairModel::COL_CAUSE))
    m_table->setColumnWidth(CEndedPairModel::COL_CAUSE, width);
}
