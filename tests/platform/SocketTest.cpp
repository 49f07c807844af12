/*
 * Exercises stream sockets over loopback: waking a blocked accept, bind and connect failures, the
 * no-delay option, client endpoints per address family, and two small text helpers. Connects
 * follow one order: SocketConnectStart may finish at once or answer EINPROGRESS, then
 * SocketWaitConnect waits and SocketConnectResult tells the outcome. Where a listener binds port
 * 0, the test asks for the number it was given, so runs do not collide. Two tests use a second
 * thread that acts once the main thread is seen asleep in the kernel.
 */
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "BlockedThread.h"
#include "ErrorText.h"
#include "LoopbackClient.h"
#include "NameResolve.h"
#include "Socket.h"
#include "SocketObject.h"

TEST(SocketTest, CloseWakesBlockedAccept) {
  SOCKET listener = SocketCreateListener();
  ASSERT_EQ(SocketBind(listener, EndpointIPv4(test::LOOPBACK, 0)), 0);
  ASSERT_EQ(SocketListen(listener, 4), 0);
  // SocketClose runs while this thread is still inside the accept, and the bind after it passes
  // the same handle; the hold keeps the object until the matching SocketUnhold.
  SocketHold(listener);
  int acceptor = test::CurrentThreadId();
  std::thread closer([&] {
    // Closing before the accept sleeps would test a different path, so the closer waits for the
    // block first.
    EXPECT_TRUE(test::WaitUntilBlockedInAccept(acceptor));
    SocketClose(listener);
  });
  EXPECT_EQ(SocketAccept(listener, nullptr), INVALID_SOCKET);
  closer.join();
  // The object outlives the close but its descriptor does not: a bind on it fails with EBADF.
  EXPECT_EQ(SocketBind(listener, EndpointIPv4(test::LOOPBACK, 0)), -1);
  EXPECT_EQ(errno, EBADF);
  SocketUnhold(listener);
}

TEST(SocketTest, BindToPortInUseFailsWithAddressInUse) {
  uint16_t port = 0;
  int other = test::ListenLoopback(&port);
  SOCKET listener = SocketCreateListener();
  EXPECT_EQ(SocketBind(listener, EndpointIPv4(test::LOOPBACK, port)), -1);
  EXPECT_EQ(LastErrorCode(), EADDRINUSE);
  SocketClose(listener);
  test::CloseFd(other);
}

namespace {

int NoDelayOf(SOCKET s) {
  // Starts at 0, so a getsockopt that fails reads as the option being off and trips the callers'
  // checks.
  int value = 0;
  socklen_t size = sizeof value;
  getsockopt(s->fd, IPPROTO_TCP, TCP_NODELAY, &value, &size);
  return value;
}

}  // namespace

// Small request and reply segments go out at once on both sides of a
// pair: the accepted socket inherits the option from the listener, the
// outbound one has it before it connects.
TEST(SocketTest, AcceptedAndConnectedSocketsSendWithoutDelay) {
  SOCKET listener = SocketCreateListener();
  ASSERT_EQ(SocketBind(listener, EndpointIPv4(test::LOOPBACK, 0)), 0);
  ASSERT_EQ(SocketListen(listener, 4), 0);
  SOCKET out = SocketCreate();
  int rc = SocketConnectStart(out, EndpointIPv4(test::LOOPBACK, SocketLocalPort(listener)));
  if (rc == EINPROGRESS) {
    ASSERT_EQ(SocketWaitConnect(out, nullptr, 5000), 0);
    rc = SocketConnectResult(out);
  }
  ASSERT_EQ(rc, 0);
  SOCKET accepted = SocketAccept(listener, nullptr);
  ASSERT_NE(accepted, INVALID_SOCKET);
  EXPECT_NE(NoDelayOf(out), 0);
  EXPECT_NE(NoDelayOf(accepted), 0);
  SocketClose(accepted);
  SocketClose(out);
  SocketClose(listener);
}

// Each family's listener accepts its clients with their own endpoints;
// an IPv4 client of an IPv6 listener on "::" is an IPv4 client.
TEST(SocketTest, ListenersOfEachFamilyNameTheirClients) {
  uint8_t loopback6[16] = {};
  loopback6[15] = 1;
  const uint8_t any6[16] = {};
  const struct {
    const char* name;
    uint16_t listenerFamily;
    Endpoint bound;
    uint16_t clientFamily;
    Endpoint target;  // its port filled in
    const char* clientText;  // without the port
  } cases[] = {
      {"IPv6 on ::1", ENDPOINT_IPV6, EndpointIPv6(loopback6, 0), ENDPOINT_IPV6,
       EndpointIPv6(loopback6, 0), "[::1]:"},
      {"IPv4 client of IPv6 on ::", ENDPOINT_IPV6, EndpointIPv6(any6, 0), ENDPOINT_IPV4,
       EndpointIPv4(test::LOOPBACK, 0), "127.0.0.1:"},
      {"IPv4 on 127.0.0.1", ENDPOINT_IPV4, EndpointIPv4(test::LOOPBACK, 0), ENDPOINT_IPV4,
       EndpointIPv4(test::LOOPBACK, 0), "127.0.0.1:"},
  };
  {
    // A machine (or container) without IPv6 has no ::1 to bind.
    SOCKET probe = SocketCreateListener(ENDPOINT_IPV6);
    // The bind is tried on a valid probe alone. A failure of either step skips the whole test, its
    // IPv4 row too.
    bool hasIPv6 = probe != INVALID_SOCKET && SocketBind(probe, EndpointIPv6(loopback6, 0)) == 0;
    SocketClose(probe);
    if (!hasIPv6) GTEST_SKIP() << "no IPv6 loopback here";
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SOCKET listener = SocketCreateListener(c.listenerFamily);
    ASSERT_NE(listener, INVALID_SOCKET);
    ASSERT_EQ(SocketBind(listener, c.bound), 0);
    ASSERT_EQ(SocketListen(listener, 4), 0);
    SOCKET out = SocketCreate(c.clientFamily);
    // A copy, as the table is const and the port is known only after the listener has bound.
    Endpoint target = c.target;
    target.port = SocketLocalPort(listener);
    int rc = SocketConnectStart(out, target);
    if (rc == EINPROGRESS) {
      ASSERT_EQ(SocketWaitConnect(out, nullptr, 5000), 0);
      rc = SocketConnectResult(out);
    }
    ASSERT_EQ(rc, 0);
    Endpoint client{};
    SOCKET accepted = SocketAccept(listener, &client);
    ASSERT_NE(accepted, INVALID_SOCKET);
    EXPECT_EQ(client.family, c.clientFamily);
    EXPECT_EQ(EndpointText(client), c.clientText + std::to_string(client.port));
    EXPECT_NE(client.port, 0);
    SocketClose(accepted);
    SocketClose(out);
    SocketClose(listener);
  }
}

TEST(SocketTest, ConnectOutcomes) {
  uint16_t port = 0;
  int server = test::ListenLoopback(&port);
  SOCKET s = SocketCreate();
  int rc = SocketConnectStart(s, EndpointIPv4(test::LOOPBACK, port));
  if (rc == EINPROGRESS) {
    ASSERT_EQ(SocketWaitConnect(s, nullptr, 5000), 0);
    rc = SocketConnectResult(s);
  }
  EXPECT_EQ(rc, 0);
  SocketClose(s);
  test::CloseFd(server);

  // Nothing listens there any more: refused, not timed out.
  s = SocketCreate();
  rc = SocketConnectStart(s, EndpointIPv4(test::LOOPBACK, port));
  if (rc == EINPROGRESS) {
    // A refused connect also ends the wait with 0: the wait tells that the attempt is over, the
    // result call how it ended.
    ASSERT_EQ(SocketWaitConnect(s, nullptr, 5000), 0);
    rc = SocketConnectResult(s);
  }
  EXPECT_EQ(rc, ECONNREFUSED);
  SocketClose(s);
}

TEST(SocketTest, ConnectWaitEndsAtOnceOnStop) {
  // A listener whose accept queue (one place with a backlog of 0) is full
  // drops every further handshake.
  uint16_t port = 0;
  int server = test::ListenLoopback(&port, 0);
  int filler = test::ConnectLoopback(port);
  ASSERT_GE(filler, 0);
  // A readable listener has the filler in its queue, so the one place is taken before the next
  // connect starts.
  ASSERT_TRUE(test::WaitReadable(server));
  EVENT stop = EventCreate();
  SOCKET s = SocketCreate();
  ASSERT_EQ(SocketConnectStart(s, EndpointIPv4(test::LOOPBACK, port)), EINPROGRESS);
  int waiter = test::CurrentThreadId();
  std::thread setter([&] {
    EXPECT_TRUE(test::WaitUntilBlockedInPoll(waiter));
    EventSet(stop);
  });
  auto start = std::chrono::steady_clock::now();
  // A stop and a time-out return the same ETIMEDOUT. The elapsed time, below 5 s where the limit
  // is 10 s, is what shows that the stop ended the wait.
  EXPECT_EQ(SocketWaitConnect(s, stop, 10000), ETIMEDOUT);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  setter.join();
  SocketClose(s);
  test::CloseFd(filler);
  EventClose(stop);
  test::CloseFd(server);
}

TEST(SocketTest, AddressText) {
  struct Case {
    const char* text;
    uint32_t expected;
  };
  const Case cases[] = {
      {"127.0.0.1", 0x0100007F},
      {"10.0.0.5", 0x0500000A},
      {"255.255.255.255", 0xFFFFFFFF},
      {"not an address", 0xFFFFFFFF},
      {"", 0xFFFFFFFF},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ParseIPv4(c.text), c.expected) << c.text;
  }
}

TEST(SocketTest, SystemErrorTextOfKnownAndUnknownCodes) {
  char text[128];
  SystemErrorText(EADDRINUSE, text, sizeof text);
  EXPECT_STREQ(text, "Address already in use");
  SystemErrorText(123456, text, sizeof text);
  EXPECT_STREQ(text, "");
  // Room for 8 characters holds 7 and the NUL, hence "Address".
  SystemErrorText(EADDRINUSE, text, 8);
  EXPECT_STREQ(text, "Address");
}
