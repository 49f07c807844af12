#pragma once
// The items of the "Bind Address:" list and the address each stands for.
//
// The list holds "0.0.0.0 (any)", "127.0.0.1 (localhost)" and every other
// local IPv4 address as dotted decimal text, sorted as text without regard
// to case, so an item's index depends on all the others. Settings store
// the index, never the address.
#include <cstdint>
#include <string>
#include <vector>

#include "Socket.h"

inline constexpr const char* BIND_ITEM_ANY = "0.0.0.0 (any)";
inline constexpr const char* BIND_ITEM_LOCALHOST = "127.0.0.1 (localhost)";
inline constexpr uint32_t BIND_NO_ADDRESS = INADDR_NONE_VALUE;

// Where the machine's addresses come from; tests give a fixed table.
class CAddressSource {
 public:
  virtual ~CAddressSource() = default;
  // IPv4 addresses in network byte order, in table order: 0 or an error code.
  virtual int LocalAddresses(std::vector<uint32_t>* addresses) = 0;
};

// The machine's own interface table.
class CMachineAddressSource : public CAddressSource {
 public:
  int LocalAddresses(std::vector<uint32_t>* addresses) override;
};

struct BIND_ADDRESS_LIST {
  std::vector<std::string> items;  // in list order
  int selected = -1;               // -1: no selection
};

// Fills `list` from `source`. With no address table the list stays empty
// (not even the fixed items). The initial selection is the localhost item,
// so that listening beyond this machine is always the user's own choice.
void FillBindAddressList(CAddressSource& source, BIND_ADDRESS_LIST* list);

// The address of the item at `index` (network byte order), or
// BIND_NO_ADDRESS for no item or an item that is no address.
uint32_t GetBindAddress(const BIND_ADDRESS_LIST& list, int index);
// The address of one item's text: the text up to its first blank.
uint32_t BindItemAddress(const std::string& itemText);

// Exactly three dots and a valid address other than 255.255.255.255.
bool IsDottedQuad(const char* text);

// The index as a list of `count` items selects it: -1 when out of range.
int ListSelection(int index, int count);
