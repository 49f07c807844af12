#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Endpoint.h"
#include "LoopbackClient.h"
#include "NameResolve.h"
#include "SocketAddress.h"

namespace {

Endpoint Parsed(const char* address, uint16_t port, uint32_t scope = 0) {
  uint8_t bytes[16];
  if (inet_pton(AF_INET6, address, bytes) == 1) return EndpointIPv6(bytes, port, scope);
  uint32_t ipv4 = 0;
  EXPECT_EQ(inet_pton(AF_INET, address, &ipv4), 1) << address;
  return EndpointIPv4(ipv4, port);
}

// The text every table and log line shows, and the family an address is
// held in: a mapped IPv4 address is that IPv4 client, any other IPv6 form
// (the compatible one, NAT64's prefix) stays IPv6.
TEST(EndpointTest, TextAndFamilyOfEachForm) {
  const struct {
    const char* address;
    uint16_t port;
    uint32_t scope;
    uint16_t family;
    const char* text;
    const char* alone;  // AddressText: without brackets and port
  } cases[] = {
      {"127.0.0.1", 50000, 0, ENDPOINT_IPV4, "127.0.0.1:50000", "127.0.0.1"},
      {"255.255.255.255", 65535, 0, ENDPOINT_IPV4, "255.255.255.255:65535", "255.255.255.255"},
      {"0.0.0.0", 0, 0, ENDPOINT_IPV4, "0.0.0.0:0", "0.0.0.0"},
      {"::1", 443, 0, ENDPOINT_IPV6, "[::1]:443", "::1"},
      {"2001:db8:0:0:0:0:0:1", 8080, 0, ENDPOINT_IPV6, "[2001:db8::1]:8080", "2001:db8::1"},
      {"::ffff:10.0.0.5", 25, 0, ENDPOINT_IPV4, "10.0.0.5:25", "10.0.0.5"},
      {"::10.0.0.5", 25, 0, ENDPOINT_IPV6, "[::10.0.0.5]:25", "::10.0.0.5"},
      {"64:ff9b::a00:5", 25, 0, ENDPOINT_IPV6, "[64:ff9b::a00:5]:25", "64:ff9b::a00:5"},
      {"fe80::1", 80, 1, ENDPOINT_IPV6, "[fe80::1%lo]:80", "fe80::1%lo"},
      {"fe80::1", 80, 999999, ENDPOINT_IPV6, "[fe80::1%999999]:80", "fe80::1%999999"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    Endpoint endpoint = Parsed(c.address, c.port, c.scope);
    EXPECT_EQ(endpoint.family, c.family);
    EXPECT_EQ(EndpointText(endpoint), c.text);
    EXPECT_EQ(AddressText(endpoint), c.alone);
  }
}

// What the system's calls give back is the endpoint they were given.
TEST(EndpointTest, SocketAddressesRoundTrip) {
  for (const Endpoint& endpoint : {Parsed("192.0.2.7", 1), Parsed("2001:db8::7", 65535),
                                   Parsed("fe80::7", 9, 1)}) {
    SCOPED_TRACE(EndpointText(endpoint));
    SocketAddress address = SocketAddressOf(endpoint);
    EXPECT_EQ(EndpointOf(address.storage), endpoint);
  }
  sockaddr_storage unix{};
  unix.ss_family = AF_UNIX;
  EXPECT_EQ(EndpointOf(unix).family, ENDPOINT_NONE);
}

}  // namespace

// The address reader: every literal form a setting may hold, and the
// malformed ones refused rather than half read.
TEST(EndpointTest, AddressLiteralsOfBothFamilies) {
  const struct {
    const char* text;
    bool read;
    const char* shown;  // EndpointText of what was read
  } cases[] = {
      {"127.0.0.1", true, "127.0.0.1:0"},
      {"255.255.255.255", true, "255.255.255.255:0"},
      {"::1", true, "[::1]:0"},
      {"[::1]", true, "[::1]:0"},
      {"2001:0db8:0000:0000:0000:0000:0000:0001", true, "[2001:db8::1]:0"},
      {"::ffff:10.0.0.5", true, "10.0.0.5:0"},
      {"fe80::1%lo", true, "[fe80::1%lo]:0"},
      {"[fe80::1%1]", true, "[fe80::1%lo]:0"},
      {":::1", false, nullptr},
      {"[::1", false, nullptr},
      {"::1]", false, nullptr},
      {"[]", false, nullptr},
      {"1::2::3", false, nullptr},
      {"fe80::1%", false, nullptr},
      {"fe80::1%no-such-interface", false, nullptr},
      {"fe80::1%0", false, nullptr},
      {"fe80::1%0123456789012345678901234567890123456789", false, nullptr},
      {"2001:db8::1:2:3:4:5:6:7", false, nullptr},
      {"[[::1]]", false, nullptr},
      {"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx", false, nullptr},
      {"example.com", false, nullptr},
      {"", false, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Endpoint endpoint{};
    ASSERT_EQ(ParseAddress(c.text, &endpoint), c.read);
    if (c.read) {
      EXPECT_EQ(EndpointText(endpoint), c.shown);
    }
  }
}

// The order in which the addresses of a name are tried: the families in
// turn, IPv6 first, each family's own order kept.
TEST(EndpointTest, LookupOrderTakesTheFamiliesInTurn) {
  const struct {
    std::vector<const char*> given;
    std::vector<const char*> tried;
  } cases[] = {
      {{"10.0.0.1", "10.0.0.2", "2001:db8::1", "2001:db8::2"},
       {"2001:db8::1", "10.0.0.1", "2001:db8::2", "10.0.0.2"}},
      {{"2001:db8::1", "2001:db8::2", "2001:db8::3", "10.0.0.1"},
       {"2001:db8::1", "10.0.0.1", "2001:db8::2", "2001:db8::3"}},
      {{"10.0.0.1", "10.0.0.2"}, {"10.0.0.1", "10.0.0.2"}},
      {{"::1"}, {"::1"}},
      {{}, {}},
  };
  for (const auto& c : cases) {
    std::vector<Endpoint> addresses;
    for (const char* text : c.given) addresses.push_back(Parsed(text, 0));
    InterleaveFamilies(addresses.data(), static_cast<int>(addresses.size()));
    std::vector<Endpoint> expected;
    for (const char* text : c.tried) expected.push_back(Parsed(text, 0));
    EXPECT_EQ(addresses, expected);
  }
  Endpoint found[LOOKUP_MAX_ADDRESSES];
  ASSERT_EQ(LookupAddresses("[::1]", found, LOOKUP_MAX_ADDRESSES), 1);
  EXPECT_EQ(EndpointText(found[0]), "[::1]:0");
  ASSERT_GE(LookupAddresses("localhost", found, LOOKUP_MAX_ADDRESSES), 1);
  EXPECT_EQ(LookupAddresses(test::UNRESOLVABLE_HOST, found, LOOKUP_MAX_ADDRESSES), 0);
}
