#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BindAddressList.h"
#include "NameResolve.h"

namespace {

class FixedAddresses : public CAddressSource {
 public:
  FixedAddresses(std::vector<const char*> dotted, int error = 0) : m_error(error) {
    for (const char* text : dotted) m_addresses.push_back(ParseIPv4(text));
  }
  int LocalAddresses(std::vector<uint32_t>* addresses) override {
    *addresses = m_addresses;
    return m_error;
  }

 private:
  std::vector<uint32_t> m_addresses;
  int m_error;
};

struct LIST_CASE {
  const char* name;
  std::vector<const char*> table;
  std::vector<std::string> items;
};

TEST(UiBindAddressList, ItemsSortAsText) {
  const LIST_CASE cases[] = {
      {"loopback only", {"127.0.0.1"}, {"0.0.0.0 (any)", "127.0.0.1 (localhost)"}},
      {"two addresses around localhost",
       {"127.0.0.1", "10.0.0.2", "192.168.1.5"},
       {"0.0.0.0 (any)", "10.0.0.2", "127.0.0.1 (localhost)", "192.168.1.5"}},
      {"text order, not numeric order",
       {"9.1.2.3", "192.168.1.5", "127.0.0.1"},
       {"0.0.0.0 (any)", "127.0.0.1 (localhost)", "192.168.1.5", "9.1.2.3"}},
      {"other loopback addresses kept, 0.0.0.0 not doubled",
       {"127.0.0.2", "0.0.0.0", "127.0.0.10"},
       {"0.0.0.0 (any)", "127.0.0.1 (localhost)", "127.0.0.10", "127.0.0.2"}},
      {"shorter prefix first", {"10.0.0.20", "10.0.0.2"},
       {"0.0.0.0 (any)", "10.0.0.2", "10.0.0.20", "127.0.0.1 (localhost)"}},
      {"empty table still has the fixed items", {}, {"0.0.0.0 (any)", "127.0.0.1 (localhost)"}},
  };
  for (const LIST_CASE& row : cases) {
    SCOPED_TRACE(row.name);
    FixedAddresses source(row.table);
    BIND_ADDRESS_LIST list;
    FillBindAddressList(source, &list);
    EXPECT_EQ(list.items, row.items);
    ASSERT_GE(list.selected, 0);
    EXPECT_EQ(list.items[static_cast<size_t>(list.selected)], "127.0.0.1 (localhost)");
  }
}

TEST(UiBindAddressList, NoAddressTableGivesAnEmptyList) {
  FixedAddresses source({"10.0.0.2"}, ENOMEM);
  BIND_ADDRESS_LIST list;
  list.items = {"stale"};
  FillBindAddressList(source, &list);
  EXPECT_TRUE(list.items.empty());
  EXPECT_EQ(list.selected, -1);
  EXPECT_EQ(GetBindAddress(list, list.selected), BIND_NO_ADDRESS);
}

// The saved choice is an index: a list that changed gives another item or none.
TEST(UiBindAddressList, IndexesGiveTheirItemsAddress) {
  FixedAddresses source({"10.0.0.2", "192.168.1.5"});
  BIND_ADDRESS_LIST list;
  FillBindAddressList(source, &list);
  const struct {
    int index;
    uint32_t address;
  } cases[] = {
      {0, 0},
      {1, ParseIPv4("10.0.0.2")},
      {2, HostToNetwork32(0x7F000001u)},
      {3, ParseIPv4("192.168.1.5")},
      {4, BIND_NO_ADDRESS},
      {-1, BIND_NO_ADDRESS},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.index);
    EXPECT_EQ(GetBindAddress(list, row.index), row.address);
  }
  FixedAddresses smaller({"127.0.0.1"});
  FillBindAddressList(smaller, &list);
  EXPECT_EQ(list.items.size(), 2u);
  EXPECT_EQ(ListSelection(3, 2), -1);
  EXPECT_EQ(GetBindAddress(list, 3), BIND_NO_ADDRESS);
}

TEST(UiBindAddressList, DottedQuadsOnly) {
  const struct {
    const char* text;
    bool dotted;
  } cases[] = {
      {"0.0.0.0", true},          {"10.0.0.2", true},     {"0x7f.0.0.1", true},
      {"255.255.255.255", false}, {"1.2.3", false},       {"1.2.3.4.5", false},
      {"localhost", false},       {"", false},            {"1.2.3.999", false},
      {"1.2.3.", false},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(IsDottedQuad(row.text), row.dotted);
  }
}

TEST(UiBindAddressList, ItemAddressIsTheTextBeforeTheBlank) {
  const struct {
    const char* text;
    uint32_t address;
  } cases[] = {
      {"0.0.0.0 (any)", 0},
      {"127.0.0.1 (localhost)", HostToNetwork32(0x7F000001u)},
      {"10.0.0.2", ParseIPv4("10.0.0.2")},
      {"255.255.255.255", BIND_NO_ADDRESS},
      {"10.0.0 .2", BIND_NO_ADDRESS},
      {" 10.0.0.2", BIND_NO_ADDRESS},
      {"", BIND_NO_ADDRESS},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(BindItemAddress(row.text), row.address);
  }
}

TEST(UiBindAddressList, MachineTableHasLocalhost) {
  CMachineAddressSource machine;
  BIND_ADDRESS_LIST list;
  FillBindAddressList(machine, &list);
  ASSERT_GE(list.items.size(), 2u);
  EXPECT_EQ(GetBindAddress(list, list.selected), HostToNetwork32(0x7F000001u));
}

}  // namespace
