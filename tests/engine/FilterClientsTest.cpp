// The filter against real clients from 127.x.y.z sources and from ::1: each
// is served or closed at once exactly as its list is written, the IPv4 ones
// alike whether the engine listens on 127.0.0.1 or on :: (where they arrive
// as mapped addresses).
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "NameResolve.h"
#include "RelayFixture.h"
#include "ScriptedServer.h"

namespace {

// The destination echoes the body, so a reply ending in "hello" shows that the request went all
// the way there and back.
const std::string REQUEST = "POST / HTTP/1.1\r\nContent-Length: 5\r\n\r\nhello";

struct ClientCase {
  const char* name;
  std::string filter;
  int32_t mode;
  // Sources are tried in this order within one run of the relay, so a refused client must not
  // affect those after it.
  std::vector<std::pair<const char*, bool>> clients;  // source, served
};

// `count` rules of 10.0.0.0/8 that match no loopback client, then `last`.
bool IsIPv6(const char* source) { return std::string(source).find(':') != std::string::npos; }

std::string ListEndingIn(int count, const char* last) {
  std::string text;
  for (int i = 0; i < count; ++i) {
    text += "10." + std::to_string(i / 256) + "." + std::to_string(i % 256) + ".1/32\r\n";
  }
  return text + last;
}

}  // namespace

class FilterClientsTest : public test::RelayFixture {
 protected:
  void SetUp() override {
    RelayFixture::SetUp();
    server = std::make_unique<test::ScriptedServer>([](int fd) { test::ServeEchoHttp(fd); }, 64);
    settings.portOut = server->port();
  }
  void TearDown() override {
    if (relay.Counters().running != 0) StopRelay();
    server.reset();
    RelayFixture::TearDown();
  }

  // True when a request from `source` is answered; false when the relay
  // closes the client without a byte.
  bool Served(const char* source) {
    // IPv4 clients bind to the given loopback source before they connect, which is how one machine
    // can play many clients.
    int fd = IsIPv6(source) ? test::ConnectLoopback6(portIn)
                            : test::ConnectLoopbackFrom(ParseIPv4(source), portIn);
    // A failed connection would otherwise look like a refusal and satisfy the cases that expect
    // one.
    EXPECT_GE(fd, 0) << source;
    test::SendAll(fd, REQUEST);
    std::string reply = test::ReadHttpMessage(fd, 10000);
    test::CloseFd(fd);
    // A refused client leaves an empty reply; the length test comes first because size() - 5 would
    // wrap around below five.
    return reply.size() >= 5 && reply.compare(reply.size() - 5, 5, "hello") == 0;
  }

  std::unique_ptr<test::ScriptedServer> server;
};

TEST_F(FilterClientsTest, EachClientAdmittedOrRefusedAsTheListIsWritten) {
  const ClientCase cases[] = {
      {"deny list of single addresses", "127.0.0.10\r\n127.0.0.2", FILTER_ALLOW_EXCEPT,
       {{"127.0.0.10", false}, {"127.0.0.8", true}, {"127.0.0.2", false}, {"127.0.0.3", true}}},
      {"allow list of a /24", "127.0.1.0/24", FILTER_DENY_EXCEPT,
       {{"127.0.1.7", true}, {"127.0.1.255", true}, {"127.0.2.7", false}}},
      {"allow list of a /32", "127.0.0.9/32", FILTER_DENY_EXCEPT,
       {{"127.0.0.9", true}, {"127.0.0.8", false}}},
      {"deny /0 refuses everyone", "0.0.0.0/0", FILTER_ALLOW_EXCEPT,
       {{"127.0.0.5", false}, {"127.1.2.3", false}}},
      {"allow /0 admits everyone", "0.0.0.0/0", FILTER_DENY_EXCEPT,
       {{"127.0.0.5", true}, {"127.1.2.3", true}}},
      {"CR, LF and CR LF end lines alike", "127.0.0.3\r127.0.0.4\n127.0.0.5\r\n127.0.0.6",
       FILTER_ALLOW_EXCEPT,
       {{"127.0.0.3", false}, {"127.0.0.4", false}, {"127.0.0.5", false},
        {"127.0.0.6", false}, {"127.0.0.7", true}}},
      {"a thousand-rule deny list whose last line matches", ListEndingIn(999, "127.0.0.77"),
       FILTER_ALLOW_EXCEPT, {{"127.0.0.77", false}, {"127.0.0.78", true}}},
      {"a long allow list ending in a /32 is read whole", ListEndingIn(400, "127.0.0.9/32"),
       FILTER_DENY_EXCEPT, {{"127.0.0.9", true}, {"127.0.0.10", false}, {"127.0.0.1", false}}},

      {"a deny list of ::1 refuses the IPv6 client only", "::1", FILTER_ALLOW_EXCEPT,
       {{"::1", false}, {"127.0.0.1", true}, {"127.0.0.3", true}}},
      {"an IPv4 deny /0 does not reach ::1", "0.0.0.0/0", FILTER_ALLOW_EXCEPT,
       {{"::1", true}, {"127.0.0.5", false}}},
      {"an allow list of both families", "::1\r\n127.0.0.9", FILTER_DENY_EXCEPT,
       {{"::1", true}, {"127.0.0.9", true}, {"127.0.0.8", false}}},
      {"::/0 admits the IPv6 client only", "::/0", FILTER_DENY_EXCEPT,
       {{"::1", true}, {"127.0.0.5", false}}},
      {"a mapped deny rule refuses its IPv4 client", "::ffff:127.0.0.10", FILTER_ALLOW_EXCEPT,
       {{"127.0.0.10", false}, {"127.0.0.8", true}, {"::1", true}}},
      {"a mapped allow range admits its IPv4 clients", "::ffff:127.0.1.0/120",
       FILTER_DENY_EXCEPT, {{"127.0.1.7", true}, {"127.0.2.7", false}, {"::1", false}}},
  };
  const bool hasIPv6 = test::HasIPv6Loopback();
  for (const ClientCase& c : cases) {
    bool fromIPv6 = false;
    for (const auto& client : c.clients) fromIPv6 = fromIPv6 || IsIPv6(client.first);
    for (const char* listener : {"127.0.0.1", "::"}) {
      // ::1 reaches the IPv6 listener only; a machine without IPv6 has none.
      if (IsIPv6(listener) ? !hasIPv6 : fromIPv6) continue;
      SCOPED_TRACE(testing::Message() << c.name << ", listening on " << listener);
      ASSERT_TRUE(ParseAddress(listener, &settings.bindAddress));
      // List and mode change only while the relay is stopped, and each combination gets a run of
      // its own.
      filter = c.filter;
      settings.filterMode = c.mode;
      StartRelay();
      for (const auto& [source, served] : c.clients) EXPECT_EQ(Served(source), served) << source;
      StopRelay();
      // Refusing a client is ordinary work and must not be reported as an error.
      EXPECT_TRUE(test::TakeReports().empty());
    }
  }
}
