// The table model of open pairs: rows kept per pair id across snapshots,
// so a sort and a selection survive; the texts of its cells.
#include <gtest/gtest.h>

#include <QItemSelectionModel>
#include <QSignalSpy>
#include <QSortFilterProxyModel>

#include <iterator>
#include <vector>

#include "NameResolve.h"
#include "PairTableModel.h"

namespace {

constexpr uint32_t LOOPBACK = 0x0100007F;

PAIR_INFO Pair(uint64_t id, uint64_t fromClient, uint64_t toClient = 0) {
  PAIR_INFO pair{};
  pair.id = id;
  pair.client = EndpointIPv4(LOOPBACK, static_cast<uint16_t>(40000 + id));
  pair.protocol = PROTOCOL_TCP;
  pair.route = PROXY_NONE;
  pair.phase = PAIR_PHASE_RELAYING;
  pair.bytesFromClient = fromClient;
  pair.bytesToClient = toClient;
  return pair;
}

const PAIR_ROUTE DIRECT{"127.0.0.1:8080", ""};

std::vector<uint64_t> IdsInViewOrder(const QAbstractItemModel& view) {
  std::vector<uint64_t> ids;
  for (int row = 0; row < view.rowCount(); ++row)
    ids.push_back(view.index(row, 0).data(CPairTableModel::ID_ROLE).toULongLong());
  return ids;
}

}  // namespace

// A snapshot changes rows in place, removes the ended and appends the new:
// never a reset, and the selected pair stays selected where the sort puts it.
TEST(UiPairTableModel, RowsFollowTheirPairsAcrossSnapshots) {
  CPairTableModel model;
  QSortFilterProxyModel sorted;
  sorted.setSourceModel(&model);
  sorted.setSortRole(CPairTableModel::SORT_ROLE);
  sorted.setDynamicSortFilter(true);
  sorted.sort(CPairTableModel::COL_FROM_CLIENT, Qt::AscendingOrder);
  QItemSelectionModel selection(&sorted);
  QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
  QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
  QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
  QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);

  const PAIR_INFO first[] = {Pair(1, 500), Pair(2, 100), Pair(3, 300)};
  model.Update(first, 3, DIRECT);
  EXPECT_EQ(IdsInViewOrder(sorted), (std::vector<uint64_t>{2, 3, 1}));
  selection.select(sorted.index(0, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);

  // Pair 1 ended, 2 grew past 3, 4 is new; the order of a snapshot is any.
  const PAIR_INFO second[] = {Pair(4, 50), Pair(3, 300), Pair(2, 1000)};
  inserted.clear();
  changed.clear();
  model.Update(second, 3, DIRECT);
  EXPECT_EQ(IdsInViewOrder(sorted), (std::vector<uint64_t>{4, 3, 2}));
  EXPECT_EQ(resets.count(), 0);
  EXPECT_EQ(removed.count(), 1);
  EXPECT_EQ(inserted.count(), 1);
  EXPECT_EQ(changed.count(), 1);
  const QModelIndexList selected = selection.selectedRows();
  ASSERT_EQ(selected.size(), 1);
  EXPECT_EQ(selected[0].data(CPairTableModel::ID_ROLE).toULongLong(), 2u);
  EXPECT_EQ(selected[0].row(), 2);

  // The same snapshot again changes nothing.
  changed.clear();
  model.Update(second, 3, DIRECT);
  EXPECT_EQ(changed.count(), 0);
  model.Update(nullptr, 0, DIRECT);
  EXPECT_EQ(model.rowCount(), 0);
}

// The client column sorts by address as a number, IPv4 clients first, then
// by port; IPv6 clients show their address in brackets.
TEST(UiPairTableModel, ClientsOfBothFamiliesSortByAddressThenPort) {
  const struct {
    const char* address;
    uint16_t port;
    uint32_t scope;
    const char* shown;  // in sorted order
  } clients[] = {
      {"9.0.0.1", 80, 0, "9.0.0.1:80"},
      {"10.0.0.2", 5, 0, "10.0.0.2:5"},
      {"127.0.0.1", 40000, 0, "127.0.0.1:40000"},
      {"255.0.0.1", 1, 0, "255.0.0.1:1"},
      {"::1", 6, 0, "[::1]:6"},
      {"::1", 700, 0, "[::1]:700"},
      {"2001:db8::1", 1, 0, "[2001:db8::1]:1"},
      {"fe80::1", 9, 1, "[fe80::1%lo]:9"},
      {"fe80::1", 8, 999999, "[fe80::1%999999]:8"},
  };
  std::vector<PAIR_INFO> pairs;
  // Given in reverse so that the sort has to move every one.
  for (size_t i = std::size(clients); i-- > 0;) {
    PAIR_INFO pair = Pair(i + 1, 0);
    ASSERT_TRUE(ParseAddress(clients[i].address, &pair.client));
    pair.client.port = clients[i].port;
    pair.client.scope = clients[i].scope;
    pairs.push_back(pair);
  }
  CPairTableModel model;
  model.Update(pairs.data(), static_cast<int>(pairs.size()), DIRECT);
  QSortFilterProxyModel sorted;
  sorted.setSourceModel(&model);
  sorted.setSortRole(CPairTableModel::SORT_ROLE);
  sorted.sort(CPairTableModel::COL_CLIENT, Qt::AscendingOrder);
  ASSERT_EQ(sorted.rowCount(), static_cast<int>(std::size(clients)));
  for (int row = 0; row < sorted.rowCount(); ++row)
    EXPECT_EQ(sorted.index(row, CPairTableModel::COL_CLIENT).data().toString().toStdString(),
              clients[row].shown);
}

TEST(UiPairTableModel, CellTexts) {
  const struct {
    int32_t route;
    PAIR_ROUTE where;
    const char* routeText;
  } routes[] = {
      {PROXY_NONE, DIRECT, "direct"},
      {PROXY_HTTP, {"example.org:80", "proxy.example:3128"}, "HTTP proxy via proxy.example:3128"},
      {PROXY_HTTPS, {"example.org:443", "proxy.example:3128"}, "CONNECT via proxy.example:3128"},
      {PROXY_SOCKS4, {"example.org:25", "10.0.0.1:1080"}, "SOCKS4 via 10.0.0.1:1080"},
      {PROXY_SOCKS5, {"example.org:110", "10.0.0.1:1080"}, "SOCKS5 via 10.0.0.1:1080"},
  };
  for (const auto& row : routes) {
    SCOPED_TRACE(row.routeText);
    CPairTableModel model;
    PAIR_INFO pair = Pair(7, 1234, 5678901);
    pair.route = row.route;
    pair.protocol = PROTOCOL_SMTP;
    pair.phase = PAIR_PHASE_SERVER_TURN;
    pair.ageMs = 125000;
    pair.idleMs = 999;
    model.Update(&pair, 1, row.where);
    const auto cell = [&](int column) { return model.index(0, column).data().toString().toStdString(); };
    EXPECT_EQ(cell(CPairTableModel::COL_CLIENT), "127.0.0.1:40007");
    EXPECT_EQ(cell(CPairTableModel::COL_DESTINATION), row.where.destination);
    EXPECT_EQ(cell(CPairTableModel::COL_ROUTE), row.routeText);
    EXPECT_EQ(cell(CPairTableModel::COL_PROTOCOL), "SMTP");
    EXPECT_EQ(cell(CPairTableModel::COL_PHASE), "server's turn");
    EXPECT_EQ(cell(CPairTableModel::COL_FROM_CLIENT), "1.2 kB");
    EXPECT_EQ(cell(CPairTableModel::COL_TO_CLIENT), "5.7 MB");
    EXPECT_EQ(cell(CPairTableModel::COL_AGE), "2 min 5 s");
    EXPECT_EQ(cell(CPairTableModel::COL_IDLE), "0 s");
    EXPECT_EQ(cell(CPairTableModel::COL_CLOSE), "Close");
  }
  const struct {
    int64_t ms;
    const char* text;
  } spans[] = {{-5, "0 s"},          {0, "0 s"},           {59999, "59 s"},       {60000, "1 min 0 s"},
               {3599999, "59 min 59 s"}, {3600000, "1 h 0 min"}, {90061000, "25 h 1 min"}};
  for (const auto& row : spans) EXPECT_EQ(SpanText(row.ms).toStdString(), row.text) << row.ms;
}
