/*
 * Shows the relay's open pairs in a sortable table and closes them on request. Each Update
 * refreshes the route line and feeds the snapshot to the model; a sorting proxy between model and
 * table puts the rows in order. Clicks, the row menu and the Delete key all end in the relay's
 * CloseOnePair, called with the pair's id, because row numbers seen here are those of the sorted
 * table. Header changes are written to the window state and read back when the view is built.
 */
#include "PairTableView.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QSortFilterProxyModel>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>
#include <vector>

#include "ColourContrast.h"
#include "PairTableModel.h"
#include "PairText.h"
#include "PairWords.h"
#include "WindowState.h"

namespace {

// The widest text a column shows in common use: widths set once, as sizing
// to the contents would measure every cell again on each tick.
const char* const WIDEST[] = {"255.255.255.255:65535", "proxy handshake", "999 MB", "999 MB",
                              "999 kB/s", "999 kB/s", "59 min 59 s", "59 min 59 s", "Close"};
// ApplyDefaults indexes this array by column.
static_assert(sizeof WIDEST / sizeof WIDEST[0] == CPairTableModel::COLUMN_COUNT);

QString Text(const std::string& text) { return QString::fromStdString(text); }

// Ahead of the header's own state, which a header of other columns (an
// older or newer table) takes without complaint, widths on the wrong ones.
QByteArray LayoutTag() {
  // With nine columns and layout 1 the tag reads "pair columns 9.1" and a line break. Restore
  // compares it whole, so a change of either number drops the saved layout.
  return QByteArrayLiteral("pair columns ") + QByteArray::number(CPairTableModel::COLUMN_COUNT) + '.' +
         QByteArray::number(CPairTableModel::LAYOUT) + '\n';
}

// The Close links in the theme's link colour, moved just far enough to be
// read on the row's own background (Base, or AlternateBase every other row).
class CLinkDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

 protected:
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
    // The base class must run first: it fills in the palette and the features that the next lines
    // read.
    QStyledItemDelegate::initStyleOption(option, index);
    const QPalette::ColorRole ground =
        option->features & QStyleOptionViewItem::Alternate ? QPalette::AlternateBase : QPalette::Base;
    const QColor link =
        ReadableOn(option->palette.color(QPalette::Link), option->palette.color(ground), TEXT_CONTRAST);
    // Only the Text role changes, so a selected row keeps the theme's own highlighted text colour.
    option->palette.setColor(QPalette::Text, link);
  }
};

}  // namespace

CPairTableView::CPairTableView(CRelayServer& relay, CWindowState* state, QWidget* parent)
    : QWidget(parent), m_relay(relay), m_state(state) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  m_routeLine = new QLabel(this);
  m_routeLine->setObjectName(QStringLiteral("route"));
  m_routeLine->setTextInteractionFlags(Qt::TextSelectableByMouse);
  m_routeLine->hide();
  m_pairs = new CPairTableModel(this);
  m_sorted = new QSortFilterProxyModel(this);
  m_sorted->setSourceModel(m_pairs);
  m_sorted->setSortRole(CPairTableModel::SORT_ROLE);
  // Rows move to their new place as their values change, without another call to sort.
  m_sorted->setDynamicSortFilter(true);
  m_table = new QTableView(this);
  m_table->setObjectName(QStringLiteral("pairs"));
  m_table->setModel(m_sorted);
  m_table->setSortingEnabled(true);
  m_table->setAlternatingRowColors(true);
  m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
  m_table->setSelectionMode(QAbstractItemView::ExtendedSelection);
  m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  m_table->setItemDelegateForColumn(CPairTableModel::COL_CLOSE, new CLinkDelegate(m_table));
  m_table->verticalHeader()->hide();
  // Key presses reach the table, not this widget, so Delete has to be caught by a filter.
  m_table->installEventFilter(this);
  layout->addWidget(m_routeLine);
  layout->addWidget(m_table);

  QHeaderView* header = m_table->horizontalHeader();
  // Runs before the signals below are connected to Remember, so that setting up the header does
  // not write the state, and after sorting is enabled, so that a restored sort indicator also
  // sorts the rows.
  if (!Restore()) ApplyDefaults();
  // Whatever a saved state said of these.
  header->setSectionsMovable(true);
  header->setSectionsClickable(true);
  header->setSortIndicatorShown(true);
  header->setStretchLastSection(true);
  header->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(header, &QWidget::customContextMenuRequested, this,
          [this, header](const QPoint& position) { ColumnMenu()->exec(header->mapToGlobal(position)); });
  connect(header, &QHeaderView::sectionResized, this, &CPairTableView::Remember);
  connect(header, &QHeaderView::sectionMoved, this, &CPairTableView::Remember);
  connect(header, &QHeaderView::sortIndicatorChanged, this, &CPairTableView::Remember);

  m_table->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(m_table, &QWidget::customContextMenuRequested, this, &CPairTableView::ShowRowMenu);
  // The index comes from the proxy, so its row is a sorted one, as CloseRow expects.
  connect(m_table, &QTableView::clicked, this, [this](const QModelIndex& index) {
    if (index.column() == CPairTableModel::COL_CLOSE) CloseRow(index.row());
  });
}

// Also undoes what a refused state may have left behind: restoreState can have moved or hidden
// sections before Restore returned false.
void CPairTableView::ApplyDefaults() {
  QHeaderView* header = m_table->horizontalHeader();
  const QFontMetrics cells(m_table->font());
  const QFontMetrics titles(header->font());
  // Room for the sort arrow beside a title, so that sorting by a column does not cut its title
  // short.
  const int arrow = header->style()->pixelMetric(QStyle::PM_HeaderMarkSize, nullptr, header) +
                    2 * header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
  for (int column = 0; column < CPairTableModel::COLUMN_COUNT; ++column) {
    // Going up from column 0, each section moves to its final place and the ones already placed
    // stay where they are.
    header->moveSection(header->visualIndex(column), column);
    header->setSectionHidden(column, false);
    const QString title = m_pairs->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
    const int width = std::max(cells.horizontalAdvance(QString::fromUtf8(WIDEST[column])),
                               titles.horizontalAdvance(title) + arrow);
    m_table->setColumnWidth(column, width + 16);
  }
  // The longest open pairs come first.
  m_table->sortByColumn(CPairTableModel::COL_AGE, Qt::DescendingOrder);
}

// False means that the caller must apply the defaults: no window state, no saved value or one of
// another type, a tag of other columns, or a header state that cannot be used.
bool CPairTableView::Restore() {
  if (m_state == nullptr) return false;
  const QVariant value = m_state->Value(QString::fromLatin1(STATE_KEY));
  if (value.typeId() != QMetaType::QByteArray) return false;
  const QByteArray saved = value.toByteArray();
  const QByteArray tag = LayoutTag();
  if (!saved.startsWith(tag)) return false;
  QHeaderView* header = m_table->horizontalHeader();
  // A state that hides every column is no layout either.
  if (!header->restoreState(saved.mid(tag.size())) || header->count() != CPairTableModel::COLUMN_COUNT ||
      header->hiddenSectionCount() >= CPairTableModel::COLUMN_COUNT)
    return false;
  // The header's sort indicator sorts the rows.
  const int column = header->sortIndicatorSection();
  // A state without a valid sort column would leave the rows unsorted, so it counts as a failure
  // too.
  return column >= 0 && column < CPairTableModel::COLUMN_COUNT;
}

// Saves the whole header state each time, with the tag in front that Restore checks and strips.
void CPairTableView::Remember() {
  if (m_state != nullptr)
    m_state->SetValue(QString::fromLatin1(STATE_KEY),
                      QByteArray(LayoutTag() + m_table->horizontalHeader()->saveState()));
}

// Built anew for each use, so the checks match the header at that moment. The caller owns the menu
// and must keep it alive while it is open.
std::unique_ptr<QMenu> CPairTableView::ColumnMenu() {
  auto menu = std::make_unique<QMenu>(tr("Columns"));
  QHeaderView* header = m_table->horizontalHeader();
  // Counted once, which is enough for a menu that closes after one choice.
  const int shown = CPairTableModel::COLUMN_COUNT - header->hiddenSectionCount();
  for (int column = 0; column < CPairTableModel::COLUMN_COUNT; ++column) {
    const QString title = column == CPairTableModel::COL_CLOSE
                              ? tr("Close link")
                              : m_pairs->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
    QAction* action = menu->addAction(title);
    action->setCheckable(true);
    action->setChecked(!header->isSectionHidden(column));
    // The last column shown stays.
    action->setEnabled(header->isSectionHidden(column) || shown > 1);
    // Connected after setChecked, so that setting the first state does not count as a change by
    // the user.
    connect(action, &QAction::toggled, this, [this, column](bool on) {
      m_table->horizontalHeader()->setSectionHidden(column, !on);
      Remember();
    });
  }
  return menu;
}

void CPairTableView::ShowRowMenu(const QPoint& position) {
  const QModelIndex index = m_table->indexAt(position);
  if (!index.isValid()) return;
  const int selected = static_cast<int>(m_table->selectionModel()->selectedRows().size());
  // The menu acts on the whole selection only if the row under the mouse belongs to it. With three
  // rows selected, a right click on a fourth offers to close just that one.
  const bool many = m_table->selectionModel()->isRowSelected(index.row(), QModelIndex()) && selected > 1;
  QMenu menu;
  const QAction* close =
      menu.addAction(many ? tr("Close %n connection(s)", nullptr, selected) : tr("Close connection"));
  // Dismissing the menu returns null, which differs from the action, so nothing is closed.
  if (menu.exec(m_table->viewport()->mapToGlobal(position)) != close) return;
  if (many)
    CloseSelected();
  else
    CloseRow(index.row());
}

bool CPairTableView::eventFilter(QObject* watched, QEvent* event) {
  if (watched == m_table && event->type() == QEvent::KeyPress &&
      static_cast<QKeyEvent*>(event)->matches(QKeySequence::Delete)) {
    CloseSelected();
    // The key is used up here and the table does not see it; other events pass on unchanged.
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

bool CPairTableView::CloseRow(int row) {
  // A row outside the table gives an invalid index, which ends in false rather than in a call to
  // the relay.
  const QModelIndex index = m_sorted->index(row, 0);
  if (!index.isValid()) return false;
  return m_relay.CloseOnePair(index.data(CPairTableModel::ID_ROLE).toULongLong());
}

int CPairTableView::CloseSelected() {
  // The ids first: a row's place may change while others close.
  std::vector<uint64_t> ids;
  // A selected row yields an index for each of its cells, so the same id turns up repeatedly; the
  // search below keeps one of each.
  for (const QModelIndex& index : m_table->selectionModel()->selectedIndexes()) {
    const uint64_t id = index.siblingAtColumn(0).data(CPairTableModel::ID_ROLE).toULongLong();
    if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
  }
  int closed = 0;
  // A pair that ended by itself in the meantime is not counted.
  for (uint64_t id : ids) closed += m_relay.CloseOnePair(id) ? 1 : 0;
  return closed;
}

void CPairTableView::Update(const PAIR_INFO* pairs, int count, const RELAY_ROUTE& route) {
  const QString line = RouteText(route);
  // Setting the text only when it differs keeps what the user has selected in the line with the
  // mouse from being lost on each update.
  if (line != m_routeLine->text()) {
    m_routeLine->setText(line);
    m_routeLine->setVisible(!line.isEmpty());
  }
  m_pairs->Update(pairs, count);
}

QString CPairTableView::RouteText(const RELAY_ROUTE& route) {
  // An empty destination means there is no route to show, and Update then hides the line.
  if (route.addressOut[0] == '\0') return {};
  const PAIR_ROUTE where =
      PairRouteOf(route.addressOut, route.portOut, route.proxyType, route.proxyHost, route.proxyPort);
  QString way = RouteWords(route.proxyType);
  // Passing both texts in one arg() call puts them in together, so a percent sign followed by a
  // digit in a proxy name is not taken for a placeholder.
  if (!where.proxy.empty()) way = tr("%1 via %2").arg(way, Text(where.proxy));
  return tr("To %1 · %2 · %3").arg(Text(where.destination), way, Text(ProtocolName(route.protocol)));
}
