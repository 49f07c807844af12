#include <malloc.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "BlockedThread.h"
#include "PortFixture.h"
#include "WaitUntil.h"

using PortTest = PortFixture;

TEST_F(PortTest, ReceivePostedWhileDataWaitsCompletesAtOnce) {
  ASSERT_TRUE(test::SendAll(peer, "hello"));
  ASSERT_TRUE(WaitSocketReadable(socket));
  char buffer[64];
  OVERLAPPED op{};
  ASSERT_EQ(SocketPostRecv(socket, buffer, sizeof buffer, &op), 0);
  uint32_t bytes;
  OVERLAPPED* record;
  uintptr_t key;
  // A zero time-out: the packet must already be queued when the post returns.
  ASSERT_EQ(Next(0, &bytes, &record, &key), PORT_OK);
  EXPECT_EQ(record, &op);
  EXPECT_EQ(key, KEY);
  EXPECT_EQ(std::string(buffer, bytes), "hello");
}

TEST_F(PortTest, ReceiveCompletesWhenDataArrivesLater) {
  char buffer[64];
  OVERLAPPED op{};
  ASSERT_EQ(SocketPostRecv(socket, buffer, sizeof buffer, &op), 0);
  EXPECT_EQ(Next(50), PORT_FAILED);
  ASSERT_TRUE(test::SendAll(peer, "later"));
  uint32_t bytes;
  ASSERT_EQ(Next(5000, &bytes), PORT_OK);
  EXPECT_EQ(std::string(buffer, bytes), "later");
}

TEST_F(PortTest, PeerCloseCompletesReceiveWithZeroBytes) {
  char buffer[64];
  OVERLAPPED op{};
  ASSERT_EQ(SocketPostRecv(socket, buffer, sizeof buffer, &op), 0);
  test::CloseFd(peer);
  uint32_t bytes = 99;
  ASSERT_EQ(Next(5000, &bytes), PORT_OK);
  EXPECT_EQ(bytes, 0u);
}

TEST_F(PortTest, CloseWithReceivePendingDeliversOneFailureAndNothingAfter) {
  char buffer[64];
  OVERLAPPED op{};
  ASSERT_EQ(SocketPostRecv(socket, buffer, sizeof buffer, &op), 0);
  SocketClose(socket);
  socket = INVALID_SOCKET;
  // Data from the peer after the close must not produce anything either.
  test::SendAll(peer, "late");
  OVERLAPPED* record = nullptr;
  ASSERT_EQ(Next(5000, nullptr, &record), PORT_OPERATION_FAILED);
  EXPECT_EQ(record, &op);
  EXPECT_EQ(Next(200), PORT_FAILED);
}

TEST_F(PortTest, PostOnClosedSocketFailsAtOnceWithoutPacket) {
  SOCKET other = SocketCreate();
  char buffer[8];
  OVERLAPPED op{};
  // Not tied to the port: refused at once.
  EXPECT_EQ(SocketPostRecv(other, buffer, sizeof buffer, &op), -1);
  SocketClose(other);
  EXPECT_EQ(Next(50), PORT_FAILED);
}

TEST_F(PortTest, LargeSendToSlowReaderCompletesOnlyWhenAllHandedOver) {
  const size_t size = 16u << 20;
  std::vector<char> data(size);
  for (size_t i = 0; i < size; ++i) data[i] = static_cast<char>(i * 2654435761u >> 13);
  OVERLAPPED op{};
  ASSERT_EQ(SocketPostSend(socket, data.data(), static_cast<uint32_t>(size), &op), 0);
  // Nobody reads yet: the kernel cannot hold 16 MiB, so no completion.
  EXPECT_EQ(Next(200), PORT_FAILED);

  std::atomic<size_t> received{0};
  std::string copy;
  std::thread reader([&] {
    char buffer[65536];
    while (copy.size() < size) {
      ssize_t n = recv(peer, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      copy.append(buffer, static_cast<size_t>(n));
      received = copy.size();
      // Slow through the first half: the send is handed over in many parts.
      if (copy.size() < size / 2) usleep(200);
    }
  });
  uint32_t bytes = 0;
  EXPECT_EQ(Next(30000, &bytes), PORT_OK);
  EXPECT_EQ(bytes, size);
  reader.join();
  ASSERT_EQ(copy.size(), size);
  EXPECT_EQ(std::memcmp(copy.data(), data.data(), size), 0);
}

TEST_F(PortTest, SendToResetPeerFails) {
  linger hard{1, 0};
  setsockopt(peer, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
  test::CloseFd(peer);
  ASSERT_TRUE(WaitSocketReadable(socket));
  std::vector<char> data(4u << 20, 'x');
  OVERLAPPED op{};
  ASSERT_EQ(SocketPostSend(socket, data.data(), static_cast<uint32_t>(data.size()), &op), 0);
  EXPECT_EQ(Next(5000), PORT_OPERATION_FAILED);
}

TEST_F(PortTest, PostedPacketArrivesWithKeyAndRecord) {
  OVERLAPPED op{};
  ASSERT_EQ(PortPost(port, 42, 9, &op), 0);
  ASSERT_EQ(PortPost(port, 0, 0, nullptr), 0);
  uint32_t bytes;
  OVERLAPPED* record;
  uintptr_t key;
  ASSERT_EQ(Next(0, &bytes, &record, &key), PORT_OK);
  EXPECT_EQ(bytes, 42u);
  EXPECT_EQ(key, 9u);
  EXPECT_EQ(record, &op);
  ASSERT_EQ(Next(0, &bytes, &record, &key), PORT_OK);
  EXPECT_EQ(key, 0u);
  EXPECT_EQ(record, nullptr);
}

// The loop's thread takes every packet that other threads post, also
// while it sleeps in the poll when they come.
TEST_F(PortTest, PacketsPostedFromOtherThreadsAllReachTheLoop) {
  constexpr int PACKETS = 20000;
  constexpr int POSTERS = 8;
  ASSERT_EQ(Next(0), PORT_FAILED);  // this thread is the port's own
  std::vector<std::thread> posters;
  for (int p = 0; p < POSTERS; ++p) {
    posters.emplace_back([&] {
      for (int i = 0; i < PACKETS / POSTERS; ++i) PortPost(port, 0, 1, nullptr);
    });
  }
  int taken = 0;
  while (taken < PACKETS && Next(10000) == PORT_OK) ++taken;
  for (auto& t : posters) t.join();
  EXPECT_EQ(taken, PACKETS);
  EXPECT_EQ(Next(0), PORT_FAILED);
}

TEST_F(PortTest, ConnectCompletesConnectedOrWithItsError) {
  SOCKET open = SocketCreate();
  ASSERT_EQ(PortAssociate(port, open, KEY), 0);
  OVERLAPPED op{};
  const Endpoint listening = EndpointIPv4(test::LOOPBACK, SocketLocalPort(listener));
  ASSERT_EQ(SocketPostConnect(open, listening, &op), 0);
  EXPECT_EQ(Next(10000), PORT_OK);
  SOCKET accepted = SocketAccept(listener, nullptr);
  EXPECT_NE(accepted, INVALID_SOCKET);
  SocketClose(accepted);
  SocketClose(open);

  SOCKET refused = SocketCreate();
  ASSERT_EQ(PortAssociate(port, refused, KEY), 0);
  op = {};
  ASSERT_EQ(SocketPostConnect(refused, EndpointIPv4(test::LOOPBACK, test::FreePort()), &op), 0);
  OVERLAPPED* record = nullptr;
  ASSERT_EQ(Next(10000, nullptr, &record), PORT_OPERATION_FAILED);
  EXPECT_EQ(record, &op);
  EXPECT_EQ(errno, ECONNREFUSED);
  SocketClose(refused);
}

// A watch looks for the peer's end only: data before it stays unread, and
// an end seen before the watch was posted (an edge that will not come
// again) completes it at once.
TEST_F(PortTest, WatchCompletesAtThePeersEndAndLeavesItsDataUnread) {
  struct Case {
    const char* name;
    bool endBeforeWatch;
  } cases[] = {{"end after the watch", false}, {"end seen by a receive before", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    char buffer[64];
    OVERLAPPED op{};
    if (c.endBeforeWatch) {
      // The poller sees the end while a receive waits for other data.
      ASSERT_EQ(SocketPostRecv(socket, buffer, sizeof buffer, &op), 0);
      ASSERT_TRUE(test::SendAll(peer, "x"));
      ASSERT_EQ(Next(10000), PORT_OK);
      ASSERT_TRUE(test::SendAll(peer, "data"));
      shutdown(peer, SHUT_WR);
      ASSERT_TRUE(WaitSocketReadable(socket));
      op = {};
      ASSERT_EQ(SocketPostRecv(socket, buffer, 1, &op), 0);
      ASSERT_EQ(Next(10000), PORT_OK);
    }
    OVERLAPPED watch{};
    ASSERT_EQ(SocketPostWatch(socket, &watch), 0);
    if (!c.endBeforeWatch) {
      ASSERT_TRUE(test::SendAll(peer, "data"));
      ASSERT_TRUE(WaitSocketReadable(socket));
      EXPECT_EQ(Next(100), PORT_FAILED) << "data is not the end";
      shutdown(peer, SHUT_WR);
    }
    uint32_t bytes = 99;
    OVERLAPPED* record = nullptr;
    ASSERT_EQ(Next(10000, &bytes, &record), PORT_OK);
    EXPECT_EQ(record, &watch);
    EXPECT_EQ(bytes, 0u);
    EXPECT_FALSE(SocketAtEnd(socket)) << "the data is still there";
    op = {};
    ASSERT_EQ(SocketPostRecv(socket, buffer, sizeof buffer, &op), 0);
    ASSERT_EQ(Next(10000, &bytes), PORT_OK);
    EXPECT_EQ(std::string(buffer, bytes), c.endBeforeWatch ? "ata" : "data");
    EXPECT_TRUE(SocketAtEnd(socket));
  }
}

TEST_F(PortTest, WatchFailsWithTheResetAndACancelledOneDeliversNothing) {
  OVERLAPPED watch{};
  ASSERT_EQ(SocketPostWatch(socket, &watch), 0);
  EXPECT_TRUE(SocketCancelReceive(socket, &watch));
  EXPECT_FALSE(SocketCancelReceive(socket, &watch)) << "cancelled once";
  watch = {};
  ASSERT_EQ(SocketPostWatch(socket, &watch), 0);
  linger hard{1, 0};
  setsockopt(peer, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
  test::CloseFd(peer);
  OVERLAPPED* record = nullptr;
  ASSERT_EQ(Next(10000, nullptr, &record), PORT_OPERATION_FAILED);
  EXPECT_EQ(record, &watch);
  EXPECT_EQ(errno, ECONNRESET);
  EXPECT_EQ(Next(0), PORT_FAILED) << "exactly one completion";
}

// Closed sockets were kept until the poller next woke, which it need not
// do for a long time: a run of short connections grew without bound.
TEST(PortMemoryTest, ClosedSocketsAreFreedWithoutPollerActivity) {
  COMPLETION_PORT port = PortCreate();
  SOCKET listener = SocketCreateListener();
  ASSERT_EQ(SocketBind(listener, EndpointIPv4(test::LOOPBACK, 0)), 0);
  ASSERT_EQ(SocketListen(listener, 64), 0);
  // Connected sockets, so that nothing wakes the poller on their account.
  auto churn = [&](int count) {
    for (int i = 0; i < count; ++i) {
      int peer = test::ConnectLoopback(SocketLocalPort(listener));
      SOCKET s = SocketAccept(listener, nullptr);
      ASSERT_NE(s, INVALID_SOCKET);
      ASSERT_EQ(PortAssociate(port, s, 1), 0);
      SocketClose(s);
      test::CloseFd(peer);
    }
  };
  churn(200);
  size_t before = mallinfo2().uordblks;
  churn(3000);
  // The poller frees a batch once woken for it, on its own thread: wait
  // for the memory to come back rather than for a time.
  size_t after = 0;
  EXPECT_TRUE(test::WaitUntil([&] {
    after = mallinfo2().uordblks;
    return after < before + 64 * 1024;
  })) << "grew by " << after - before << " bytes";
  SocketClose(listener);
  PortClose(port);
}
