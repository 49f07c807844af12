/*
 * Builds the list of bind addresses and turns a chosen item back into an endpoint.
 * FillBindAddressList sorts the IPv4 items, notes where localhost landed, then appends the IPv6
 * items. GetBindAddress checks the index and parses the item's own text, so the item texts must
 * stay parseable up to their first blank.
 */
#include "BindAddressList.h"

#include <algorithm>

#include "LocalAddresses.h"
#include "NameResolve.h"

namespace {

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool TextBefore(const std::string& a, const std::string& b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                      [](char x, char y) {
                                        // Compared unsigned, so that bytes from 0x80 up sort after
                                        // ASCII even where char is signed.
                                        return static_cast<unsigned char>(Lower(x)) <
                                               static_cast<unsigned char>(Lower(y));
                                      });
}

// Inserts as a sorted list does: after any equal items.
void AddSorted(std::vector<std::string>* items, std::string text) {
  auto at = std::upper_bound(items->begin(), items->end(), text, TextBefore);
  items->insert(at, std::move(text));
}

// Both addresses have fixed items of their own and would otherwise be listed twice.
bool IsLoopbackOrAny6(const Endpoint& address) {
  static constexpr uint8_t ANY[16] = {};
  static constexpr uint8_t LOOPBACK[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  return std::equal(address.ipv6, address.ipv6 + 16, ANY) ||
         std::equal(address.ipv6, address.ipv6 + 16, LOOPBACK);
}

}  // namespace

int CMachineAddressSource::LocalAddresses(std::vector<Endpoint>* addresses) {
  return InterfaceAddresses(addresses);
}

void FillBindAddressList(CAddressSource& source, BIND_ADDRESS_LIST* list) {
  list->items.clear();
  list->selected = -1;
  std::vector<Endpoint> addresses;
  if (source.LocalAddresses(&addresses) != 0) return;

  std::vector<std::string> ipv4;
  AddSorted(&ipv4, BIND_ITEM_ANY);
  AddSorted(&ipv4, BIND_ITEM_LOCALHOST);
  std::vector<std::string> ipv6;
  // The endpoint's address is in network order, so the constant is converted before comparing.
  const uint32_t loopback = HostToNetwork32(0x7F000001u);
  for (const Endpoint& address : addresses) {
    if (address.family == ENDPOINT_IPV4) {
      if (address.ipv4 != 0 && address.ipv4 != loopback) AddSorted(&ipv4, AddressText(address));
    } else if (address.family == ENDPOINT_IPV6 && !IsLoopbackOrAny6(address)) {
      AddSorted(&ipv6, AddressText(address));
    }
  }
  list->items = std::move(ipv4);
  for (size_t i = 0; i < list->items.size(); ++i)
    if (list->items[i] == BIND_ITEM_LOCALHOST) list->selected = static_cast<int>(i);
  list->items.push_back(BIND_ITEM_ANY6);
  list->items.push_back(BIND_ITEM_LOCALHOST6);
  list->items.insert(list->items.end(), ipv6.begin(), ipv6.end());
}

Endpoint BindItemAddress(const std::string& itemText) {
  std::string address = itemText.substr(0, itemText.find(' '));
  if (IsDottedQuad(address.c_str())) return EndpointIPv4(ParseIPv4(address.c_str()), 0);
  Endpoint endpoint{};
  // Items never hold brackets, and "::ffff:a.b.c.d" is no item either.
  if (address.find(':') != std::string::npos && address.front() != '[' &&
      ParseAddress(address.c_str(), &endpoint) && endpoint.family == ENDPOINT_IPV6)
    return endpoint;
  return NoBindAddress();
}

Endpoint GetBindAddress(const BIND_ADDRESS_LIST& list, int index) {
  // Checked before the cast, as -1 would become a huge size_t.
  if (ListSelection(index, static_cast<int>(list.items.size())) < 0) return NoBindAddress();
  return BindItemAddress(list.items[static_cast<size_t>(index)]);
}

bool IsDottedQuad(const char* text) {
  // The dot count refuses short forms such as "127.1", whatever ParseIPv4 makes of them.
  return std::count(text, text + std::char_traits<char>::length(text), '.') == 3 &&
         ParseIPv4(text) != BIND_NO_ADDRESS;
}

int ListSelection(int index, int count) { return index >= 0 && index < count ? index : -1; }
