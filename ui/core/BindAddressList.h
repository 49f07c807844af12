#pragma once
// The items of the "Bind Address:" list and the address each stands for.
//
// The list holds the IPv4 items first: "0.0.0.0 (any)", "127.0.0.1
// (localhost)" and every other local IPv4 address as dotted decimal text,
// sorted as text without regard to case. The IPv6 items follow them all:
// ":: (any)", "::1 (localhost)", then every other local IPv6 address
// (a link-local one with its zone, "fe80::1%eth0") sorted likewise.
// Settings store the index, never the address, so an item's index depends
// on the items before it; the IPv6 items come last so that the indexes
// stored before the list had them still name the same IPv4 items.
#include <cstdint>
#include <string>
#include <vector>

#include "Endpoint.h"
#include "Socket.h"

inline constexpr const char* BIND_ITEM_ANY = "0.0.0.0 (any)";
inline constexpr const char* BIND_ITEM_LOCALHOST = "127.0.0.1 (localhost)";
inline constexpr const char* BIND_ITEM_ANY6 = ":: (any)";
inline constexpr const char* BIND_ITEM_LOCALHOST6 = "::1 (localhost)";
inline constexpr uint32_t BIND_NO_ADDRESS = INADDR_NONE_VALUE;

// What no item stands for: an address no socket can bind
// (255.255.255.255), so that a start with it is refused as bind() refuses.
inline Endpoint NoBindAddress() { return EndpointIPv4(BIND_NO_ADDRESS, 0); }

// Where the machine's addresses come from; tests give a fixed table.
class CAddressSource {
 public:
  virtual ~CAddressSource() = default;
  // Addresses of both families, port 0, in table order: 0 or an error code.
  virtual int LocalAddresses(std::vector<Endpoint>* addresses) = 0;
};

// The machine's own interface table.
class CMachineAddressSource : public CAddressSource {
 public:
  int LocalAddresses(std::vector<Endpoint>* addresses) override;
};

struct BIND_ADDRESS_LIST {
  std::vector<std::string> items;  // in list order
  int selected = -1;               // -1: no selection
};

// Fills `list` from `source`. With no address table the list stays empty
// (not even the fixed items). The initial selection is the IPv4 localhost
// item, so that listening beyond this machine is always the user's own
// choice.
void FillBindAddressList(CAddressSource& source, BIND_ADDRESS_LIST* list);

// The address of the item at `index`, or NoBindAddress() for no item or an
// item that is no address (a link-local one whose interface is gone).
Endpoint GetBindAddress(const BIND_ADDRESS_LIST& list, int index);
// The address of one item's text: the text up to its first blank, a dotted
// quad or an IPv6 address without brackets.
Endpoint BindItemAddress(const std::string& itemText);

// Exactly three dots and a valid address other than 255.255.255.255.
bool IsDottedQuad(const char* text);

// The index as a list of `count` items selects it: -1 when out of range.
int ListSelection(int index, int count);
