/*
 * Checks how a table of local addresses becomes the sorted list of bind addresses, and how a saved
 * index or an item's text turns back into an address. Most tests feed FillBindAddressList from a
 * fixed table, so the expected lists do not depend on the machine; the last one reads the real
 * table. The list must be filled before GetBindAddress is asked for an index, and NoBindAddress
 * stands for every index or text that gives nothing to bind.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "BindAddressList.h"
#include "NameResolve.h"

namespace {

// An address as an item names it; a zone that is a number needs no such
// interface, as a table read before the interface went away holds it.
Endpoint Address(const char* text) {
  // Only a zone that starts with a digit is split off here: "fe80::1%999999" is parsed as
  // "fe80::1" and then gets scope 999999. "fe80::1%lo" goes to ParseAddress whole, so that
  // interface must exist.
  std::string literal = text;
  uint32_t scope = 0;
  if (size_t zone = literal.find('%'); zone != std::string::npos && std::isdigit(literal[zone + 1])) {
    scope = static_cast<uint32_t>(std::stoul(literal.substr(zone + 1)));
    literal.resize(zone);
  }
  Endpoint address{};
  EXPECT_TRUE(ParseAddress(literal.c_str(), &address)) << text;
  // Set after the parse, which fills the whole endpoint.
  if (scope != 0) address.scope = scope;
  return address;
}

// Hands out the same table on each call, in the order given, which lets the tests show that
// sorting is the list's work.
class FixedAddresses : public CAddressSource {
 public:
  FixedAddresses(std::vector<const char*> texts, int error = 0) : m_error(error) {
    for (const char* text : texts) m_addresses.push_back(Address(text));
  }
  // The table is delivered even together with an error, so a caller that ignored the error would
  // show its addresses.
  int LocalAddresses(std::vector<Endpoint>* addresses) override {
    *addresses = m_addresses;
    return m_error;
  }

 private:
  std::vector<Endpoint> m_addresses;
  int m_error;
};

struct LIST_CASE {
  const char* name;
  std::vector<const char*> table;
  std::vector<std::string> items;
};

TEST(UiBindAddressList, ItemsSortAsTextIPv4First) {
  const LIST_CASE cases[] = {
      {"loopback only", {"127.0.0.1"},
       {"0.0.0.0 (any)", "127.0.0.1 (localhost)", ":: (any)", "::1 (localhost)"}},
      {"two addresses around localhost",
       {"127.0.0.1", "10.0.0.2", "192.168.1.5"},
       {"0.0.0.0 (any)", "10.0.0.2", "127.0.0.1 (localhost)", "192.168.1.5", ":: (any)",
        "::1 (localhost)"}},
      {"text order, not numeric order",
       {"9.1.2.3", "192.168.1.5", "127.0.0.1"},
       {"0.0.0.0 (any)", "127.0.0.1 (localhost)", "192.168.1.5", "9.1.2.3", ":: (any)",
        "::1 (localhost)"}},
      {"other loopback addresses kept, 0.0.0.0 not doubled",
       {"127.0.0.2", "0.0.0.0", "127.0.0.10"},
       {"0.0.0.0 (any)", "127.0.0.1 (localhost)", "127.0.0.10", "127.0.0.2", ":: (any)",
        "::1 (localhost)"}},
      {"shorter prefix first", {"10.0.0.20", "10.0.0.2"},
       {"0.0.0.0 (any)", "10.0.0.2", "10.0.0.20", "127.0.0.1 (localhost)", ":: (any)",
        "::1 (localhost)"}},
      {"empty table still has the fixed items", {},
       {"0.0.0.0 (any)", "127.0.0.1 (localhost)", ":: (any)", "::1 (localhost)"}},
      {"IPv6 addresses after every IPv4 one, :: and ::1 not doubled",
       {"::1", "fe80::1%lo", "127.0.0.1", "2001:db8::5", "::", "10.0.0.2"},
       {"0.0.0.0 (any)", "10.0.0.2", "127.0.0.1 (localhost)", ":: (any)", "::1 (localhost)",
        "2001:db8::5", "fe80::1%lo"}},
      {"IPv6 ones in their shortest form, sorted as text",
       {"FE80::a%lo", "fd00:0:0:0:0:0:0:2", "2001:db8::10", "2001:db8::2"},
       {"0.0.0.0 (any)", "127.0.0.1 (localhost)", ":: (any)", "::1 (localhost)",
        "2001:db8::10", "2001:db8::2", "fd00::2", "fe80::a%lo"}},
      {"one link-local address on two interfaces, one of them gone: both, each with its zone",
       {"fe80::1%lo", "fe80::1%999999"},
       {"0.0.0.0 (any)", "127.0.0.1 (localhost)", ":: (any)", "::1 (localhost)",
        "fe80::1%999999", "fe80::1%lo"}},
  };
  for (const LIST_CASE& row : cases) {
    SCOPED_TRACE(row.name);
    FixedAddresses source(row.table);
    BIND_ADDRESS_LIST list;
    FillBindAddressList(source, &list);
    EXPECT_EQ(list.items, row.items);
    // A negative index must stop the test before it is cast to size_t.
    ASSERT_GE(list.selected, 0);
    EXPECT_EQ(list.items[static_cast<size_t>(list.selected)], "127.0.0.1 (localhost)");
  }
}

TEST(UiBindAddressList, NoAddressTableGivesAnEmptyList) {
  // The source has an address to offer but reports an error, and the error must win: not even the
  // fixed items may appear.
  FixedAddresses source({"10.0.0.2"}, ENOMEM);
  BIND_ADDRESS_LIST list;
  // Shows that filling replaces what the list held, on failure too.
  list.items = {"stale"};
  FillBindAddressList(source, &list);
  EXPECT_TRUE(list.items.empty());
  EXPECT_EQ(list.selected, -1);
  EXPECT_EQ(GetBindAddress(list, list.selected), NoBindAddress());
}

// The saved choice is an index: a list that changed gives another item or
// none, and an item whose address cannot be bound any more gives none.
TEST(UiBindAddressList, IndexesGiveTheirItemsAddress) {
  FixedAddresses source({"10.0.0.2", "fe80::1%lo", "192.168.1.5", "2001:db8::5"});
  BIND_ADDRESS_LIST list;
  FillBindAddressList(source, &list);
  const struct {
    int index;
    const char* address;  // nullptr: no address
  } cases[] = {
      {0, "0.0.0.0"},     {1, "10.0.0.2"},    {2, "127.0.0.1"},  {3, "192.168.1.5"},
      {4, "::"},          {5, "::1"},         {6, "2001:db8::5"}, {7, "fe80::1%lo"},
      {8, nullptr},       {-1, nullptr},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.index);
    EXPECT_EQ(GetBindAddress(list, row.index),
              row.address != nullptr ? Address(row.address) : NoBindAddress());
  }

  const struct {
    const char* name;
    std::vector<const char*> table;
    int index;
    const char* address;
  } changed[] = {
      {"IPv4 addresses gone: the index names an IPv6 item now", {"127.0.0.1"}, 3, "::1"},
      {"IPv4 addresses gone: the index is past the list", {"127.0.0.1"}, 4, nullptr},
      {"IPv6 address gone", {"10.0.0.2", "192.168.1.5", "fe80::1%lo"}, 7, nullptr},
      {"interface of a link-local address gone", {"fe80::1%999999"}, 4, nullptr},
  };
  for (const auto& row : changed) {
    SCOPED_TRACE(row.name);
    FixedAddresses smaller(row.table);
    // Refills the list used above, so items left from the longer one would show as an address at
    // an index that should have none.
    FillBindAddressList(smaller, &list);
    EXPECT_EQ(GetBindAddress(list, row.index),
              row.address != nullptr ? Address(row.address) : NoBindAddress());
  }
  // An index of 3 does not fit a list of 2 and becomes -1, no selection.
  EXPECT_EQ(ListSelection(3, 2), -1);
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
  // The cut at the first blank explains two refusals: "10.0.0 .2" leaves "10.0.0", which has three
  // numbers, and a leading blank leaves nothing. Brackets, an empty zone and IPv4 addresses mapped
  // into IPv6 are refused as well.
  const struct {
    const char* text;
    const char* address;  // nullptr: no address
  } cases[] = {
      {"0.0.0.0 (any)", "0.0.0.0"},
      {"127.0.0.1 (localhost)", "127.0.0.1"},
      {"10.0.0.2", "10.0.0.2"},
      {"255.255.255.255", nullptr},
      {"10.0.0 .2", nullptr},
      {" 10.0.0.2", nullptr},
      {"", nullptr},
      {":: (any)", "::"},
      {"::1 (localhost)", "::1"},
      {"2001:db8::5", "2001:db8::5"},
      {"fe80::1%lo", "fe80::1%lo"},
      {"fe80::1%999999", nullptr},
      {"fe80::1%", nullptr},
      {"[::1]", nullptr},
      {"::ffff:10.0.0.2", nullptr},
      {" ::1", nullptr},
      {"::1x", nullptr},
      {"localhost", nullptr},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(BindItemAddress(row.text),
              row.address != nullptr ? Address(row.address) : NoBindAddress());
  }
}

// Every item of this machine's list, link-local ones with their zone
// included, reads back as an address of the machine.
TEST(UiBindAddressList, MachineItemsAreItsAddresses) {
  CMachineAddressSource machine;
  BIND_ADDRESS_LIST list;
  FillBindAddressList(machine, &list);
  // The four fixed items, any and localhost for both families, are there even on a machine without
  // a network.
  ASSERT_GE(list.items.size(), 4u);
  EXPECT_EQ(GetBindAddress(list, list.selected), Address("127.0.0.1"));
  std::vector<Endpoint> table;
  // A second reading, after the one that filled the list: an address that came or went in between
  // would make the comparison below fail.
  ASSERT_EQ(machine.LocalAddresses(&table), 0);
  // Set at the first IPv6 item; an IPv4 item met after that breaks the order.
  bool ipv6 = false;
  for (size_t i = 0; i < list.items.size(); ++i) {
    SCOPED_TRACE(list.items[i]);
    Endpoint address = GetBindAddress(list, static_cast<int>(i));
    ASSERT_NE(address, NoBindAddress());
    if (address.family == ENDPOINT_IPV6) {
      ipv6 = true;
    } else {
      EXPECT_FALSE(ipv6) << "an IPv4 item after an IPv6 one";
    }
    const bool fixed = list.items[i].find(' ') != std::string::npos;
    const bool ofTheTable = std::find(table.begin(), table.end(), address) != table.end();
    EXPECT_TRUE(fixed || ofTheTable);
  }
}

}  // namespace
