// The interface table against the kernel's own list of IPv6 addresses, which
// names each one's interface and scope.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "LocalAddresses.h"
#include "NameResolve.h"

namespace {

constexpr unsigned LINK_SCOPE = 0x20;

// Each address as "fe80::1%2" (the interface number given when the
// address is link-local), from /proc/net/if_inet6 or from the table.
std::string Keyed(const uint8_t (&bytes)[16], uint32_t scope) {
  std::string key;
  char part[8];
  for (int i = 0; i < 16; ++i) {
    std::snprintf(part, sizeof part, "%02x", bytes[i]);
    key += part;
  }
  if (scope != 0) key += "%" + std::to_string(scope);
  return key;
}

std::set<std::string> KernelIPv6Addresses() {
  std::set<std::string> keys;
  FILE* file = std::fopen("/proc/net/if_inet6", "r");
  if (file == nullptr) return keys;
  char hex[33];
  unsigned index, prefix, scope, flags;
  char name[32];
  while (std::fscanf(file, "%32s %x %x %x %x %31s", hex, &index, &prefix, &scope, &flags, name) ==
         6) {
    uint8_t bytes[16];
    for (int i = 0; i < 16; ++i) std::sscanf(hex + 2 * i, "%2hhx", &bytes[i]);
    keys.insert(Keyed(bytes, scope == LINK_SCOPE ? index : 0));
  }
  std::fclose(file);
  return keys;
}

TEST(LocalAddressesTest, BothFamiliesAsTheKernelListsThem) {
  std::vector<Endpoint> table;
  ASSERT_EQ(InterfaceAddresses(&table), 0);
  std::set<std::string> ipv6;
  bool loopback4 = false;
  for (const Endpoint& address : table) {
    EXPECT_EQ(address.port, 0);
    if (address.family == ENDPOINT_IPV4) {
      loopback4 |= address.ipv4 == HostToNetwork32(0x7F000001u);
    } else {
      ASSERT_EQ(address.family, ENDPOINT_IPV6);
      ipv6.insert(Keyed(address.ipv6, address.scope));
    }
  }
  EXPECT_TRUE(loopback4);
  EXPECT_EQ(ipv6, KernelIPv6Addresses());
}

}  // namespace
