// The relay end to end on loopback: client -> Zarnel -> a scripted server.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <atomic>
#include <cstdio>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "RelayFixture.h"
#include "ScriptedServer.h"
#include "SilentDestination.h"

using test::RelayFixture;
using test::WaitUntil;

namespace {

using Clock = std::chrono::steady_clock;

std::string Get(const std::string& target, const std::string& extra = "") {
  return "GET " + target + " HTTP/1.1\r\nHost: x\r\n" + extra + "\r\n";
}

}  // namespace

class RelayTest : public RelayFixture {
 protected:
  void TearDown() override {
    if (relay.Counters().running != 0) StopRelay();
    server.reset();
    RelayFixture::TearDown();
  }

  // A destination that records what arrives, as it arrives, until the
  // relay closes the connection.
  void RecordWhatArrives() {
    server = std::make_unique<test::ScriptedServer>([this](int fd) {
      for (;;) {
        std::string more = test::ReceiveSome(fd, 10000);
        if (more.empty()) return;
        std::lock_guard guard(lock);
        received += more;
      }
    });
    settings.portOut = server->port();
  }

  std::string Received() {
    std::lock_guard guard(lock);
    return received;
  }

  // Posts each body in turn on one client connection to a server that
  // echoes it: each comes back whole, over one outbound connection, and
  // the four byte totals equal what each side sent.
  void EchoOnOneConnection(const std::vector<std::string>& bodies) {
    server = std::make_unique<test::ScriptedServer>([](int fd) { test::ServeEchoHttp(fd); });
    settings.portOut = server->port();
    StartRelay();
    int client = test::ConnectLoopback(portIn);
    uint32_t sent = 0;
    uint32_t got = 0;
    for (const std::string& body : bodies) {
      std::string request = "POST /echo HTTP/1.1\r\nContent-Length: " +
                            std::to_string(body.size()) + "\r\n\r\n" + body;
      // Long bodies come back while they are still being sent.
      std::thread writer([&] { test::SendAll(client, request); });
      std::string reply = test::ReadHttpMessage(client, 10000);
      writer.join();
      const std::string end = "\r\n\r\n" + body;
      ASSERT_GE(reply.size(), end.size()) << body.size();
      EXPECT_TRUE(reply.compare(reply.size() - end.size(), end.size(), end) == 0) << body.size();
      sent += static_cast<uint32_t>(request.size());
      got += static_cast<uint32_t>(reply.size());
    }
    EXPECT_EQ(server->connections(), 1);
    EXPECT_TRUE(WaitUntil([&] { return relay.Counters().inboundBytesSent == got; }));
    EXPECT_EQ(relay.Counters().inboundBytesRead, sent);
    EXPECT_EQ(relay.Counters().outboundBytesSent, sent);
    EXPECT_EQ(relay.Counters().outboundBytesRead, got);
    test::CloseFd(client);
    StopRelay();
  }

  std::mutex lock;
  std::string received;
  std::unique_ptr<test::ScriptedServer> server;
};

// Only for an HTTP proxy, which needs the absolute form, does "GET /" go
// out rewritten; an origin server gets the request as the client sent it.
TEST_F(RelayTest, RequestLineRewrite) {
  struct Case {
    const char* name;
    std::string sent;
    std::string expectedPrefix;  // through an HTTP proxy, with {P} for the destination port
  };
  const std::string longAbsolute = "GET http://elsewhere/x HTTP/1.1\r\n\r\n";
  const Case cases[] = {
      {"origin form", Get("/a.html"), "GET http://127.0.0.1:{P}/a.html HTTP/1.1\r\n"},
      {"lower case method", "get /a.html HTTP/1.1\r\n\r\n",
       "GET http://127.0.0.1:{P}/a.html HTTP/1.1\r\n"},
      {"exactly GET /", "GET /", "GET http://127.0.0.1:{P}/"},
      {"absolute form unchanged", longAbsolute, longAbsolute},
      {"shorter than five bytes", "GET", "GET"},
      {"other methods unchanged", "POST / HTTP/1.1\r\nContent-Length: 0\r\n\r\n",
       "POST / HTTP/1.1\r\n"},
  };
  for (bool viaProxy : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (viaProxy ? ", HTTP proxy" : ", direct"));
      {
        std::lock_guard guard(lock);
        received.clear();
      }
      RecordWhatArrives();
      // The recording server stands in for the proxy; the destination is
      // only named in the URL.
      std::string proxyHost = "127.0.0.1";
      if (viaProxy) {
        settings.proxyType = PROXY_HTTP;
        settings.proxyHost = proxyHost.c_str();
        settings.proxyPort = server->port();
        settings.portOut = 8080;
      }
      StartRelay();
      int client = test::ConnectLoopback(portIn);
      ASSERT_TRUE(test::SendAll(client, c.sent));
      std::string expected = viaProxy ? c.expectedPrefix : c.sent;
      size_t at = expected.find("{P}");
      if (at != std::string::npos) expected.replace(at, 3, "8080");
      EXPECT_TRUE(WaitUntil([&] { return Received().size() >= expected.size(); }));
      EXPECT_EQ(Received().substr(0, expected.size()), expected);
      test::CloseFd(client);
      StopRelay();
      server.reset();
      settings.proxyType = PROXY_NONE;
    }
  }
}

// A request whose first receive is a few bytes, and a status line that
// comes a byte at a time, are followed to their ends: the request gets its
// reply, and the next request on the connection its own.
TEST_F(RelayTest, MessagesCutInTheirFirstLinePassWhole) {
  const std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
  server = std::make_unique<test::ScriptedServer>([reply](int fd) {
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    while (!test::ReadHttpMessage(fd, 10000).empty()) {
      for (char c : reply) {
        if (!test::SendAll(fd, std::string(1, c))) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    }
  });
  settings.portOut = server->port();
  StartRelay();
  int client = test::ConnectLoopback(portIn);
  int one = 1;
  setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  ASSERT_TRUE(test::SendAll(client, "GE"));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_TRUE(test::SendAll(client, "T /a HTTP/1.1\r\nHost: h\r\n\r\n"));
  EXPECT_EQ(test::ReceiveUpTo(client, reply.size(), 5000), reply);
  ASSERT_TRUE(test::SendAll(client, Get("/b")));
  EXPECT_EQ(test::ReceiveUpTo(client, reply.size(), 5000), reply);
  EXPECT_EQ(server->connections(), 1);
  test::CloseFd(client);
  StopRelay();
}

// Interim replies reach the client, and so does the final reply behind
// them; the next request on the connection gets its own reply.
TEST_F(RelayTest, InterimRepliesThenTheFinalOne) {
  const std::string ok = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
  const std::string hints = "HTTP/1.1 103 Early Hints\r\nLink: </s.css>\r\n\r\n";
  std::string thousand;
  for (int i = 0; i < 1000; ++i) thousand += "HTTP/1.1 100 Continue\r\n\r\n";
  // The server's threads may outlive this body: they hold copies.
  server = std::make_unique<test::ScriptedServer>([ok, hints, thousand](int fd) {
    for (;;) {
      std::string request = test::ReadHttpMessage(fd, 10000);
      if (request.empty()) return;
      // The interim replies go as their own write, the final one after a pause.
      if (!test::SendAll(fd, request.find("/many") != std::string::npos ? thousand : hints)) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      if (!test::SendAll(fd, ok)) return;
    }
  });
  settings.portOut = server->port();
  StartRelay();
  int client = test::ConnectLoopback(portIn);
  for (std::string path : {"/hints", "/many", "/hints"}) {
    SCOPED_TRACE(path);
    ASSERT_TRUE(test::SendAll(client, Get(path)));
    std::string expected = (path == "/many" ? thousand : hints) + ok;
    EXPECT_EQ(test::ReceiveUpTo(client, expected.size(), 5000), expected);
  }
  EXPECT_EQ(server->connections(), 1);
  test::CloseFd(client);
  StopRelay();
}

// A receive that fills the buffer still goes out whole, with the longest
// host the rewrite can write: a name of 255 bytes, or as many with a ':',
// which goes bracketed.
TEST_F(RelayTest, FullBufferRewriteGoesOutWhole) {
  const std::string name(255, 'h');
  const std::string literal = "1:" + std::string(253, 'a');
  const struct {
    std::string addressOut;
    std::string url;
  } cases[] = {
      {"127.0.0.1", "http://127.0.0.1:65535"},
      {name, "http://" + name + ":65535"},
      {literal, "http://[" + literal + "]:65535"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.addressOut.substr(0, 12));
    {
      std::lock_guard guard(lock);
      received.clear();
    }
    settings.bufSizeKB = 1;
    RecordWhatArrives();
    settings.proxyType = PROXY_HTTP;
    settings.proxyHost = "127.0.0.1";
    settings.proxyPort = server->port();
    settings.addressOut = c.addressOut.c_str();
    settings.portOut = 65535;
    StartRelay();
    std::string request = "GET /" + std::string(1024 - 5, 'a');
    int client = test::ConnectLoopback(portIn);
    ASSERT_TRUE(test::SendAll(client, request));
    std::string expected = "GET " + c.url + request.substr(4);
    EXPECT_TRUE(WaitUntil([&] { return Received().size() >= expected.size(); }));
    EXPECT_EQ(Received(), expected);
    test::CloseFd(client);
    StopRelay();
  }
}

TEST_F(RelayTest, ServerDataIsNeverRewritten) {
  server = std::make_unique<test::ScriptedServer>([](int fd) {
    test::ReadHttpMessage(fd);
    test::SendAll(fd, "GET /abc");
  });
  settings.portOut = server->port();
  StartRelay();
  int client = test::ConnectLoopback(portIn);
  test::SendAll(client, Get("/"));
  EXPECT_EQ(test::ReceiveUpTo(client, 8), "GET /abc");
  test::CloseFd(client);
  StopRelay();
}

TEST_F(RelayTest, KeepAliveRequestsShareOneOutboundConnectionAndCountersMatch) {
  std::vector<std::string> bodies;
  for (int i = 0; i < 5; ++i) bodies.emplace_back(100 * i + 1, static_cast<char>('a' + i));
  EchoOnOneConnection(bodies);
}

// Long bodies pass unread (through a pipe) both ways; the receive that
// reaches a body's end and the next request are read as before.
TEST_F(RelayTest, LongBodiesBothWaysThenShortOnesOnOneConnection) {
  std::vector<std::string> bodies;
  for (size_t size : {size_t{1} << 20, size_t{8193}, size_t{3}, size_t{300007}, size_t{9}}) {
    std::string body(size, '\0');
    for (size_t i = 0; i < size; ++i) body[i] = static_cast<char>((i * 7919 + size) >> 3);
    bodies.push_back(body);
  }
  EchoOnOneConnection(bodies);
}

// Chunks longer than a receive pass partly unread both ways: a chunked
// upload, and the same chunks sent back as a chunked reply; the size lines
// between them (one longer than what is read behind a spliced chunk), the
// small chunks after them, the last chunk and the next request are read as
// before.
TEST_F(RelayTest, LongChunksBothWaysThenAShortRequestOnOneConnection) {
  server = std::make_unique<test::ScriptedServer>([](int fd) {
    for (;;) {
      std::string request = test::ReadHttpMessage(fd, 10000);
      if (request.empty()) return;
      size_t body = request.find("\r\n\r\n") + 4;
      std::string head = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
      if (body == request.size()) head += "0\r\n\r\n";
      if (!test::SendAll(fd, head + request.substr(body))) return;
    }
  });
  settings.portOut = server->port();
  StartRelay();
  std::string chunks;
  const std::string extension = ";note=" + std::string(90, 'e');
  for (size_t size : {size_t{200000}, size_t{9}, size_t{70001}, size_t{8193}, size_t{65536},
                      size_t{100}, size_t{1}, size_t{3000}}) {
    std::string data(size, '\0');
    for (size_t i = 0; i < size; ++i) data[i] = static_cast<char>((i * 7919 + size) >> 3);
    char line[32];
    std::snprintf(line, sizeof line, "%zx", size);
    chunks += line + (size == 9 ? extension : "") + "\r\n" + data + "\r\n";
  }
  chunks += "0\r\n\r\n";
  int client = test::ConnectLoopback(portIn);
  std::thread writer([&] {
    test::SendAll(client, "POST /up HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n" + chunks);
  });
  std::string reply = test::ReadHttpMessage(client, 10000);
  writer.join();
  ASSERT_GE(reply.size(), chunks.size());
  EXPECT_TRUE(reply.compare(reply.size() - chunks.size(), chunks.size(), chunks) == 0);
  ASSERT_TRUE(test::SendAll(client, Get("/next")));
  EXPECT_EQ(test::ReadHttpMessage(client, 10000),
            "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n");
  EXPECT_EQ(server->connections(), 1);
  test::CloseFd(client);
  StopRelay();
}

TEST_F(RelayTest, ResponseWithoutLengthIsReadUntilTheServerCloses) {
  const std::string body(200000, 'q');
  server = std::make_unique<test::ScriptedServer>([&](int fd) {
    test::ReadHttpMessage(fd);
    test::SendAll(fd, "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\n");
    for (size_t at = 0; at < body.size(); at += 50000) {
      test::SendAll(fd, body.substr(at, 50000));
      // Pauses between the parts, so that the relay meets an empty socket
      // before the close; how long they last does not matter.
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
  settings.portOut = server->port();
  StartRelay();
  int client = test::ConnectLoopback(portIn);
  test::SendAll(client, Get("/"));
  std::string reply;
  EXPECT_TRUE(test::WaitForClose(client, 5000, &reply));
  EXPECT_EQ(reply.substr(reply.find("\r\n\r\n") + 4), body);
  test::CloseFd(client);
  StopRelay();
}

TEST_F(RelayTest, ClientThatClosesWithoutSendingNeverOpensTheOutboundSide) {
  server = std::make_unique<test::ScriptedServer>([](int) {});
  settings.portOut = server->port();
  StartRelay();
  int client = test::ConnectLoopback(portIn);
  ASSERT_TRUE(WaitUntil([&] { return relay.Counters().activeConnections == 1; }));
  test::CloseFd(client);
  ASSERT_TRUE(WaitUntil([&] { return relay.Counters().activeConnections == 0; }));
  EXPECT_EQ(server->connections(), 0);
  StopRelay();
}

TEST_F(RelayTest, RefusedDestinationClosesThePairWellBeforeTheTimeOut) {
  settings.portOut = test::FreePort();
  settings.timeoutMs = 20000;
  StartRelay();
  int client = test::ConnectLoopback(portIn);
  auto start = Clock::now();
  test::SendAll(client, Get("/"));
  EXPECT_TRUE(test::WaitForClose(client, 10000));
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(10));
  test::CloseFd(client);
  StopRelay();
  EXPECT_TRUE(test::TakeReports().empty());
}

TEST_F(RelayTest, UnresolvableDestinationClosesEachPair) {
  settings.addressOut = test::UNRESOLVABLE_HOST;
  StartRelay();
  for (int i = 0; i < 2; ++i) {
    int client = test::ConnectLoopback(portIn);
    test::SendAll(client, Get("/"));
    EXPECT_TRUE(test::WaitForClose(client, 10000));
    test::CloseFd(client);
  }
  StopRelay();
}

TEST_F(RelayTest, ConnectThatNeverFinishesEndsAtTheTimeOutOrAtOnceOnStop) {
  test::SilentDestination silent;
  settings.portOut = silent.port();
  settings.timeoutMs = 500;
  StartRelay();
  int client = test::ConnectLoopback(portIn);
  auto start = Clock::now();
  test::SendAll(client, Get("/"));
  EXPECT_TRUE(test::WaitForClose(client, 5000));
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(450));
  test::CloseFd(client);
  StopRelay();

  settings.timeoutMs = 30000;
  StartRelay();
  std::vector<int> clients;
  for (int i = 0; i < 5; ++i) {
    clients.push_back(test::ConnectLoopback(portIn));
    test::SendAll(clients.back(), Get("/"));
  }
  // No loop is held by a connect: each waits in its poller again.
  EXPECT_TRUE(WaitUntil([&] {
    return relay.Counters().activeConnections == 5 &&
           relay.Counters().activeThreads == 0;
  }));
  start = Clock::now();
  StopRelay();
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(10));
  for (int& fd : clients) test::CloseFd(fd);
}

TEST_F(RelayTest, FiftyBusyKeepAliveClientsAllServedThenStopUnderLoad) {
  server = std::make_unique<test::ScriptedServer>([](int fd) { test::ServeEchoHttp(fd); });
  settings.portOut = server->port();
  StartRelay();
  std::atomic<int> failures{0};
  std::atomic<int> exchanges{0};
  std::atomic<bool> loadPhase{true};
  std::vector<std::thread> clients;
  for (int c = 0; c < MAX_CONNECTIONS; ++c) {
    clients.emplace_back([&, c] {
      int fd = test::ConnectLoopback(portIn);
      for (int i = 0; i < 100; ++i) {
        std::string body = std::to_string(c) + ":" + std::to_string(i) + std::string(i * 37, 'z');
        std::string request = "POST / HTTP/1.1\r\nContent-Length: " +
                              std::to_string(body.size()) + "\r\n\r\n" + body;
        if (!test::SendAll(fd, request)) break;
        std::string reply = test::ReadHttpMessage(fd, 10000);
        if (reply.size() < body.size() ||
            reply.compare(reply.size() - body.size(), body.size(), body) != 0) {
          failures.fetch_add(1);
          break;
        }
        exchanges.fetch_add(1);
      }
      // Hold the connection open until the limit has been checked.
      loadPhase.wait(true);
      test::CloseFd(fd);
    });
  }
  ASSERT_TRUE(WaitUntil([&] { return exchanges.load() == MAX_CONNECTIONS * 100; }, 60000))
      << exchanges.load();
  EXPECT_EQ(failures.load(), 0);
  // Every loop is still there with the 50 pairs open ("Threads in Pool").
  EXPECT_EQ(relay.Counters().threadsInPool, CRelayServer::LoopCount());
  int extra = test::ConnectLoopback(portIn);
  EXPECT_TRUE(test::WaitForClose(extra, 5000));
  test::CloseFd(extra);
  StopRelay();
  loadPhase = false;
  loadPhase.notify_all();
  for (auto& t : clients) t.join();
  EXPECT_EQ(g_buffersAllocated.load(), 0);
  EXPECT_EQ(relay.Counters().threadsInPool, 0);
}
