/*
 * Turns text into endpoints, first as a literal and then, in LookupAddresses, through the system
 * resolver. Resolver results are stripped of ports and duplicates, interleaved by family and only
 * then cut to the caller's capacity. No state is kept between calls.
 */
#include "NameResolve.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "SocketAddress.h"

uint32_t ParseIPv4(const char* text) { return inet_addr(text); }

namespace {

// The interface a zone names: its name, or its number as long as such an
// interface exists now.
uint32_t ZoneIndex(const char* zone) {
  // An index of 0 means no interface, so it serves as the failure value. The length test keeps out
  // names that no interface can have.
  if (*zone == '\0' || std::strlen(zone) >= IF_NAMESIZE) return 0;
  if (uint32_t index = if_nametoindex(zone); index != 0) return index;
  char* end = nullptr;
  unsigned long number = std::strtoul(zone, &end, 10);
  if (*end != '\0' || number == 0 || number > UINT32_MAX) return 0;
  char name[IF_NAMESIZE];
  return if_indextoname(static_cast<unsigned>(number), name) != nullptr
             ? static_cast<uint32_t>(number)
             : 0;
}

}  // namespace

bool ParseAddress(const char* text, Endpoint* out) {
  if (text == nullptr) return false;
  uint32_t ipv4 = ParseIPv4(text);
  if (ipv4 != INADDR_NONE || std::strcmp(text, "255.255.255.255") == 0) {
    *out = EndpointIPv4(ipv4, 0);
    return true;
  }
  size_t length = std::strlen(text);
  if (length >= 2 && text[0] == '[' && text[length - 1] == ']') {
    ++text;
    length -= 2;
  }
  char literal[INET6_ADDRSTRLEN + IF_NAMESIZE + 1];
  // The copy is needed because the zone is cut off in place below; the bound leaves room for the
  // final NUL.
  if (length == 0 || length >= sizeof literal) return false;
  std::memcpy(literal, text, length);
  literal[length] = '\0';
  uint32_t scope = 0;
  // For fe80::1%2 the NUL replaces the percent sign, leaving fe80::1 for inet_pton and 2 for
  // ZoneIndex.
  if (char* zone = std::strchr(literal, '%'); zone != nullptr) {
    *zone++ = '\0';
    scope = ZoneIndex(zone);
    if (scope == 0) return false;
  }
  in6_addr address{};
  if (inet_pton(AF_INET6, literal, &address) != 1) return false;
  uint8_t bytes[16];
  std::memcpy(bytes, &address, sizeof bytes);
  *out = EndpointIPv6(bytes, 0, scope);
  return true;
}

void InterleaveFamilies(Endpoint* addresses, int count) {
  Endpoint ordered[LOOKUP_MAX_ADDRESSES * 2];
  if (count > static_cast<int>(std::size(ordered))) count = static_cast<int>(std::size(ordered));
  int next[2] = {0, 0};  // the next IPv6 and IPv4 address not yet taken
  auto find = [&](int family, int from) {
    while (from < count && (addresses[from].family == ENDPOINT_IPV6) != (family == 0)) ++from;
    return from;
  };
  next[0] = find(0, 0);
  next[1] = find(1, 0);
  for (int i = 0, family = 0; i < count; ++i, family ^= 1) {
    // When one family has run out, the other fills the rest. IPv4 a, IPv4 b, IPv6 c comes out as
    // c, a, b.
    if (next[family] >= count) family ^= 1;
    ordered[i] = addresses[next[family]];
    next[family] = find(family, next[family] + 1);
  }
  std::copy(ordered, ordered + count, addresses);
}

int LookupAddresses(const char* host, Endpoint* out, int capacity) {
  if (capacity <= 0) return 0;
  if (ParseAddress(host, out)) return 1;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  // Without a socket type getaddrinfo would return each address once per type.
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* result = nullptr;
  if (getaddrinfo(host, nullptr, &hints, &result) != 0 || result == nullptr) return 0;
  Endpoint found[LOOKUP_MAX_ADDRESSES * 2];
  int count = 0;
  for (addrinfo* entry = result; entry != nullptr && count < static_cast<int>(std::size(found));
       entry = entry->ai_next) {
    if (entry->ai_addrlen > sizeof(sockaddr_storage)) continue;
    sockaddr_storage storage{};
    std::memcpy(&storage, entry->ai_addr, entry->ai_addrlen);
    Endpoint endpoint = EndpointOf(storage);
    if (endpoint.family == ENDPOINT_NONE) continue;
    endpoint.port = 0;
    bool seen = false;
    for (int i = 0; i < count && !seen; ++i) seen = found[i] == endpoint;
    if (!seen) found[count++] = endpoint;
  }
  freeaddrinfo(result);
  // Interleaving before the cut lets a small capacity still cover both families: five IPv6
  // addresses and one IPv4 with capacity 2 give one of each.
  InterleaveFamilies(found, count);
  if (count > capacity) count = capacity;
  std::copy(found, found + count, out);
  return count;
}
