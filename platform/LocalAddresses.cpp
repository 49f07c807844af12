#include "LocalAddresses.h"

#include <cerrno>

#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/socket.h>

int LocalIPv4Addresses(std::vector<uint32_t>* addresses) {
  addresses->clear();
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return errno;
  for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
    if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET) continue;
    const auto* address = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
    addresses->push_back(address->sin_addr.s_addr);
  }
  ::freeifaddrs(list);
  return 0;
}
