// A run listening on an IPv6 address: which clients reach it, and the
// endpoint its pairs name each client by, while open and once ended.
#include <string>
#include <vector>

#include "NameResolve.h"
#include "RelayFixture.h"
#include "ScriptedServer.h"

using test::RelayFixture;
using test::WaitUntil;

namespace {

const std::string REQUEST = "POST / HTTP/1.1\r\nHost: h\r\nContent-Length: 4\r\n\r\nbody";

class ListenIPv6Test : public RelayFixture {
 protected:
  // Makes room for MAX_CONNECTIONS pairs first, then shrinks to the number the relay filled in.
  std::vector<PAIR_INFO> Snapshot() {
    std::vector<PAIR_INFO> pairs(MAX_CONNECTIONS);
    pairs.resize(static_cast<size_t>(relay.SnapshotPairs(pairs.data(), MAX_CONNECTIONS)));
    return pairs;
  }
};

TEST_F(ListenIPv6Test, ClientsOfEachFamilyAndTheirEndpoints) {
  if (!test::HasIPv6Loopback()) GTEST_SKIP() << "no IPv6 loopback here";
  test::ScriptedServer destination([](int fd) { test::ServeEchoHttp(fd); });
  settings.portOut = destination.port();
  const struct {
    const char* name;
    const char* bind;
    bool ipv6Client;     // from ::1, else from 127.0.0.1
    const char* client;  // as the pair shows it, before ":port"; nullptr: not reached
  } cases[] = {
      {"::1 takes a client from ::1", "::1", true, "[::1]"},
      {"::1 takes none from 127.0.0.1", "::1", false, nullptr},
      {":: takes a client from 127.0.0.1, an IPv4 client", "::", false, "127.0.0.1"},
      {":: takes a client from ::1", "::", true, "[::1]"},
      {"127.0.0.1 takes none from ::1", "127.0.0.1", true, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(ParseAddress(c.bind, &settings.bindAddress));
    // A new port for each case, so a connect that should fail cannot meet an earlier case's
    // listener.
    settings.portIn = test::FreePort();
    StartRelay();
    ASSERT_EQ(relay.Counters().running, 1);
    int fd = c.ipv6Client ? test::ConnectLoopback6(settings.portIn)
                          : test::ConnectLoopback(settings.portIn);
    if (c.client == nullptr) {
      EXPECT_LT(fd, 0);
    } else {
      ASSERT_GE(fd, 0);
      // The relay sees the client's local port as the peer port, so a client from ::1 on port
      // 40000 must show as [::1]:40000.
      const std::string shown = c.client + (":" + std::to_string(test::LocalPort(fd)));
      ASSERT_TRUE(test::SendAll(fd, REQUEST));
      // A whole exchange comes first, so the pair is surely set up when the snapshot is taken.
      EXPECT_NE(test::ReadHttpMessage(fd, 10000).find("\r\n\r\nbody"), std::string::npos);
      std::vector<PAIR_INFO> pairs = Snapshot();
      ASSERT_EQ(pairs.size(), 1u);
      EXPECT_EQ(EndpointText(pairs[0].client), shown);
      test::CloseFd(fd);
      ENDED_PAIR ended{};
      // The relay notices the close a little later, hence the wait; the ended record must name the
      // same endpoint the open pair did.
      ASSERT_TRUE(WaitUntil([&] { return relay.TakeEndedPairs(&ended, 1) == 1; }));
      EXPECT_EQ(EndpointText(ended.client), shown);
      EXPECT_EQ(ended.reason, PAIR_END_CLIENT_CLOSED);
    }
    StopRelay();
    EXPECT_TRUE(test::TakeReports().empty());
  }
}

}  // namespace
