// The engine on loops: the limit as a setting, ends noticed on the side out
// of turn, connects and name lookups that hold no loop, Stop with many pairs.
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "NameResolve.h"
#include "RelayFixture.h"
#include "ScriptedServer.h"
#include "SilentDestination.h"

using test::RelayFixture;
using test::WaitUntil;

namespace {

using Clock = std::chrono::steady_clock;

const std::string REQUEST = "GET / HTTP/1.1\r\nHost: h\r\n\r\n";
const std::string REPLY = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";

std::vector<ENDED_PAIR> TakeEnded(CRelayServer& relay) {
  std::vector<ENDED_PAIR> out(CRelayServer::ENDED_KEPT);
  out.resize(static_cast<size_t>(relay.TakeEndedPairs(out.data(), CRelayServer::ENDED_KEPT)));
  return out;
}

// Enough descriptors for `pairs` pairs and their clients in this process.
bool RaiseDescriptorsFor(int pairs) {
  rlimit limit{};
  getrlimit(RLIMIT_NOFILE, &limit);
  rlim_t needed = static_cast<rlim_t>(pairs) * 8 + 256;
  if (limit.rlim_cur >= needed) return true;
  if (limit.rlim_max < needed) return false;
  limit.rlim_cur = needed;
  return setrlimit(RLIMIT_NOFILE, &limit) == 0;
}

}  // namespace

using LoopTest = RelayFixture;

// The client beyond MaxClients is closed at once and recorded, as the
// 51st always was; a place given back is taken again at once.
TEST_F(LoopTest, TheClientBeyondMaxClientsIsRefusedAndAFreedPlaceIsTakenAgain) {
  for (int maxClients : {1, 3, 120}) {
    SCOPED_TRACE(maxClients);
    settings.maxClients = maxClients;
    StartRelay();
    std::vector<int> clients;
    for (int i = 0; i < maxClients; ++i) clients.push_back(test::ConnectLoopback(portIn));
    ASSERT_TRUE(WaitUntil([&] { return relay.Counters().activeConnections == maxClients; }));
    TakeEnded(relay);
    int extra = test::ConnectLoopback(portIn);
    EXPECT_TRUE(test::WaitForClose(extra, 5000));
    test::CloseFd(extra);
    std::vector<ENDED_PAIR> ended;
    ASSERT_TRUE(WaitUntil([&] {
      for (const ENDED_PAIR& e : TakeEnded(relay)) ended.push_back(e);
      return !ended.empty();
    }));
    EXPECT_EQ(ended[0].reason, PAIR_END_OVER_LIMIT);
    EXPECT_EQ(ended[0].id, 0u);
    test::CloseFd(clients[0]);
    ASSERT_TRUE(WaitUntil([&] { return relay.Counters().activeConnections == maxClients - 1; }));
    clients[0] = test::ConnectLoopback(portIn);
    EXPECT_TRUE(WaitUntil([&] { return relay.Counters().activeConnections == maxClients; }));
    EXPECT_FALSE(test::WaitForClose(clients[0], 100)) << "a freed place is served";
    for (int& fd : clients) test::CloseFd(fd);
    StopRelay();
  }
}

// Clients that leave while the relay still connects towards a destination
// that never answers used to keep their places until the connect timed
// out; each pair now ends at once as "client closed", and the next client
// is served.
TEST_F(LoopTest, ClientsThatCloseWhileTheirConnectsArePendingEndAtOnce) {
  test::SilentDestination silent;
  settings.portOut = silent.port();
  settings.timeoutMs = 600000;
  for (int32_t protocol : {PROTOCOL_HTTP, PROTOCOL_TCP}) {
    SCOPED_TRACE(protocol);
    settings.protocol = protocol;
    StartRelay();
    TakeEnded(relay);
    std::vector<int> clients;
    for (int i = 0; i < MAX_CONNECTIONS; ++i) {
      clients.push_back(test::ConnectLoopback(portIn));
      if (protocol == PROTOCOL_HTTP) test::SendAll(clients.back(), REQUEST);
    }
    ASSERT_TRUE(WaitUntil([&] { return relay.Counters().activeConnections == MAX_CONNECTIONS; }));
    for (int& fd : clients) test::CloseFd(fd);
    ASSERT_TRUE(WaitUntil([&] { return relay.Counters().activeConnections == 0; }, 20000));
    int closed = 0;
    for (const ENDED_PAIR& e : TakeEnded(relay)) closed += e.reason == PAIR_END_CLIENT_CLOSED;
    EXPECT_EQ(closed, MAX_CONNECTIONS);
    int next = test::ConnectLoopback(portIn);
    EXPECT_TRUE(WaitUntil([&] { return relay.Counters().activeConnections == 1; }));
    test::CloseFd(next);
    StopRelay();
  }
}

// A server that closes while the relay reads the client: what it sent
// before its close reaches the client in full, then the client sees the
// end at once, not a time-out later (an idle keep-alive connection that
// the server closes; a line sent out of turn before the close).
TEST_F(LoopTest, TheServersCloseWhileTheClientIsReadReachesTheClientAtOnce) {
  const struct {
    const char* name;
    std::string afterReply;
  } cases[] = {{"the close alone", ""}, {"a line before the close", "late line\r\n"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::atomic<bool> clientHasReply{false};
    test::ScriptedServer server([&](int fd) {
      test::ReadHttpMessage(fd);
      test::SendAll(fd, REPLY);
      // The relay reads the client by now: the client has the reply.
      clientHasReply.wait(false);
      if (!c.afterReply.empty()) test::SendAll(fd, c.afterReply);
    });
    settings.portOut = server.port();
    settings.timeoutMs = 600000;
    StartRelay();
    int client = test::ConnectLoopback(portIn);
    ASSERT_TRUE(test::SendAll(client, REQUEST));
    EXPECT_EQ(test::ReceiveUpTo(client, REPLY.size()), REPLY);
    clientHasReply = true;
    clientHasReply.notify_all();
    std::string rest;
    auto start = Clock::now();
    EXPECT_TRUE(test::WaitForClose(client, 20000, &rest));
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(20));
    EXPECT_EQ(rest, c.afterReply);
    test::CloseFd(client);
    ASSERT_TRUE(WaitUntil([&] { return relay.Counters().activeConnections == 0; }));
    std::vector<ENDED_PAIR> ended = TakeEnded(relay);
    ASSERT_EQ(ended.size(), 1u);
    EXPECT_EQ(ended[0].reason, PAIR_END_SERVER_CLOSED);
    StopRelay();
  }
}

namespace {

// A lookup that holds the first name asked until released, and answers
// every other at once.
std::mutex g_lookupLock;
std::condition_variable g_lookupWake;
int g_lookups = 0;
bool g_lookupReleased = false;

int HeldFirstLookup(const char*, Endpoint* out, int) {
  std::unique_lock guard(g_lookupLock);
  if (++g_lookups == 1) g_lookupWake.wait(guard, [] { return g_lookupReleased; });
  *out = EndpointIPv4(test::LOOPBACK, 0);
  return 1;
}

}  // namespace

// A name lookup is made off the loops: while one hangs, the other pairs
// are served, and Stop does not wait for it.
TEST_F(LoopTest, ALookupThatHangsHoldsOnlyItsOwnPair) {
  test::ScriptedServer server([](int fd) { test::ServeEchoHttp(fd); });
  settings.portOut = server.port();
  settings.addressOut = "slow.example";
  relay.SetLookup(HeldFirstLookup);
  {
    std::lock_guard guard(g_lookupLock);
    g_lookups = 0;
    g_lookupReleased = false;
  }
  StartRelay();
  int stuck = test::ConnectLoopback(portIn);
  ASSERT_TRUE(test::SendAll(stuck, REQUEST));
  ASSERT_TRUE(WaitUntil([] {
    std::lock_guard guard(g_lookupLock);
    return g_lookups == 1;
  }));
  for (int i = 0; i < 5; ++i) {
    int client = test::ConnectLoopback(portIn);
    ASSERT_TRUE(test::SendAll(client, REQUEST));
    EXPECT_NE(test::ReadHttpMessage(client, 10000), "") << "client " << i;
    test::CloseFd(client);
  }
  StopRelay();
  EXPECT_TRUE(test::WaitForClose(stuck, 5000));
  test::CloseFd(stuck);
  {
    std::lock_guard guard(g_lookupLock);
    g_lookupReleased = true;
  }
  g_lookupWake.notify_all();
}

// Stop with two thousand open pairs returns, and every block is freed.
TEST_F(LoopTest, StopWithTwoThousandOpenPairsFreesEveryBuffer) {
  constexpr int PAIRS = 2000;
  ASSERT_TRUE(RaiseDescriptorsFor(PAIRS));
  descriptorsBefore = test::CountOpenDescriptors();
  uint16_t destinationPort = 0;
  // Connects complete in the kernel's queue; nobody needs to accept them.
  int destination = test::ListenLoopback(&destinationPort, 4096);
  settings.portOut = destinationPort;
  settings.protocol = PROTOCOL_TCP;
  settings.maxClients = PAIRS;
  settings.timeoutMs = 600000;
  StartRelay();
  std::vector<int> clients;
  for (int i = 0; i < PAIRS; ++i) {
    clients.push_back(test::ConnectLoopback(portIn));
    ASSERT_GE(clients.back(), 0);
    // Never more connects in flight than the relay's listen queue holds.
    if (i % 500 == 499) {
      ASSERT_TRUE(WaitUntil([&] { return relay.Counters().activeConnections == i + 1; }, 20000));
    }
  }
  // A client is counted as it is accepted, its blocks a moment later.
  EXPECT_TRUE(WaitUntil([&] {
    return relay.Counters().activeConnections == PAIRS && g_buffersAllocated.load() == 2 * PAIRS;
  }, 20000));
  auto start = Clock::now();
  StopRelay();
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(20));
  EXPECT_EQ(g_buffersAllocated.load(), 0);
  EXPECT_EQ(relay.Counters().activeConnections, 0);
  for (int& fd : clients) test::CloseFd(fd);
  test::CloseFd(destination);
}

// A TCP pair's pipes were kept from its first bytes to its close: two
// pipes (four descriptors) for every pair that had ever moved a byte. They
// are taken only while bytes are in them now, so idle pairs after a long
// exchange hold only their sockets (and each loop a few empty pipes).
TEST_F(LoopTest, IdlePairsAfterALongExchangeHoldNoPipes) {
  constexpr int PAIRS = 300;
  ASSERT_TRUE(RaiseDescriptorsFor(PAIRS));
  test::ScriptedServer echo(
      [](int fd) {
        for (;;) {
          std::string got = test::ReceiveSome(fd, 60000);
          if (got.empty() || !test::SendAll(fd, got)) return;
        }
      },
      PAIRS);
  settings.portOut = echo.port();
  settings.protocol = PROTOCOL_TCP;
  settings.maxClients = PAIRS;
  settings.timeoutMs = 600000;
  StartRelay();
  const int before = test::CountOpenDescriptors();
  const std::string block(256 * 1024, 'x');
  std::vector<int> clients;
  for (int i = 0; i < PAIRS; ++i) {
    clients.push_back(test::ConnectLoopback(portIn));
    ASSERT_TRUE(test::SendAll(clients.back(), block));
    ASSERT_EQ(test::ReceiveUpTo(clients.back(), block.size(), 20000).size(), block.size());
  }
  // A client, the echo's socket and the pair's two: four a pair; beside
  // them each loop's few kept pipes.
  const int kept = 2 * 8 * CRelayServer::LoopCount();
  EXPECT_LE(test::CountOpenDescriptors() - before, 4 * PAIRS + kept);
  for (int& fd : clients) test::CloseFd(fd);
  StopRelay();
}

// Every client of many open pairs resets at once: each pair ends, its
// blocks are freed, and the next client is served.
TEST_F(LoopTest, ManyPairsResetAtOnceAllEndAndTheNextIsServed) {
  constexpr int PAIRS = 200;
  ASSERT_TRUE(RaiseDescriptorsFor(PAIRS));
  // A server that never gives up on an idle connection: one that closes
  // it would end its pair before the resets (its close is noticed now).
  test::ScriptedServer server(
      [](int fd) {
        while (!test::ReadHttpMessage(fd, 600000).empty()) {
          if (!test::SendAll(fd, REPLY)) return;
        }
      },
      PAIRS);
  settings.portOut = server.port();
  settings.maxClients = PAIRS;
  settings.timeoutMs = 600000;
  for (int32_t protocol : {PROTOCOL_HTTP, PROTOCOL_TCP}) {
    SCOPED_TRACE(protocol);
    settings.protocol = protocol;
    StartRelay();
    std::vector<int> clients;
    for (int i = 0; i < PAIRS; ++i) {
      clients.push_back(test::ConnectLoopback(portIn));
      // One exchange first: each pair has its outbound side open.
      ASSERT_TRUE(test::SendAll(clients.back(), REQUEST));
      ASSERT_NE(test::ReadHttpMessage(clients.back(), 20000), "");
    }
    ASSERT_TRUE(WaitUntil([&] { return relay.Counters().activeConnections == PAIRS; }));
    TakeEnded(relay);
    for (int& fd : clients) test::ResetFd(fd);
    EXPECT_TRUE(WaitUntil([&] {
      return relay.Counters().activeConnections == 0 && g_buffersAllocated.load() == 0;
    }, 20000));
    // Each has its record; which end a pair saw first (the reset, the
    // client's close, or the other side's) depends on the order of events.
    int ended = 0;
    for (const ENDED_PAIR& e : TakeEnded(relay)) ended += e.id != 0;
    EXPECT_EQ(ended, PAIRS);
    int next = test::ConnectLoopback(portIn);
    ASSERT_TRUE(test::SendAll(next, REQUEST));
    EXPECT_NE(test::ReadHttpMessage(next, 20000), "");
    test::CloseFd(next);
    StopRelay();
  }
}
