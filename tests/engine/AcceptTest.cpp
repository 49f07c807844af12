// The accept loop: the connection limit, the filter, slots, bad clients.
#include <sys/socket.h>

#include <vector>

#include "RelayFixture.h"
#include "RelayServerProbe.h"

using test::RelayFixture;
using test::WaitUntil;

using AcceptTest = RelayFixture;

// Fills the relay to MAX_CONNECTIONS and checks that one more client is closed without a byte
// while the others keep their places, that a freed place can be taken again, and that stopping
// closes all clients.
TEST_F(AcceptTest, FiftyPairsOpenTheFiftyFirstIsClosedAtOnce) {
  StartRelay();
  std::vector<int> clients;
  for (int i = 0; i < MAX_CONNECTIONS; ++i) {
    clients.push_back(test::ConnectLoopback(portIn));
    ASSERT_GE(clients.back(), 0);
  }
  // A client is counted before its pair's contexts are allocated.
  ASSERT_TRUE(WaitUntil([&] {
    return relay.Counters().activeConnections == MAX_CONNECTIONS &&
           g_buffersAllocated.load() == 2 * MAX_CONNECTIONS;
  }));

  // The kernel completes the handshake from the listen queue, so the surplus client connects and
  // notices the refusal only as a close.
  int extra = test::ConnectLoopback(portIn);
  ASSERT_GE(extra, 0);
  std::string received;
  EXPECT_TRUE(test::WaitForClose(extra, 5000, &received));
  EXPECT_TRUE(received.empty());
  test::CloseFd(extra);
  EXPECT_TRUE(WaitUntil([&] { return relay.Counters().activeConnections == MAX_CONNECTIONS; }));

  // Closing one frees its place for the next client.
  test::CloseFd(clients[0]);
  // The count must drop before the next connect, or the new client could be turned away as surplus
  // too.
  ASSERT_TRUE(WaitUntil([&] { return relay.Counters().activeConnections == MAX_CONNECTIONS - 1; }));
  clients[0] = test::ConnectLoopback(portIn);
  EXPECT_TRUE(WaitUntil([&] { return relay.Counters().activeConnections == MAX_CONNECTIONS; }));
  // False means the 100 ms ran out with the connection still open, so this client was let in.
  EXPECT_FALSE(test::WaitForClose(clients[0], 100));

  StopRelay();
  for (int& fd : clients) {
    EXPECT_TRUE(test::WaitForClose(fd, 5000));
    test::CloseFd(fd);
  }
  EXPECT_EQ(relay.Counters().activeConnections, 0);
  EXPECT_TRUE(test::TakeReports().empty());
}

TEST_F(AcceptTest, ClientRefusedByTheFilterIsClosedAndCountersStay) {
  filter = "10.0.0.0/8";
  settings.filterMode = FILTER_DENY_EXCEPT;
  StartRelay();
  int client = test::ConnectLoopback(portIn);
  ASSERT_GE(client, 0);
  EXPECT_TRUE(test::WaitForClose(client, 5000));
  test::CloseFd(client);
  EXPECT_TRUE(WaitUntil([&] { return relay.Counters().activeConnections == 0; }));
  // No buffer is held and no byte was counted, so the refusal leaves no pair behind.
  EXPECT_EQ(g_buffersAllocated.load(), 0);
  EXPECT_EQ(relay.Counters().inboundBytesRead, 0u);
  StopRelay();
}

// The lines are malformed in different ways: control bytes, a lone slash, an empty line, an octet
// of 999 and a prefix length that is no number. The client still gets in, so none of them became a
// rule that shuts it out.
TEST_F(AcceptTest, GarbageFilterLinesGiveNoRule) {
  filter = "\x01\x02garbage\r\n/\r\n\r\n999.1.1.1/8\n1.2.3.4/abc";
  StartRelay();
  int client = test::ConnectLoopback(portIn);
  EXPECT_TRUE(WaitUntil([&] { return relay.Counters().activeConnections == 1; }));
  test::CloseFd(client);
  StopRelay();
}

TEST_F(AcceptTest, NewPairTakesTheFirstTwoFreeSlots) {
  StartRelay();
  // Slots 0, 1 and 3 in use, 2 and 4 free. The stand-in belongs to no
  // pair, so the idle watch passes over it.
  alignas(IO_CONTEXT) static unsigned char standIn[sizeof(IO_CONTEXT)] = {};
  auto* busy = reinterpret_cast<IO_CONTEXT*>(standIn);
  for (int i : {0, 1, 3}) RelayServerProbe::Slots(relay)[i].store(busy);
  int client = test::ConnectLoopback(portIn);
  ASSERT_TRUE(WaitUntil([&] { return relay.Counters().activeConnections == 1; }));
  // The connection is counted before both contexts are in the table, so the higher of the two free
  // slots is waited for separately.
  ASSERT_TRUE(WaitUntil([&] { return RelayServerProbe::Slots(relay)[4].load() != nullptr; }));
  {
    // The pair's links are the workers'; read them as ClosePair writes them.
    std::lock_guard guard(RelayServerProbe::PairLock(relay));
    IO_CONTEXT* clientSide = RelayServerProbe::Slots(relay)[2].load();
    IO_CONTEXT* remoteSide = RelayServerProbe::Slots(relay)[4].load();
    ASSERT_NE(clientSide, nullptr);
    EXPECT_EQ(clientSide->slotIndex, 2u);
    EXPECT_EQ(remoteSide->slotIndex, 4u);
    EXPECT_EQ(clientSide->remoteSide, remoteSide);
    EXPECT_EQ(remoteSide->clientSide, clientSide);
  }
  for (int i : {0, 1, 3}) RelayServerProbe::Slots(relay)[i].store(nullptr);
  test::CloseFd(client);
  ASSERT_TRUE(WaitUntil([&] { return relay.Counters().activeConnections == 0; }));
  // Both slots are empty again, ready for a later pair.
  EXPECT_EQ(RelayServerProbe::Slots(relay)[2].load(), nullptr);
  EXPECT_EQ(RelayServerProbe::Slots(relay)[4].load(), nullptr);
  StopRelay();
}

// Each client aborts its connection right after the connect, so the reset can reach the relay
// while it is still accepting or setting up the pair. Twenty rounds give that timing room to vary.
TEST_F(AcceptTest, ClientThatResetsAtOnceIsReleased) {
  StartRelay();
  for (int i = 0; i < 20; ++i) {
    int client = test::ConnectLoopback(portIn);
    linger hard{1, 0};
    setsockopt(client, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    test::CloseFd(client);
  }
  EXPECT_TRUE(WaitUntil([&] { return relay.Counters().activeConnections == 0; }));
  // The buffers are waited for on their own, because a connection count of zero does not show that
  // the memory has been given back.
  EXPECT_TRUE(WaitUntil([&] { return g_buffersAllocated.load() == 0; }));
  StopRelay();
  EXPECT_TRUE(test::TakeReports().empty());
}

// The client sends nothing and stays open, so the close has to come from the relay. Its 300 ms
// limit lies far below the 5000 ms the test waits.
TEST_F(AcceptTest, IdleClientIsClosedAfterTheTimeOut) {
  settings.timeoutMs = 300;
  StartRelay();
  int client = test::ConnectLoopback(portIn);
  ASSERT_TRUE(WaitUntil([&] { return relay.Counters().activeConnections == 1; }));
  EXPECT_TRUE(test::WaitForClose(client, 5000));
  EXPECT_TRUE(WaitUntil([&] { return relay.Counters().activeConnections == 0; }));
  test::CloseFd(client);
  StopRelay();
}
