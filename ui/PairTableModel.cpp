#include "PairTableModel.h"

#include <QColor>
#include <QFont>

#include <algorithm>
#include <cstring>

namespace {

const char* const HEADERS[] = {"Client", "Destination", "Route", "Protocol", "Phase",
                               "From client", "To client", "Age", "Idle", ""};
static_assert(sizeof HEADERS / sizeof HEADERS[0] == CPairTableModel::COLUMN_COUNT);

QString Text(const std::string& text) { return QString::fromStdString(text); }

// IPv4 clients before IPv6 ones, each by address, then zone, then port:
// hexadecimal digits of the bytes in network order compare as the numbers.
QString ClientSortKey(const Endpoint& client) {
  QString key = client.family == ENDPOINT_IPV6 ? QStringLiteral("6") : QStringLiteral("4");
  const auto* address = client.family == ENDPOINT_IPV6
                            ? client.ipv6
                            : reinterpret_cast<const uint8_t*>(&client.ipv4);
  const int size = client.family == ENDPOINT_IPV6 ? 16 : 4;
  const auto hex = [&](unsigned value, int digits) {
    key += QStringLiteral("%1").arg(value, digits, 16, QLatin1Char('0'));
  };
  for (int i = 0; i < size; ++i) hex(address[i], 2);
  hex(client.scope, 8);
  hex(client.port, 4);
  return key;
}

}  // namespace

QString SpanText(int64_t ms) {
  const int64_t seconds = ms < 0 ? 0 : ms / 1000;
  if (seconds < 60) return QStringLiteral("%1 s").arg(seconds);
  if (seconds < 3600) return QStringLiteral("%1 min %2 s").arg(seconds / 60).arg(seconds % 60);
  return QStringLiteral("%1 h %2 min").arg(seconds / 3600).arg(seconds / 60 % 60);
}

CPairTableModel::CPairTableModel(QObject* parent) : QAbstractTableModel(parent) {
  m_rows.reserve(MAX_CONNECTIONS);
}

int CPairTableModel::RowOf(uint64_t id) const {
  for (size_t i = 0; i < m_rows.size(); ++i)
    if (m_rows[i].id == id) return static_cast<int>(i);
  return -1;
}

void CPairTableModel::RemoveEnded(const PAIR_INFO* pairs, int count) {
  for (int row = static_cast<int>(m_rows.size()) - 1; row >= 0; --row) {
    bool open = false;
    for (int i = 0; i < count && !open; ++i) open = pairs[i].id == m_rows[static_cast<size_t>(row)].id;
    if (open) continue;
    beginRemoveRows(QModelIndex(), row, row);
    m_rows.erase(m_rows.begin() + row);
    endRemoveRows();
  }
}

void CPairTableModel::Update(const PAIR_INFO* pairs, int count, const PAIR_ROUTE& route) {
  const bool routeChanged = route.destination != m_route.destination || route.proxy != m_route.proxy;
  if (routeChanged) {
    m_route = route;
    m_destination = Text(route.destination);
    m_proxy = Text(route.proxy);
  }
  RemoveEnded(pairs, count);
  int first = routeChanged ? 0 : INT32_MAX;
  int last = routeChanged ? static_cast<int>(m_rows.size()) - 1 : -1;
  for (int i = 0; i < count; ++i) {
    const int row = RowOf(pairs[i].id);
    if (row < 0) {
      const int end = static_cast<int>(m_rows.size());
      beginInsertRows(QModelIndex(), end, end);
      m_rows.push_back(pairs[i]);
      endInsertRows();
    } else if (std::memcmp(&m_rows[static_cast<size_t>(row)], &pairs[i], sizeof pairs[i]) != 0) {
      m_rows[static_cast<size_t>(row)] = pairs[i];
      first = std::min(first, row);
      last = std::max(last, row);
    }
  }
  if (first <= last) emit dataChanged(index(first, 0), index(last, COLUMN_COUNT - 1));
}

int CPairTableModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int CPairTableModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : COLUMN_COUNT;
}

QVariant CPairTableModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const PAIR_INFO& pair = Pair(index.row());
  if (role == ID_ROLE) return QVariant::fromValue<qulonglong>(pair.id);
  if (role == Qt::TextAlignmentRole) {
    const bool number = index.column() >= COL_FROM_CLIENT && index.column() <= COL_IDLE;
    return QVariant::fromValue(Qt::AlignVCenter | (number ? Qt::AlignRight : Qt::AlignLeft));
  }
  if (index.column() == COL_CLOSE && role == Qt::ForegroundRole) return QColor(0, 0, 255);
  if (index.column() == COL_CLOSE && role == Qt::FontRole) {
    QFont font;
    font.setUnderline(true);
    return font;
  }
  if (role == SORT_ROLE) {
    switch (index.column()) {
      case COL_CLIENT: return ClientSortKey(pair.client);
      case COL_FROM_CLIENT: return QVariant::fromValue<qulonglong>(pair.bytesFromClient);
      case COL_TO_CLIENT: return QVariant::fromValue<qulonglong>(pair.bytesToClient);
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
    case COL_DESTINATION: return m_destination;
    case COL_ROUTE:
      if (pair.route == PROXY_NONE || m_proxy.isEmpty()) return Text(RouteName(pair.route));
      return QString(Text(RouteName(pair.route)) + QStringLiteral(" via ") + m_proxy);
    case COL_PROTOCOL: return Text(ProtocolName(pair.protocol));
    case COL_PHASE: return QString::fromUtf8(PairPhaseText(pair.phase));
    case COL_FROM_CLIENT: return Text(FormatBytes(pair.bytesFromClient));
    case COL_TO_CLIENT: return Text(FormatBytes(pair.bytesToClient));
    case COL_AGE: return SpanText(pair.ageMs);
    case COL_IDLE: return SpanText(pair.idleMs);
    case COL_CLOSE: return QStringLiteral("Close");
    default: return {};
  }
}

QVariant CPairTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= COLUMN_COUNT)
    return QAbstractTableModel::headerData(section, orientation, role);
  return QString::fromUtf8(HEADERS[section]);
}
