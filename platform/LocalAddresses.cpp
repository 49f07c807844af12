/*
 * Walks the system's interface list once, turns its IPv4 and IPv6 entries into endpoints and frees
 * the list.
 */
#include "LocalAddresses.h"

#include <cerrno>
#include <cstring>

#include <ifaddrs.h>

#include "SocketAddress.h"

int InterfaceAddresses(std::vector<Endpoint>* addresses) {
  addresses->clear();
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return errno;
  for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
    // getifaddrs may list an interface without an address, which must not be dereferenced.
    if (entry->ifa_addr == nullptr) continue;
    const int family = entry->ifa_addr->sa_family;
    if (family != AF_INET && family != AF_INET6) continue;
    sockaddr_storage storage{};
    // The entry holds only its own family's structure; copying a whole sockaddr_storage would read
    // past it.
    std::memcpy(&storage, entry->ifa_addr,
                family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in));
    Endpoint address = EndpointOf(storage);
    address.port = 0;
    addresses->push_back(address);
  }
  ::freeifaddrs(list);
  return 0;
}
