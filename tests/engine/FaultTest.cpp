// Faults around the relay: runs stopped and started under load, a
// destination that goes away and comes back, a proxy that stalls.
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "RelayFixture.h"
#include "ScriptedServer.h"
#include "RelayServerProbe.h"

using test::RelayFixture;
using test::WaitUntil;

namespace {

using Clock = std::chrono::steady_clock;

const std::string REQUEST = "POST / HTTP/1.1\r\nContent-Length: 5\r\n\r\nhello";

// Keeps exchanging with the relay until told to stop, reconnecting when
// its connection ends; counts the exchanges that came back whole.
class LoadClients {
 public:
  LoadClients(uint16_t port, int count) {
    for (int i = 0; i < count; ++i) {
      threads_.emplace_back([this, port] {
        while (!stop_) {
          int fd = test::ConnectLoopback(port, 1000);
          while (fd >= 0 && !stop_ && test::SendAll(fd, REQUEST)) {
            std::string reply = test::ReadHttpMessage(fd, 2000);
            if (reply.size() < 5 || reply.compare(reply.size() - 5, 5, "hello") != 0) break;
            exchanges_.fetch_add(1);
          }
          test::CloseFd(fd);
          if (fd < 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
      });
    }
  }
  ~LoadClients() { Stop(); }
  void Stop() {
    stop_ = true;
    for (auto& t : threads_) {
      if (t.joinable()) t.join();
    }
  }
  int exchanges() const { return exchanges_.load(); }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<int> exchanges_{0};
  std::vector<std::thread> threads_;
};

}  // namespace

class FaultTest : public RelayFixture {
 protected:
  void TearDown() override {
    if (relay.Counters().running != 0) StopRelay();
    server.reset();
    RelayFixture::TearDown();
  }
  void EchoDestination(uint16_t port = 0) {
    server = std::make_unique<test::ScriptedServer>([](int fd) { test::ServeEchoHttp(fd); },
                                                    64, port);
    settings.portOut = server->port();
  }
  std::unique_ptr<test::ScriptedServer> server;
};

TEST_F(FaultTest, StopAndStartAHundredTimesUnderLoad) {
  EchoDestination();
  settings.timeoutMs = 2000;
  LoadClients load(portIn, 20);
  int before = 0;
  for (int run = 0; run < 100; ++run) {
    SCOPED_TRACE(run);
    StartRelay();
    ASSERT_EQ(relay.Counters().running, 1);
    // Let the load reach the new run before stopping it again.
    WaitUntil([&] { return load.exchanges() > before; }, 2000);
    before = load.exchanges();
    StopRelay();
    ASSERT_EQ(relay.Counters().threadsInPool, 0);
    ASSERT_EQ(relay.Counters().activeConnections, 0);
    ASSERT_EQ(g_buffersAllocated.load(), 0);
    ASSERT_EQ(RelayServerProbe::ListenSocket(relay), INVALID_SOCKET);
    ASSERT_FALSE(RelayServerProbe::HasLoops(relay));
  }
  load.Stop();
  EXPECT_GT(load.exchanges(), 100);
  EXPECT_TRUE(test::TakeReports().empty());
}

TEST_F(FaultTest, DestinationGoesAwayAndComesBack) {
  EchoDestination();
  uint16_t destination = server->port();
  StartRelay();
  auto exchange = [&] {
    int fd = test::ConnectLoopback(portIn);
    test::SendAll(fd, REQUEST);
    std::string reply = test::ReadHttpMessage(fd, 3000);
    test::CloseFd(fd);
    return reply.size() >= 5 && reply.compare(reply.size() - 5, 5, "hello") == 0;
  };
  EXPECT_TRUE(exchange());
  server.reset();
  EXPECT_FALSE(exchange());
  EXPECT_FALSE(exchange());
  EchoDestination(destination);
  EXPECT_TRUE(exchange());
  ASSERT_TRUE(WaitUntil([&] { return relay.Counters().activeConnections == 0; }));
  StopRelay();
  EXPECT_TRUE(test::TakeReports().empty());
}

TEST_F(FaultTest, ProxyThatAcceptsThenStallsIsClosedAtTheTimeOut) {
  server = std::make_unique<test::ScriptedServer>([](int fd) { test::WaitForClose(fd, 10000); });
  settings.proxyType = PROXY_SOCKS5;
  settings.proxyHost = "127.0.0.1";
  settings.proxyPort = server->port();
  settings.timeoutMs = 400;
  StartRelay();
  int client = test::ConnectLoopback(portIn);
  auto start = Clock::now();
  test::SendAll(client, "GET / HTTP/1.1\r\n\r\n");
  EXPECT_TRUE(test::WaitForClose(client, 5000));
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(350));
  EXPECT_TRUE(WaitUntil([&] { return relay.Counters().activeConnections == 0; }));
  test::CloseFd(client);
  StopRelay();
}

// A client that sends its header block a byte now and then, each byte
// within the time-out, is closed a time-out after the block began: slow
// headers cannot hold the places of the relay.
TEST_F(FaultTest, HeaderBlockSentSlowlyIsClosedATimeOutAfterItsFirstByte) {
  server = std::make_unique<test::ScriptedServer>([](int fd) { test::WaitForClose(fd, 20000); });
  settings.portOut = server->port();
  settings.timeoutMs = 600;
  StartRelay();
  int client = test::ConnectLoopback(portIn);
  auto start = Clock::now();
  ASSERT_TRUE(test::SendAll(client, "GET / HTTP/1.1\r\nHost: h\r\n"));
  bool closed = false;
  // Bytes at a third of the time-out, for at most 20 time-outs.
  while (!closed && Clock::now() - start < std::chrono::seconds(12)) {
    closed = test::WaitForClose(client, 200) || !test::SendAll(client, "X");
  }
  EXPECT_TRUE(closed) << "the header block kept its pair open";
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(550));
  EXPECT_TRUE(WaitUntil([&] { return relay.Counters().activeConnections == 0; }));
  test::CloseFd(client);
  StopRelay();
}

TEST_F(FaultTest, ServerThatNeverEndsItsReplyHoldsOnlyItsOwnPair) {
  // One destination connection gets a reply without an end; the other
  // clients of the same run go on being served. The stuck connection is
  // told by its request, not by the order its server thread happens to run.
  server = std::make_unique<test::ScriptedServer>([](int fd) {
    std::string request = test::ReadHttpMessage(fd, 30000);
    if (request.rfind("POST /stuck ", 0) == 0) {
      test::SendAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: 1000000\r\n\r\npartial");
      test::WaitForClose(fd, 30000);
      return;
    }
    size_t body = request.find("\r\n\r\n");
    if (body == std::string::npos) return;
    std::string echo = request.substr(body + 4);
    test::SendAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(echo.size()) +
                          "\r\n\r\n" + echo);
    test::ServeEchoHttp(fd);
  });
  settings.portOut = server->port();
  // Long enough to bound every step of the other exchanges on a loaded
  // machine, and it is what the stuck pair is closed by.
  constexpr int TIMEOUT_MS = 5000;
  settings.timeoutMs = TIMEOUT_MS;
  StartRelay();
  int stuck = test::ConnectLoopback(portIn);
  auto sent = Clock::now();
  test::SendAll(stuck, "POST /stuck HTTP/1.1\r\nContent-Length: 5\r\n\r\nhello");
  std::string partial;
  while (partial.find("partial") == std::string::npos) {
    std::string more = test::ReceiveSome(stuck, 30000);
    if (more.empty()) break;
    partial += more;
  }
  ASSERT_NE(partial.find("partial"), std::string::npos) << partial;
  for (int i = 0; i < 20; ++i) {
    int fd = test::ConnectLoopback(portIn);
    test::SendAll(fd, REQUEST);
    std::string reply = test::ReadHttpMessage(fd, 30000);
    EXPECT_EQ(reply.substr(reply.size() > 5 ? reply.size() - 5 : 0), "hello") << i;
    test::CloseFd(fd);
  }
  EXPECT_TRUE(test::WaitForClose(stuck, TIMEOUT_MS + 30000, &partial));
  // Its last wait began after the request had gone out and lasts the time-out.
  EXPECT_GE(Clock::now() - sent, std::chrono::milliseconds(TIMEOUT_MS - 50));
  EXPECT_EQ(partial.find("hello"), std::string::npos) << partial;
  test::CloseFd(stuck);
  StopRelay();
}

// A client that pipelines requests without end and never reads a reply:
// the relay reads it again only once the replies owed have gone out, so
// what it can send is held by the sockets' buffers; the time-out ends its
// pair, and another client is served meanwhile.
TEST_F(FaultTest, ClientPipeliningWithoutEndNeverReadingIsClosedAtTheTimeOut) {
  // Replies of 64 KiB fill the sockets' buffers after a few hundred, not
  // the hundred thousand of short ones that a busy machine took minutes for.
  server = std::make_unique<test::ScriptedServer>([](int fd) {
    const std::string body = std::string(65531, 'x') + "hello";
    const std::string reply =
        "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    while (!test::ReadHttpMessage(fd, 60000).empty()) {
      if (!test::SendAll(fd, reply)) return;
    }
  });
  settings.portOut = server->port();
  settings.timeoutMs = 1500;
  StartRelay();
  int flood = test::ConnectLoopback(portIn);
  std::string burst;
  for (int i = 0; i < 64; ++i) burst += "GET /flood HTTP/1.1\r\nHost: h\r\n\r\n";
  constexpr size_t BOUND = size_t{1} << 30;
  size_t sent = 0;
  bool closed = false;
  bool otherServed = false;
  auto start = Clock::now();
  while (!closed && sent < BOUND && Clock::now() - start < std::chrono::seconds(60)) {
    int outcome = test::SendWithin(flood, burst, 200);
    closed = outcome == test::SEND_FAILED;
    if (outcome == test::SEND_DONE) sent += burst.size();
    if (outcome == test::SEND_BLOCKED && !otherServed) {
      int other = test::ConnectLoopback(portIn);
      test::SendAll(other, REQUEST);
      std::string reply = test::ReadHttpMessage(other, 30000);
      otherServed = reply.size() > 5 && reply.compare(reply.size() - 5, 5, "hello") == 0;
      test::CloseFd(other);
    }
  }
  EXPECT_TRUE(closed) << "the pair was not closed; " << sent << " bytes taken";
  EXPECT_LT(sent, size_t{64} << 20) << "the relay kept reading a client that reads nothing";
  EXPECT_TRUE(otherServed);
  EXPECT_TRUE(WaitUntil([&] { return relay.Counters().activeConnections == 0; }));
  test::CloseFd(flood);
  StopRelay();
}
