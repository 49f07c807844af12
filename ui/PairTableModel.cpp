/*
 * Keeps one row per open pair and turns each snapshot into the smallest set of model signals, so
 * that views and proxies on top keep their state. Update first drops the rows of ended pairs, then
 * matches the rest by id: a known pair goes through ROW::Note, which also works out its rates, and
 * an unknown one is appended. data() then serves text, sort values and ids from the stored rows
 * without asking the relay.
 */
#include "PairTableModel.h"

#include <QCoreApplication>
#include <QFont>

#include <algorithm>
#include <cstring>

#include "PairText.h"
#include "PairWords.h"
#include "TrayTip.h"

namespace {

const char* const HEADERS[] = {
    QT_TRANSLATE_NOOP("CPairTableModel", "Client"),      QT_TRANSLATE_NOOP("CPairTableModel", "Phase"),
    QT_TRANSLATE_NOOP("CPairTableModel", "From client"), QT_TRANSLATE_NOOP("CPairTableModel", "To client"),
    QT_TRANSLATE_NOOP("CPairTableModel", "Rate in"),     QT_TRANSLATE_NOOP("CPairTableModel", "Rate out"),
    QT_TRANSLATE_NOOP("CPairTableModel", "Age"),         QT_TRANSLATE_NOOP("CPairTableModel", "Idle"),
    ""};
// A column added to the enum without a title here fails to compile, as headerData indexes this
// array by column.
static_assert(sizeof HEADERS / sizeof HEADERS[0] == CPairTableModel::COLUMN_COUNT);

QString Text(const std::string& text) { return QString::fromStdString(text); }

// IPv4 clients before IPv6 ones, each by address, then zone, then port:
// hexadecimal digits of the bytes in network order compare as the numbers.
QString ClientSortKey(const Endpoint& client) {
  // The family digit leads, so "4" sorts ahead of "6" whatever follows.
  QString key = client.family == ENDPOINT_IPV6 ? QStringLiteral("6") : QStringLiteral("4");
  const auto* address = client.family == ENDPOINT_IPV6
                            ? client.ipv6
                            : reinterpret_cast<const uint8_t*>(&client.ipv4);
  const int size = client.family == ENDPOINT_IPV6 ? 16 : 4;
  const auto hex = [&](unsigned value, int digits) {
    key += QStringLiteral("%1").arg(value, digits, 16, QLatin1Char('0'));
  };
  for (int i = 0; i < size; ++i) hex(address[i], 2);
  // Fixed widths with leading zeros make text order equal number order: port 80 becomes "0050" and
  // port 8080 "1f90", while plain decimal text would put "8080" before "9".
  hex(client.scope, 8);
  hex(client.port, 4);
  return key;
}

}  // namespace

// Stores the new snapshot, then takes the rates against an older sample. With samples at ages 1000
// to 5000 and now at 6500, the first is 5500 ms old and passed over, the second 4500 ms old and
// taken, so the rates cover 4500 ms. At age 20000 none is within the window, and the loop ends on
// the newest, 5000.
bool CPairTableModel::ROW::Note(const PAIR_INFO& now) {
  const PAIR_INFO before = pair;
  const uint64_t inBefore = rateIn, outBefore = rateOut;
  pair = now;
  // The oldest sample inside the window, the pair's start (no bytes yet at
  // age 0) counting as one; after a gap longer than the window (the table
  // rested while hidden), the newest sample before this one.
  SAMPLE base{0, 0, 0};
  bool found = now.ageMs <= RATE_WINDOW_MS;
  for (int i = 0; i < keptCount && !found; ++i) {
    // Walks the ring from oldest to newest; adding RATE_SAMPLES keeps the index from going
    // negative. Full with next at 2, i = 0 gives (2 - 5 + 0 + 5) % 5 = 2, the slot to be
    // overwritten next.
    const SAMPLE& sample = kept[static_cast<size_t>((next - keptCount + i + RATE_SAMPLES) % RATE_SAMPLES)];
    // A sample of the same age would leave no time to divide by, and a later one would give a
    // negative span.
    if (sample.ageMs >= now.ageMs) break;
    base = sample;
    found = now.ageMs - sample.ageMs <= RATE_WINDOW_MS;
  }
  rateIn = CRateSampler::PerSecond(base.fromClient, now.bytesFromClient, now.ageMs - base.ageMs);
  rateOut = CRateSampler::PerSecond(base.toClient, now.bytesToClient, now.ageMs - base.ageMs);
  const SAMPLE* newest =
      keptCount == 0 ? nullptr : &kept[static_cast<size_t>((next + RATE_SAMPLES - 1) % RATE_SAMPLES)];
  // Snapshots closer together than the step still refresh the rates but are not kept; otherwise
  // frequent ones would fill the ring with samples covering much less than the window.
  if (newest == nullptr || now.ageMs - newest->ageMs >= RATE_STEP_MS) {
    kept[static_cast<size_t>(next)] = {now.ageMs, now.bytesFromClient, now.bytesToClient};
    next = (next + 1) % RATE_SAMPLES;
    keptCount = std::min(keptCount + 1, RATE_SAMPLES);
  }
  return std::memcmp(&before, &now, sizeof now) != 0 || rateIn != inBefore || rateOut != outBefore;
}

CPairTableModel::CPairTableModel(QObject* parent) : QAbstractTableModel(parent) {
  m_rows.reserve(MAX_CONNECTIONS);
}

int CPairTableModel::RowOf(uint64_t id) const {
  for (size_t i = 0; i < m_rows.size(); ++i)
    if (m_rows[i].pair.id == id) return static_cast<int>(i);
  return -1;
}

void CPairTableModel::RemoveEnded(const PAIR_INFO* pairs, int count) {
  // From the bottom up, so that removing a row does not shift those still to be visited. Each
  // removal has its own begin and end call, which must enclose the erase.
  for (int row = static_cast<int>(m_rows.size()) - 1; row >= 0; --row) {
    bool open = false;
    for (int i = 0; i < count && !open; ++i) open = pairs[i].id == Pair(row).id;
    if (open) continue;
    beginRemoveRows(QModelIndex(), row, row);
    m_rows.erase(m_rows.begin() + row);
    endRemoveRows();
  }
}

void CPairTableModel::Update(const PAIR_INFO* pairs, int count) {
  RemoveEnded(pairs, count);
  // An empty range to start with: first stays above last when no known row changed, and no signal
  // goes out.
  int first = INT32_MAX;
  int last = -1;
  for (int i = 0; i < count; ++i) {
    const int row = RowOf(pairs[i].id);
    if (row < 0) {
      const int end = static_cast<int>(m_rows.size());
      beginInsertRows(QModelIndex(), end, end);
      m_rows.push_back(ROW{pairs[i], {}, 0, 0, 0, 0});
      // Gives the row its first sample and rates before the views see it. A pair first met at age
      // 60000 has no samples yet, so its rate is the average over its whole life. The result is
      // not needed, as the insertion itself announces the row.
      m_rows.back().Note(pairs[i]);
      endInsertRows();
    } else if (m_rows[static_cast<size_t>(row)].Note(pairs[i])) {
      first = std::min(first, row);
      last = std::max(last, row);
    }
  }
  // One signal spans the lowest to the highest changed row: changes in rows 2 and 7 also repaint
  // those between.
  if (first <= last) emit dataChanged(index(first, 0), index(last, COLUMN_COUNT - 1));
}

int CPairTableModel::rowCount(const QModelIndex& parent) const {
  // A table has no child rows, so a valid parent has none.
  return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int CPairTableModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : COLUMN_COUNT;
}

QVariant CPairTableModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const ROW& row = m_rows[static_cast<size_t>(index.row())];
  const PAIR_INFO& pair = row.pair;
  // Given for every column, so a caller can ask whichever cell it holds.
  if (role == ID_ROLE) return QVariant::fromValue<qulonglong>(pair.id);
  if (role == Qt::TextAlignmentRole) {
    const bool number = index.column() >= COL_FROM_CLIENT && index.column() <= COL_IDLE;
    return QVariant::fromValue(Qt::AlignVCenter | (number ? Qt::AlignRight : Qt::AlignLeft));
  }
  if (index.column() == COL_CLOSE && role == Qt::FontRole) {
    QFont font;
    font.setUnderline(true);
    return font;
  }
  // Raw numbers for sorting, since as text "10 MB" would come before "9 kB". The phase sorts by
  // its value, not its words. The Close column has no raw value and falls through to its display
  // text.
  if (role == SORT_ROLE) {
    switch (index.column()) {
      case COL_CLIENT: return ClientSortKey(pair.client);
      case COL_FROM_CLIENT: return QVariant::fromValue<qulonglong>(pair.bytesFromClient);
      case COL_TO_CLIENT: return QVariant::fromValue<qulonglong>(pair.bytesToClient);
      case COL_RATE_IN: return QVariant::fromValue<qulonglong>(row.rateIn);
      case COL_RATE_OUT: return QVariant::fromValue<qulonglong>(row.rateOut);
      case COL_AGE: return QVariant::fromValue<qlonglong>(pair.ageMs);
      case COL_IDLE: return QVariant::fromValue<qlonglong>(pair.idleMs);
      case COL_PHASE: return pair.phase;
      default: break;
    }
    role = Qt::DisplayRole;
  }
  if (role != Qt::DisplayRole) return {};
  switch (index.column()) {
    case COL_CLIENT: return Text(EndpointText(pair.client));
    case COL_PHASE: return PairPhaseWords(pair.phase);
    case COL_FROM_CLIENT: return Text(FormatBytes(pair.bytesFromClient));
    case COL_TO_CLIENT: return Text(FormatBytes(pair.bytesToClient));
    case COL_RATE_IN: return Text(FormatRate(row.rateIn));
    case COL_RATE_OUT: return Text(FormatRate(row.rateOut));
    case COL_AGE: return Text(FormatDuration(pair.ageMs));
    case COL_IDLE: return Text(FormatDuration(pair.idleMs));
    case COL_CLOSE: return tr("Close");
    default: return {};
  }
}

QVariant CPairTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || section < 0 || section >= COLUMN_COUNT)
    return QAbstractTableModel::headerData(section, orientation, role);
  if (role == Qt::DisplayRole) return tr(HEADERS[section]);
  if (role == Qt::ToolTipRole && (section == COL_RATE_IN || section == COL_RATE_OUT)) {
    const qlonglong seconds = RATE_WINDOW_MS / 1000;
    return section == COL_RATE_IN
               ? tr("Bytes per second from the client over the last %1 seconds").arg(seconds)
               : tr("Bytes per second to the client over the last %1 seconds").arg(seconds);
  }
  return QAbstractTableModel::headerData(section, orientation, role);
}
