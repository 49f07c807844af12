/*
 * Turns batches of ended pairs into rows of a read-only Qt table, held in a ring of KEPT slots
 * that is never resized. Append drops the oldest rows that no longer fit, then writes the new ones
 * behind the newest, and each change is bracketed by the model's signals so that attached views
 * follow. Views then pull: data finds the slot through Row and builds its text anew on each
 * request, so nothing formatted is stored.
 */
#include "EndedPairModel.h"

#include <QCoreApplication>
#include <QDateTime>

#include "EndedPairCsv.h"
#include "FailureTally.h"
#include "PairWords.h"

namespace {

// Indexed by column number, so the order has to follow the COLUMN enum. The macro only marks the
// strings for translation; headerData looks them up.
const char* const HEADERS[] = {
    QT_TRANSLATE_NOOP("CEndedPairModel", "Time"),        QT_TRANSLATE_NOOP("CEndedPairModel", "Client"),
    QT_TRANSLATE_NOOP("CEndedPairModel", "How it ended"), QT_TRANSLATE_NOOP("CEndedPairModel", "From client"),
    QT_TRANSLATE_NOOP("CEndedPairModel", "To client"),   QT_TRANSLATE_NOOP("CEndedPairModel", "Duration"),
    QT_TRANSLATE_NOOP("CEndedPairModel", "Remote"),      QT_TRANSLATE_NOOP("CEndedPairModel", "Error"),
};
static_assert(sizeof HEADERS / sizeof HEADERS[0] == CEndedPairModel::COLUMN_COUNT);

QString Q(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

// Today is judged at each call, so a row from before midnight gains its date the next time a view
// asks for its text.
QString LocalTimeText(int64_t msSinceEpoch) {
  const QDateTime local = QDateTime::fromMSecsSinceEpoch(msSinceEpoch);
  if (local.date() == QDate::currentDate()) return local.toString(QStringLiteral("HH:mm:ss"));
  return local.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

CEndedPairModel::CEndedPairModel(QObject* parent) : QAbstractTableModel(parent), m_rows(KEPT) {}

void CEndedPairModel::Append(const ENDED_PAIR* ended, int count, const PAIR_ROUTE& route) {
  if (count <= 0) return;
  // Counted before the trim below, so that records too old to be kept still have a number.
  m_appended += static_cast<uint64_t>(count);
  // Of 1200 records only the last 1000 can stay, so the first 200 are skipped.
  if (count > KEPT) {
    ended += count - KEPT;
    count = KEPT;
  }
  // Rows of one run share a single route object. A new one is made only when destination or proxy
  // changes, and older rows keep theirs alive.
  if (m_route == nullptr || m_route->destination != route.destination || m_route->proxy != route.proxy)
    m_route = std::make_shared<const PAIR_ROUTE>(route);
  // With 990 rows from slot 0 and 30 new records, overflow is 20: m_first moves to 20, 970 rows
  // remain, and the new records go to slots 990 to 999 and then 0 to 19.
  const int overflow = m_count + count - KEPT;
  if (overflow > 0) {
    beginRemoveRows(QModelIndex(), 0, overflow - 1);
    m_first = (m_first + overflow) % KEPT;
    m_count -= overflow;
    endRemoveRows();
  }
  beginInsertRows(QModelIndex(), m_count, m_count + count - 1);
  for (int i = 0; i < count; ++i) {
    ROW& row = m_rows[static_cast<size_t>((m_first + m_count + i) % KEPT)];
    row.ended = ended[i];
    row.route = m_route;
  }
  m_count += count;
  endInsertRows();
}

void CEndedPairModel::SetFailedColour(const QColor& colour) {
  if (colour == m_failed) return;
  m_failed = colour;
  if (m_count > 0)
    emit dataChanged(index(0, 0), index(m_count - 1, COLUMN_COUNT - 1), {Qt::ForegroundRole});
}

std::string CEndedPairModel::LogLine(int row) const { return EndedPairLine(Row(row).ended, *Row(row).route); }

std::string CEndedPairModel::CsvRecord(int row) const {
  return EndedPairCsvRecord(Row(row).ended, *Row(row).route);
}

// A cell has no children, so a flat table must answer 0 for a valid parent.
int CEndedPairModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : m_count; }

int CEndedPairModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : COLUMN_COUNT;
}

QString CEndedPairModel::Text(const ROW& row, int column) const {
  const ENDED_PAIR& ended = row.ended;
  // A client refused before it had a pair moved nothing and took no time.
  const bool paired = ended.id != 0;
  switch (column) {
    case COL_TIME: return LocalTimeText(ended.endedAt);
    case COL_CLIENT: return Q(EndpointText(ended.client));
    case COL_END: return PairEndWords(ended.reason);
    case COL_FROM_CLIENT: return paired ? Q(FormatBytes(ended.bytesFromClient)) : QString();
    case COL_TO_CLIENT: return paired ? Q(FormatBytes(ended.bytesToClient)) : QString();
    case COL_DURATION: return paired ? Q(FormatDuration(ended.durationMs)) : QString();
    case COL_REMOTE: return Q(EndedPairRemote(ended, *row.route));
    case COL_CAUSE: return Q(EndedPairCause(ended));
    default: return QString();
  }
}

QVariant CEndedPairModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= m_count) return QVariant();
  const ROW& row = Row(index.row());
  switch (role) {
    case Qt::DisplayRole: return Text(row, index.column());
    case Qt::ToolTipRole: return Q(EndedPairLine(row.ended, *row.route));
    case FAILED_ROLE: return IsFailedEnd(row.ended.reason);
    case Qt::ForegroundRole:
      return IsFailedEnd(row.ended.reason) && m_failed.isValid() ? QVariant(m_failed) : QVariant();
    case Qt::TextAlignmentRole: {
      const int column = index.column();
      const bool number = column == COL_FROM_CLIENT || column == COL_TO_CLIENT || column == COL_DURATION;
      return QVariant::fromValue(Qt::AlignVCenter | (number ? Qt::AlignRight : Qt::AlignLeft));
    }
    default: return QVariant();
  }
}

QVariant CEndedPairModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= COLUMN_COUNT)
    return QVariant();
  return tr(HEADERS[section]);
}
