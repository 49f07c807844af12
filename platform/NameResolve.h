#pragma once
// Addresses from text, and host names looked up.
#include <bit>
#include <cstdint>

#include "Endpoint.h"

// Dotted forms as inet_addr accepts them, in network byte order;
// 0xFFFFFFFF for anything else.
uint32_t ParseIPv4(const char* text);

// An address literal of either family, port 0: the dotted IPv4 forms of
// ParseIPv4, or an IPv6 address in any form inet_pton reads, with or
// without brackets, with a zone (`%eth0`, `%2`) for a link-local one.
// False for anything else, a zone naming no interface among it.
bool ParseAddress(const char* text, Endpoint* out);

// How many addresses one lookup gives at most.
enum : int { LOOKUP_MAX_ADDRESSES = 8 };

// The addresses of a host name (a literal gives itself), port 0, at most
// `capacity`, in the order to try them: IPv6 and IPv4 taken in turn, the
// first IPv6 one first. Returns how many; 0 when the name has none.
// Thread-safe; blocks for as long as the resolver takes.
int LookupAddresses(const char* host, Endpoint* out, int capacity);

// Orders a lookup's `count` addresses in place as LookupAddresses gives
// them; for lookups of a test's own.
void InterleaveFamilies(Endpoint* addresses, int count);

constexpr uint32_t HostToNetwork32(uint32_t value) {
  return std::endian::native == std::endian::little ? __builtin_bswap32(value) : value;
}
constexpr uint16_t HostToNetwork16(uint16_t value) {
  return std::endian::native == std::endian::little ? __builtin_bswap16(value) : value;
}
