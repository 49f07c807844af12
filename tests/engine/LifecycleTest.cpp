// Runs of the engine: start, stop, set-up failures and what a run leaves behind.
#include <sys/socket.h>

#include <cerrno>
#include <vector>

#include "NameResolve.h"
#include "RelayFixture.h"
#include "RelayServerProbe.h"

using test::RelayFixture;
using test::WaitUntil;

namespace {

// Reads each value once without waiting, so call it after `running` has dropped to 0. The buffer
// count is global to the process: another relay still holding blocks would fail it too.
void ExpectCleanEnd(const CRelayServer& relay) {
  EXPECT_EQ(relay.Counters().running, 0);
  EXPECT_EQ(relay.Counters().threadsInPool, 0);
  EXPECT_EQ(relay.Counters().activeConnections, 0);
  EXPECT_EQ(g_buffersAllocated.load(), 0);
  EXPECT_EQ(RelayServerProbe::ListenSocket(relay), INVALID_SOCKET);
  EXPECT_FALSE(RelayServerProbe::HasLoops(relay));
}

}  // namespace

using LifecycleTest = RelayFixture;

// The client stays open across the stop, so its close must come from the relay. Each later round
// shows that the run before gave the port back.
TEST_F(LifecycleTest, StartStopStartAgainOnTheSamePort) {
  for (int run = 0; run < 3; ++run) {
    SCOPED_TRACE(run);
    StartRelay();
    ASSERT_EQ(relay.Counters().running, 1);
    int client = test::ConnectLoopback(portIn);
    ASSERT_GE(client, 0);
    // Without this wait the stop could come before the client is accepted, and no open pair would
    // be tested.
    ASSERT_TRUE(WaitUntil([&] { return relay.Counters().activeConnections == 1; }));
    StopRelay();
    ExpectCleanEnd(relay);
    EXPECT_TRUE(test::WaitForClose(client, 5000));
    test::CloseFd(client);
  }
  EXPECT_TRUE(test::TakeReports().empty());
}

// The second call comes while the first stop may still be under way; it must neither report
// anything nor spoil the next start.
TEST_F(LifecycleTest, StopTwiceActsOnce) {
  StartRelay();
  relay.Stop();
  relay.Stop();
  ASSERT_TRUE(WaitUntil([&] { return relay.Counters().running == 0; }));
  ExpectCleanEnd(relay);
  EXPECT_TRUE(test::TakeReports().empty());
  StartRelay();
  EXPECT_EQ(relay.Counters().running, 1);
  StopRelay();
}

TEST_F(LifecycleTest, StopBeforeTheListenerAcceptsReportsNothing) {
  // Where the stop lands in the start-up depends on thread timing, so the race is run twenty
  // times.
  for (int i = 0; i < 20; ++i) {
    relay.Start(settings);
    relay.Stop();
    ASSERT_TRUE(WaitUntil([&] { return relay.Counters().running == 0; }));
    ExpectCleanEnd(relay);
  }
  EXPECT_TRUE(test::TakeReports().empty());
}

TEST_F(LifecycleTest, StopWithoutRunOnlySetsTheFlags) {
  relay.Stop();
  EXPECT_EQ(RelayServerProbe::Stopping(relay).load(), 1);
  StartRelay();
  // Start has to clear the flag left by the early Stop; the client below shows that the new run
  // really serves.
  EXPECT_EQ(RelayServerProbe::Stopping(relay).load(), 0);
  int client = test::ConnectLoopback(portIn);
  EXPECT_TRUE(WaitUntil([&] { return relay.Counters().activeConnections == 1; }));
  test::CloseFd(client);
  StopRelay();
}

TEST_F(LifecycleTest, SetUpFailuresReportOnceAndEndTheRun) {
  uint16_t busyPort = 0;
  // Held open until all cases are done, so that binding busyPort fails with "address in use".
  int other = test::ListenLoopback(&busyPort);
  struct Case {
    const char* name;
    const char* bindAddress;
    uint16_t port;
    const char* expected;
    // The defaults let the bind cases leave out the proxy and destination; the SOCKS4 cases
    // override both.
    int32_t proxyType = PROXY_NONE;
    const char* addressOut = "127.0.0.1";
  };
  std::vector<Case> cases = {
      {"port held by another listener", "127.0.0.1", busyPort,
       "bind() failed: 98 Address already in use"},
      {"bind address not valid", "255.255.255.255", portIn,
       "bind() failed: 99 Cannot assign requested address"},
      {"SOCKS4 to an IPv6 destination", "127.0.0.1", portIn,
       "SOCKS4 cannot carry an IPv6 Address Out: 97 Address family not supported by protocol",
       PROXY_SOCKS4, "[2001:db8::1]"},
      {"SOCKS4 to an unbracketed IPv6 destination", "127.0.0.1", portIn,
       "SOCKS4 cannot carry an IPv6 Address Out: 97 Address family not supported by protocol",
       PROXY_SOCKS4, "::1"},
  };
  if (test::HasIPv6Loopback()) {
    cases.push_back({"IPv6 address not on this machine", "2001:db8::1", portIn,
                     "bind() failed: 99 Cannot assign requested address"});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The settings outlive a case, so each field a case varies is written every time. Otherwise
    // the IPv6 bind case, which comes last, would still carry SOCKS4 and fail for the wrong
    // reason.
    ASSERT_TRUE(ParseAddress(c.bindAddress, &settings.bindAddress));
    settings.portIn = c.port;
    settings.proxyType = c.proxyType;
    settings.proxyHost = c.proxyType == PROXY_NONE ? "" : "127.0.0.1";
    settings.proxyPort = 1080;
    settings.addressOut = c.addressOut;
    relay.Start(settings);
    ASSERT_TRUE(WaitUntil([&] { return relay.Counters().running == 0; }));
    auto reports = test::TakeReports();
    // Exactly one report: a failure told twice is as wrong as one not told.
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].caption, "Listen");
    EXPECT_EQ(reports[0].text, c.expected);
    ExpectCleanEnd(relay);
  }
  test::CloseFd(other);
  // Back to a working set-up, to show that the failed starts left the same relay object usable.
  settings = test::DefaultSettings(portIn, 1);
  StartRelay();
  EXPECT_EQ(relay.Counters().running, 1);
  StopRelay();
  EXPECT_TRUE(test::TakeReports().empty());
}

TEST_F(LifecycleTest, PortZeroListensOnSomeFreePort) {
  // The system picks the port and the test does not learn it, so no client connects here.
  settings.portIn = 0;
  StartRelay();
  EXPECT_EQ(relay.Counters().running, 1);
  StopRelay();
  EXPECT_TRUE(test::TakeReports().empty());
}

TEST_F(LifecycleTest, CountersKeepTheirValuesUntilTheNextStart) {
  StartRelay();
  int client = test::ConnectLoopback(portIn);
  ASSERT_TRUE(WaitUntil([&] { return relay.Counters().activeConnections == 1; }));
  test::SendAll(client, "x");
  // The byte must be counted before the stop, or the values compared afterwards would depend on
  // timing.
  ASSERT_TRUE(WaitUntil([&] { return relay.Counters().inboundBytesRead == 1; }));
  StopRelay();
  test::CloseFd(client);
  EXPECT_EQ(relay.Counters().inboundBytesRead, 1u);
  StartRelay();
  // The reset belongs to Start, not to Stop, so the totals of a finished run can still be read.
  EXPECT_EQ(relay.Counters().inboundBytesRead, 0u);
  StopRelay();
}
