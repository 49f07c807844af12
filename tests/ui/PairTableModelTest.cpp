// The table model of open pairs: rows kept per pair id across snapshots,
// so a sort and a selection survive; the texts of its cells; the rates.
#include <gtest/gtest.h>

#include <QItemSelectionModel>
#include <QSignalSpy>
#include <QSortFilterProxyModel>

#include <algorithm>
#include <functional>
#include <iterator>
#include <vector>

#include "NameResolve.h"
#include "PairTableModel.h"
#include "PairText.h"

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
  model.Update(first, 3);
  EXPECT_EQ(IdsInViewOrder(sorted), (std::vector<uint64_t>{2, 3, 1}));
  selection.select(sorted.index(0, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);

  // Pair 1 ended, 2 grew past 3, 4 is new; the order of a snapshot is any.
  const PAIR_INFO second[] = {Pair(4, 50), Pair(3, 300), Pair(2, 1000)};
  inserted.clear();
  changed.clear();
  model.Update(second, 3);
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
  model.Update(second, 3);
  EXPECT_EQ(changed.count(), 0);
  model.Update(nullptr, 0);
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
  model.Update(pairs.data(), static_cast<int>(pairs.size()));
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
  CPairTableModel model;
  PAIR_INFO pair = Pair(7, 1234, 5678901);
  pair.phase = PAIR_PHASE_SERVER_TURN;
  pair.ageMs = 125000;
  pair.idleMs = 999;
  model.Update(&pair, 1);
  const auto cell = [&](int column) { return model.index(0, column).data().toString().toStdString(); };
  EXPECT_EQ(cell(CPairTableModel::COL_CLIENT), "127.0.0.1:40007");
  EXPECT_EQ(cell(CPairTableModel::COL_PHASE), "server's turn");
  EXPECT_EQ(cell(CPairTableModel::COL_FROM_CLIENT), "1.2 kB");
  EXPECT_EQ(cell(CPairTableModel::COL_TO_CLIENT), "5.7 MB");
  // The first snapshot of a pair: its rates since it opened.
  EXPECT_EQ(cell(CPairTableModel::COL_RATE_IN), "9 B/s");
  EXPECT_EQ(cell(CPairTableModel::COL_RATE_OUT), "45 kB/s");
  EXPECT_EQ(cell(CPairTableModel::COL_AGE), "2 min 5 s");
  EXPECT_EQ(cell(CPairTableModel::COL_IDLE), "999 ms");
  EXPECT_EQ(cell(CPairTableModel::COL_CLOSE), "Close");
}

// Rates over the last seconds by the pair's own age, from snapshots at
// known ages: over about RATE_WINDOW_MS however often the snapshots come,
// and sorted by their values, not by their texts.
TEST(UiPairTableModel, RatesCoverTheLastSeconds) {
  struct SNAPSHOT {
    int64_t ageMs;
    uint64_t fromClient;
  };
  // Every `step` ms from `first` to `last`, with the bytes from the client
  // at each age (twice as many go to the client).
  const auto every = [](int64_t first, int64_t last, int64_t step,
                        const std::function<uint64_t(int64_t)>& bytes) {
    std::vector<SNAPSHOT> snapshots;
    for (int64_t age = first; age <= last; age += step) snapshots.push_back({age, bytes(age)});
    return snapshots;
  };
  const auto perSecond = [](int64_t since, uint64_t rate) {
    return [=](int64_t age) { return age <= since ? 0 : static_cast<uint64_t>(age - since) * rate / 1000; };
  };
  const struct {
    const char* name;
    std::vector<SNAPSHOT> snapshots;
    uint64_t rateIn;
  } cases[] = {
      {"a young pair: since it opened", {{2000, 1000}}, 500},
      {"a pair of no age yet", {{0, 0}}, 0},
      {"the same snapshot twice", {{3000, 3000}, {3000, 3000}}, 1000},
      {"steady", every(1000, 20000, 1000, perSecond(0, 1000)), 1000},
      {"a burst that ended before the window",
       every(1000, 12000, 1000,
             [](int64_t age) { return static_cast<uint64_t>(std::min<int64_t>(age, 4000)); }),
       0},
      {"bytes in the last second only", every(1000, 10000, 1000, perSecond(9000, 5000)), 1000},
      {"the same, snapshots 250 ms apart", every(0, 10000, 250, perSecond(9000, 5000)), 1000},
      // The table rests while hidden: the rate over the gap, then over the
      // window again.
      {"after ten minutes unseen", {{1000, 0}, {601000, 600000}}, 1000},
      {"a second after that", {{1000, 0}, {601000, 600000}, {602000, 600000}}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CPairTableModel model;
    for (const SNAPSHOT& snapshot : c.snapshots) {
      PAIR_INFO pair = Pair(1, snapshot.fromClient, 2 * snapshot.fromClient);
      pair.ageMs = snapshot.ageMs;
      model.Update(&pair, 1);
    }
    EXPECT_EQ(model.RateIn(0), c.rateIn);
    EXPECT_EQ(model.RateOut(0), 2 * c.rateIn);
    EXPECT_EQ(model.index(0, CPairTableModel::COL_RATE_IN).data().toString().toStdString(),
              FormatRate(c.rateIn));
  }

  // 999 B/s before 1.2 kB/s, though not as texts.
  PAIR_INFO pairs[] = {Pair(1, 1200), Pair(2, 999)};
  for (PAIR_INFO& pair : pairs) pair.ageMs = 1000;
  CPairTableModel model;
  model.Update(pairs, 2);
  QSortFilterProxyModel sorted;
  sorted.setSourceModel(&model);
  sorted.setSortRole(CPairTableModel::SORT_ROLE);
  sorted.sort(CPairTableModel::COL_RATE_IN, Qt::AscendingOrder);
  EXPECT_EQ(IdsInViewOrder(sorted), (std::vector<uint64_t>{2, 1}));
}
