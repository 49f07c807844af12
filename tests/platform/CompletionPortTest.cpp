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

TEST_F(PortTest, EachPacketGoesToExactlyOneOfManyWorkers) {
  constexpr int PACKETS = 20000;
  std::atomic<int> taken{0};
  std::vector<std::thread> workers;
  for (int w = 0; w < 8; ++w) {
    workers.emplace_back([&] {
      uint32_t bytes;
      uintptr_t key;
      OVERLAPPED* record;
      while (PortGet(port, &bytes, &key, &record, WAIT_INFINITE) == PORT_OK && key != 0) {
        taken.fetch_add(1);
      }
    });
  }
  for (int i = 0; i < PACKETS; ++i) PortPost(port, 0, 1, nullptr);
  for (int w = 0; w < 8; ++w) PortPost(port, 0, 0, nullptr);
  for (auto& t : workers) t.join();
  EXPECT_EQ(taken.load(), PACKETS);
}

TEST_F(PortTest, AwaitedReceiveIsDeliveredToItsPosterNotTheQueue) {
  char buffer[64];
  OVERLAPPED op{};
  OverlappedAwait(&op);
  ASSERT_EQ(SocketPostRecv(socket, buffer, sizeof buffer, &op), 0);
  int poster = test::CurrentThreadId();
  std::thread sender([&] {
    EXPECT_TRUE(test::WaitUntilBlockedInPoll(poster));
    test::SendAll(peer, "direct");
  });
  EXPECT_EQ(SocketAwait(socket, &op, nullptr, 5000), WAIT_RESULT_FIRST);
  uint32_t bytes = 0;
  int error = -1;
  ASSERT_TRUE(OverlappedTakeAwaited(&op, &bytes, &error));
  EXPECT_EQ(error, 0);
  EXPECT_EQ(std::string(buffer, bytes), "direct");
  EXPECT_EQ(Next(50), PORT_FAILED);
  sender.join();
}

TEST_F(PortTest, AwaitGivenUpLeavesTheCompletionToThePort) {
  struct Case {
    const char* name;
    bool stop;
  };
  for (const Case& c : {Case{"time-out", false}, Case{"stop", true}}) {
    SCOPED_TRACE(c.name);
    EVENT stop = EventCreate();
    if (c.stop) EventSet(stop);
    char buffer[64];
    OVERLAPPED op{};
    OverlappedAwait(&op);
    ASSERT_EQ(SocketPostRecv(socket, buffer, sizeof buffer, &op), 0);
    EXPECT_EQ(SocketAwait(socket, &op, stop, 100),
              c.stop ? WAIT_RESULT_SECOND : WAIT_RESULT_TIMEOUT);
    uint32_t bytes;
    int error;
    EXPECT_FALSE(OverlappedTakeAwaited(&op, &bytes, &error));
    test::SendAll(peer, "late");
    OVERLAPPED* record = nullptr;
    ASSERT_EQ(Next(5000, &bytes, &record), PORT_OK);
    EXPECT_EQ(record, &op);
    EXPECT_EQ(std::string(buffer, bytes), "late");
    EventClose(stop);
  }
}

TEST_F(PortTest, ClosingTheSocketEndsAnAwaitWithItsFailure) {
  char buffer[64];
  OVERLAPPED op{};
  OverlappedAwait(&op);
  ASSERT_EQ(SocketPostRecv(socket, buffer, sizeof buffer, &op), 0);
  SocketHold(socket);
  int poster = test::CurrentThreadId();
  std::thread closer([&] {
    EXPECT_TRUE(test::WaitUntilBlockedInPoll(poster));
    SocketClose(socket);
  });
  EXPECT_EQ(SocketAwait(socket, &op, nullptr, 5000), WAIT_RESULT_FIRST);
  closer.join();
  uint32_t bytes;
  int error = 0;
  ASSERT_TRUE(OverlappedTakeAwaited(&op, &bytes, &error));
  EXPECT_NE(error, 0);
  SocketUnhold(socket);
  socket = INVALID_SOCKET;
  EXPECT_EQ(Next(50), PORT_FAILED);
}

// A claim moves a pending operation's completion from the queue to one
// thread; a second claimer must never take it over, also not in the
// moment between its poster giving up and ending its own claim.
TEST_F(PortTest, OnlyAnOperationNobodyClaimsCanBeClaimed) {
  char buffer[64];
  OVERLAPPED op{};
  OverlappedAwait(&op);
  ASSERT_EQ(SocketPostRecv(socket, buffer, sizeof buffer, &op), 0);
  EXPECT_FALSE(SocketClaimPending(socket, &op)) << "claimed by its poster";
  EXPECT_EQ(SocketAwait(socket, &op, nullptr, 0), WAIT_RESULT_TIMEOUT);
  EXPECT_FALSE(SocketClaimPending(socket, &op)) << "given up, the claim not yet ended";
  uint32_t bytes;
  int error;
  ASSERT_FALSE(OverlappedTakeAwaited(&op, &bytes, &error));
  ASSERT_TRUE(SocketClaimPending(socket, &op)) << "left to the poller";
  EXPECT_FALSE(SocketClaimPending(socket, &op)) << "claimed twice";
  test::SendAll(peer, "claimed");
  EXPECT_EQ(SocketAwait(socket, &op, nullptr, 5000), WAIT_RESULT_FIRST);
  ASSERT_TRUE(OverlappedTakeAwaited(&op, &bytes, &error));
  EXPECT_EQ(std::string(buffer, bytes), "claimed");
  EXPECT_EQ(Next(50), PORT_FAILED);
}

// Two connections, as the two sockets of a relayed pair.
class PortPairTest : public PortFixture {
 protected:
  void SetUp() override {
    PortFixture::SetUp();
    peer2 = test::ConnectLoopback(SocketLocalPort(listener));
    ASSERT_GE(peer2, 0);
    socket2 = SocketAccept(listener, nullptr);
    ASSERT_NE(socket2, INVALID_SOCKET);
    ASSERT_EQ(PortAssociate(port, socket2, KEY + 1), 0);
  }
  void TearDown() override {
    SocketClose(socket2);
    test::CloseFd(peer2);
    PortFixture::TearDown();
  }
  // A receive on each socket, both claimed: the first by its poster, the
  // second by its poster too or, left to the poller, by SocketClaimPending.
  void PostClaimedReceives(bool claimSecondFromThePoller) {
    firstOp = {};
    secondOp = {};
    OverlappedAwait(&firstOp);
    ASSERT_EQ(SocketPostRecv(socket, first, sizeof first, &firstOp), 0);
    if (!claimSecondFromThePoller) OverlappedAwait(&secondOp);
    ASSERT_EQ(SocketPostRecv(socket2, second, sizeof second, &secondOp), 0);
    if (claimSecondFromThePoller) {
      ASSERT_TRUE(SocketClaimPending(socket2, &secondOp));
    }
  }

  SOCKET socket2 = INVALID_SOCKET;
  int peer2 = -1;
  char first[64];
  char second[64];
  OVERLAPPED firstOp{};
  OVERLAPPED secondOp{};
};

TEST_F(PortPairTest, AwaitEitherKeepsTheClaimOnTheOperationNotDelivered) {
  struct Case {
    const char* name;
    bool giveUp;  // give the kept claim up instead of waiting for it again
  };
  for (const Case& c : {Case{"waited for again", false}, Case{"given up", true}}) {
    SCOPED_TRACE(c.name);
    PostClaimedReceives(false);
    test::SendAll(peer, "one");
    EXPECT_EQ(SocketAwaitEither(socket, &firstOp, socket2, &secondOp, nullptr, 5000),
              WAIT_RESULT_FIRST);
    uint32_t bytes;
    int error;
    ASSERT_TRUE(OverlappedTakeAwaited(&firstOp, &bytes, &error));
    EXPECT_EQ(std::string(first, bytes), "one");
    EXPECT_FALSE(OverlappedIsDelivered(&secondOp));
    if (c.giveUp) {
      SocketGiveUp(socket2, &secondOp);
      EXPECT_FALSE(OverlappedTakeAwaited(&secondOp, &bytes, &error));
      test::SendAll(peer2, "two");
      OVERLAPPED* record = nullptr;
      ASSERT_EQ(Next(5000, &bytes, &record), PORT_OK);
      EXPECT_EQ(record, &secondOp);
    } else {
      test::SendAll(peer2, "two");
      ASSERT_TRUE(WaitSocketReadable(socket2));
      EXPECT_EQ(Next(50), PORT_FAILED) << "the kept claim's completion went to the queue";
      EXPECT_EQ(SocketAwait(socket2, &secondOp, nullptr, 5000), WAIT_RESULT_FIRST);
      ASSERT_TRUE(OverlappedTakeAwaited(&secondOp, &bytes, &error));
    }
    EXPECT_EQ(std::string(second, bytes), "two");
  }
}

TEST_F(PortPairTest, AwaitEitherEndedWithoutADeliveryGivesBothUp) {
  EVENT stop = EventCreate();
  PostClaimedReceives(true);
  EventSet(stop);
  EXPECT_EQ(SocketAwaitEither(socket, &firstOp, socket2, &secondOp, stop, 5000),
            WAIT_RESULT_SECOND);
  uint32_t bytes;
  int error;
  EXPECT_FALSE(OverlappedTakeAwaited(&firstOp, &bytes, &error));
  EXPECT_FALSE(OverlappedTakeAwaited(&secondOp, &bytes, &error));
  test::SendAll(peer, "a");
  test::SendAll(peer2, "b");
  std::vector<OVERLAPPED*> records;
  for (int i = 0; i < 2; ++i) {
    OVERLAPPED* record = nullptr;
    ASSERT_EQ(Next(5000, &bytes, &record), PORT_OK);
    records.push_back(record);
  }
  EXPECT_TRUE((records == std::vector<OVERLAPPED*>{&firstOp, &secondOp} ||
               records == std::vector<OVERLAPPED*>{&secondOp, &firstOp}));
  EventClose(stop);
}

// Closed sockets were kept until the poller next woke, which it need not
// do for a long time: a run of short connections grew without bound.
TEST(PortMemoryTest, ClosedSocketsAreFreedWithoutPollerActivity) {
  COMPLETION_PORT port = PortCreate();
  SOCKET listener = SocketCreateListener();
  ASSERT_EQ(SocketBind(listener, test::LOOPBACK, 0), 0);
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

// An operation whose socket the poller could not be asked to watch used to
// wait forever; it fails through the port with the error instead.
TEST_F(PortTest, OperationThePollerCannotWatchFailsThroughThePort) {
  // A receive through the poller registers the socket with it.
  char buffer[64];
  OVERLAPPED first{};
  ASSERT_EQ(SocketPostRecv(socket, buffer, sizeof buffer, &first), 0);
  ASSERT_EQ(send(peer, "x", 1, 0), 1);
  ASSERT_EQ(Next(10000), PORT_OK);
  // Our socket's descriptor number now names another, idle socket, while
  // the port's registration stays with the old one (kept open by `saved`):
  // arming the new one is refused.
  int idle[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, idle), 0);
  int fd = socket->fd;
  int saved = dup(fd);
  ASSERT_GE(saved, 0);
  ASSERT_EQ(dup2(idle[0], fd), fd);
  OVERLAPPED op{};
  ASSERT_EQ(SocketPostRecv(socket, buffer, sizeof buffer, &op), 0);
  OVERLAPPED* record = nullptr;
  ASSERT_EQ(Next(10000, nullptr, &record), PORT_OPERATION_FAILED);
  EXPECT_EQ(record, &op);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(Next(0), PORT_FAILED) << "exactly one completion";
  close(saved);
  close(idle[0]);
  close(idle[1]);
}
