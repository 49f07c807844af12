// A destination name with several addresses: each pair looks it up, tries
// the addresses in the lookup's order 250 ms apart (at once after a
// refusal), and relays through the first that connects.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "NameResolve.h"
#include "RelayFixture.h"
#include "ScriptedServer.h"
#include "SilentDestination.h"

namespace {

const std::string REQUEST = "GET / HTTP/1.1\r\nHost: h\r\n\r\n";

std::mutex g_lookupLock;
std::vector<Endpoint> g_addresses;

// The test's name: the addresses it was given, in their order.
int FixedLookup(const char*, Endpoint* out, int capacity) {
  std::lock_guard guard(g_lookupLock);
  int count = 0;
  for (const Endpoint& address : g_addresses) {
    if (count < capacity) out[count++] = address;
  }
  return count;
}

Endpoint AddressOf(const char* text) {
  Endpoint address{};
  EXPECT_TRUE(ParseAddress(text, &address)) << text;
  return address;
}

// What waits at one of the name's addresses, all on one port.
enum Place { LIVE, SILENT, CLOSED };

struct Spot {
  const char* address;
  Place place;
};

// The spots of a case, set up on one port.
class Spots {
 public:
  explicit Spots(const std::vector<Spot>& spots) {
    for (const Spot& spot : spots) {
      if (spot.place == LIVE) {
        servers_.push_back(std::make_unique<test::ScriptedServer>(
            [](int fd) { test::ServeEchoHttp(fd); }, spot.address, port_));
        port_ = servers_.back()->port();
      } else if (spot.place == SILENT) {
        silent_.push_back(std::make_unique<test::SilentDestination>(spot.address, port_));
        port_ = silent_.back()->port();
      }
    }
    if (port_ == 0) port_ = test::FreePort();
    std::lock_guard guard(g_lookupLock);
    g_addresses.clear();
    for (const Spot& spot : spots) g_addresses.push_back(AddressOf(spot.address));
  }
  uint16_t port() const { return port_; }
  int served() const {
    int total = 0;
    for (const auto& server : servers_) total += server->connections();
    return total;
  }

 private:
  uint16_t port_ = 0;
  std::vector<std::unique_ptr<test::ScriptedServer>> servers_;
  std::vector<std::unique_ptr<test::SilentDestination>> silent_;
};

class ConnectRaceTest : public test::RelayFixture {
 protected:
  void SetUp() override {
    RelayFixture::SetUp();
    settings.addressOut = "both.example";
    relay.SetLookup(FixedLookup);
  }

  // A client whose pair is connecting now; -1 when none came to that.
  int ClientWhosePairConnects() {
    int client = test::ConnectLoopback(portIn);
    PAIR_INFO pair{};
    if (!test::SendAll(client, REQUEST) || !test::WaitUntil([&] {
          return relay.SnapshotPairs(&pair, 1) == 1 && pair.phase == PAIR_PHASE_CONNECTING;
        })) {
      test::CloseFd(client);
    }
    return client;
  }

  ENDED_PAIR TakeOneEnded() {
    ENDED_PAIR ended{};
    EXPECT_TRUE(test::WaitUntil([&] { return relay.TakeEndedPairs(&ended, 1) == 1; }));
    return ended;
  }
};

TEST_F(ConnectRaceTest, TheFirstAddressToConnectServesThePair) {
  const struct {
    const char* name;
    std::vector<Spot> spots;
    bool needsIPv6;
    const char* winner;  // nullptr: the connect fails
    int32_t error;       // of the failure
    uint32_t timeoutMs;
  } cases[] = {
      {"IPv6 silent, IPv4 answers", {{"::1", SILENT}, {"127.0.0.1", LIVE}}, true, "127.0.0.1", 0,
       20000},
      {"IPv6 refuses, IPv4 answers", {{"::1", CLOSED}, {"127.0.0.1", LIVE}}, true, "127.0.0.1", 0,
       20000},
      {"IPv6 answers, IPv4 silent", {{"::1", LIVE}, {"127.0.0.1", SILENT}}, true, "[::1]", 0,
       20000},
      {"three silent before one that answers",
       {{"127.0.0.2", SILENT}, {"127.0.0.3", SILENT}, {"127.0.0.4", SILENT}, {"127.0.0.1", LIVE}},
       false, "127.0.0.1", 0, 20000},
      {"every address refuses", {{"::1", CLOSED}, {"127.0.0.1", CLOSED}}, true, nullptr,
       ECONNREFUSED, 20000},
      {"every address silent", {{"127.0.0.2", SILENT}, {"127.0.0.3", SILENT}}, false, nullptr,
       ETIMEDOUT, 1000},
  };
  const bool hasIPv6 = test::HasIPv6Loopback();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.needsIPv6 && !hasIPv6) continue;
    Spots spots(c.spots);
    settings.portOut = spots.port();
    settings.timeoutMs = c.timeoutMs;
    StartRelay();
    int client = test::ConnectLoopback(portIn);
    auto began = std::chrono::steady_clock::now();
    ASSERT_TRUE(test::SendAll(client, REQUEST));
    std::string reply = test::ReadHttpMessage(client, 30000);
    auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - began);
    test::CloseFd(client);
    ENDED_PAIR ended = TakeOneEnded();
    if (c.winner != nullptr) {
      EXPECT_NE(reply, "");
      EXPECT_EQ(spots.served(), 1);
      EXPECT_EQ(EndpointText(ended.remote), c.winner + (":" + std::to_string(spots.port())));
      RecordProperty(std::string(c.name) + " ms", static_cast<int>(took.count()));
    } else {
      EXPECT_EQ(reply, "");
      EXPECT_EQ(ended.reason, PAIR_END_CONNECT_FAILED);
      EXPECT_EQ(ended.error, c.error);
    }
    StopRelay();
  }
}

// Stop ends a race in progress: the pair closes as stopped, and nothing of
// its attempts is left.
TEST_F(ConnectRaceTest, StopEndsARaceInProgress) {
  Spots spots({{"127.0.0.2", SILENT}, {"127.0.0.3", SILENT}, {"127.0.0.4", SILENT}});
  settings.portOut = spots.port();
  StartRelay();
  int client = ClientWhosePairConnects();
  ASSERT_GE(client, 0);
  StopRelay();
  EXPECT_TRUE(test::WaitForClose(client, 10000));
  test::CloseFd(client);
  EXPECT_EQ(TakeOneEnded().reason, PAIR_END_STOPPED);
}

// The client that leaves while its pair races ends the race with it.
TEST_F(ConnectRaceTest, AClientThatLeavesEndsTheRace) {
  Spots spots({{"127.0.0.2", SILENT}, {"127.0.0.3", SILENT}});
  settings.portOut = spots.port();
  StartRelay();
  int client = ClientWhosePairConnects();
  ASSERT_GE(client, 0);
  test::CloseFd(client);
  EXPECT_EQ(TakeOneEnded().reason, PAIR_END_CLIENT_CLOSED);
  EXPECT_TRUE(test::WaitUntil([&] { return relay.Counters().activeConnections == 0; }));
}

}  // namespace
