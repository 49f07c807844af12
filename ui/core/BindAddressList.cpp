#include "BindAddressList.h"

#include <algorithm>
#include <cstdio>

#include "LocalAddresses.h"
#include "NameResolve.h"

namespace {

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool TextBefore(const std::string& a, const std::string& b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                      [](char x, char y) {
                                        return static_cast<unsigned char>(Lower(x)) <
                                               static_cast<unsigned char>(Lower(y));
                                      });
}

// Inserts as a sorted list does: after any equal items.
void AddSorted(std::vector<std::string>* items, std::string text) {
  auto at = std::upper_bound(items->begin(), items->end(), text, TextBefore);
  items->insert(at, std::move(text));
}

std::string DottedText(uint32_t address) {
  const auto* b = reinterpret_cast<const unsigned char*>(&address);
  char text[16];
  std::snprintf(text, sizeof text, "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
  return text;
}

}  // namespace

int CMachineAddressSource::LocalAddresses(std::vector<uint32_t>* addresses) {
  return LocalIPv4Addresses(addresses);
}

void FillBindAddressList(CAddressSource& source, BIND_ADDRESS_LIST* list) {
  list->items.clear();
  list->selected = -1;
  std::vector<uint32_t> addresses;
  if (source.LocalAddresses(&addresses) != 0) return;

  AddSorted(&list->items, BIND_ITEM_ANY);
  AddSorted(&list->items, BIND_ITEM_LOCALHOST);
  const uint32_t loopback = HostToNetwork32(0x7F000001u);
  for (uint32_t address : addresses) {
    if (address == 0 || address == loopback) continue;
    AddSorted(&list->items, DottedText(address));
  }
  for (size_t i = 0; i < list->items.size(); ++i)
    if (list->items[i] == BIND_ITEM_LOCALHOST) list->selected = static_cast<int>(i);
}

uint32_t BindItemAddress(const std::string& itemText) {
  std::string address = itemText.substr(0, itemText.find(' '));
  return IsDottedQuad(address.c_str()) ? ParseIPv4(address.c_str()) : BIND_NO_ADDRESS;
}

uint32_t GetBindAddress(const BIND_ADDRESS_LIST& list, int index) {
  if (ListSelection(index, static_cast<int>(list.items.size())) < 0) return BIND_NO_ADDRESS;
  return BindItemAddress(list.items[static_cast<size_t>(index)]);
}

bool IsDottedQuad(const char* text) {
  return std::count(text, text + std::char_traits<char>::length(text), '.') == 3 &&
         ParseIPv4(text) != BIND_NO_ADDRESS;
}

int ListSelection(int index, int count) { return index >= 0 && index < count ? index : -1; }
