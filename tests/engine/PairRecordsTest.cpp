// What the engine tells of its pairs: the open ones as they are, one
// record for each that ended and how, and one pair closed on request.
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "RelayFixture.h"
#include "ScriptedServer.h"

using test::RelayFixture;
using test::WaitUntil;

namespace {

const std::string REQUEST_HEAD = "POST / HTTP/1.1\r\nHost: h\r\nContent-Length: ";

std::string Request(size_t body) { return REQUEST_HEAD + std::to_string(body) + "\r\n\r\n" + std::string(body, 'b'); }

uint32_t Address(const char* dotted) {
  unsigned a, b, c, d;
  std::sscanf(dotted, "%u.%u.%u.%u", &a, &b, &c, &d);
  return a | b << 8 | c << 16 | d << 24;
}

}  // namespace

class PairRecordsTest : public RelayFixture {
 public:
  using RelayFixture::filter;
  using RelayFixture::portIn;
  using RelayFixture::relay;
  using RelayFixture::settings;
  using RelayFixture::StartRelay;
  using RelayFixture::StopRelay;

 protected:
  void TearDown() override {
    if (relay.Counters().running != 0) StopRelay();
    server.reset();
    RelayFixture::TearDown();
  }

 public:
  void Destination(test::ScriptedServer::Serve serve) {
    server = std::make_unique<test::ScriptedServer>(std::move(serve));
    settings.portOut = server->port();
  }
  std::vector<PAIR_INFO> Snapshot() {
    std::vector<PAIR_INFO> pairs(MAX_CONNECTIONS);
    pairs.resize(static_cast<size_t>(relay.SnapshotPairs(pairs.data(), MAX_CONNECTIONS)));
    return pairs;
  }
  // Takes records until `count` have come (or the wait's bound).
  std::vector<ENDED_PAIR> EndedRecords(size_t count) {
    std::vector<ENDED_PAIR> all;
    WaitUntil([&] {
      ENDED_PAIR batch[16];
      int n = relay.TakeEndedPairs(batch, 16);
      all.insert(all.end(), batch, batch + n);
      return all.size() >= count;
    });
    return all;
  }
  std::unique_ptr<test::ScriptedServer> server;
};

// Clients that each sent and received their own amounts: the view lists
// exactly them, each with its port and its bytes both ways.
TEST_F(PairRecordsTest, TheViewListsEveryOpenPairWithItsBytes) {
  Destination([](int fd) { test::ServeEchoHttp(fd); });
  StartRelay();
  std::map<uint16_t, std::pair<size_t, size_t>> expected;  // by client port
  std::vector<int> clients;
  for (size_t body : {0, 10, 5000}) {
    int fd = test::ConnectLoopback(portIn);
    ASSERT_TRUE(test::SendAll(fd, Request(body)));
    std::string reply = test::ReadHttpMessage(fd, 10000);
    ASSERT_FALSE(reply.empty());
    expected[test::LocalPort(fd)] = {Request(body).size(), reply.size()};
    clients.push_back(fd);
  }
  // The totals tell when every reply has been counted as sent.
  ASSERT_TRUE(WaitUntil([&] {
    uint64_t sent = 0;
    for (const auto& [port, bytes] : expected) sent += bytes.second;
    return relay.Counters().inboundBytesSent == sent;
  }));
  std::vector<PAIR_INFO> pairs = Snapshot();
  ASSERT_EQ(pairs.size(), expected.size());
  std::set<uint64_t> ids;
  for (const PAIR_INFO& pair : pairs) {
    SCOPED_TRACE(pair.client.port);
    ASSERT_EQ(expected.count(pair.client.port), 1u);
    EXPECT_EQ(pair.client.ipv4, test::LOOPBACK);
    EXPECT_EQ(pair.bytesFromClient, expected[pair.client.port].first);
    EXPECT_EQ(pair.bytesToClient, expected[pair.client.port].second);
    EXPECT_EQ(pair.protocol, PROTOCOL_HTTP);
    EXPECT_EQ(pair.route, PROXY_NONE);
    EXPECT_EQ(pair.phase, PAIR_PHASE_CLIENT_TURN) << "each waits for its next request";
    EXPECT_GE(pair.ageMs, pair.idleMs);
    ids.insert(pair.id);
  }
  EXPECT_EQ(ids.size(), pairs.size()) << "every pair has its own number";
  for (int& fd : clients) test::CloseFd(fd);
  EXPECT_TRUE(WaitUntil([&] { return Snapshot().empty(); }));
  std::vector<ENDED_PAIR> ended = EndedRecords(expected.size());
  ASSERT_EQ(ended.size(), expected.size());
  for (const ENDED_PAIR& record : ended) {
    EXPECT_EQ(record.reason, PAIR_END_CLIENT_CLOSED);
    EXPECT_EQ(ids.count(record.id), 1u);
    EXPECT_EQ(record.bytesFromClient, expected[record.client.port].first);
    EXPECT_EQ(record.bytesToClient, expected[record.client.port].second);
  }
}

// A pair whose body streams is not idle: every byte moved counts, whether
// it went through the relay's buffer or straight through its pipe. Two
// views apart, the second must have seen bytes move after the first: its
// Idle is below the time between them.
struct STREAM_CASE {
  const char* name;
  int32_t protocol;
  bool upload;  // the client sends the long body, else the server does
};

TEST_F(PairRecordsTest, IdleOfAStreamingPairCountsEveryByteMoved) {
  // More than every buffer on the way (the sockets' and the pipe's) holds.
  constexpr size_t STEP = 32u << 20;
  constexpr size_t BODY = 1u << 30;
  const std::string chunk(1u << 20, 's');
  const STREAM_CASE cases[] = {
      {"HTTP download", PROTOCOL_HTTP, false},
      {"HTTP upload", PROTOCOL_HTTP, true},
      {"TCP download", PROTOCOL_TCP, false},
      {"TCP upload", PROTOCOL_TCP, true},
  };
  for (const STREAM_CASE& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string head = std::string(c.upload ? "POST" : "GET") +
                             " / HTTP/1.1\r\nHost: h\r\nContent-Length: " +
                             std::to_string(c.upload ? BODY : 0) + "\r\n\r\n";
    // The server sends a long reply, or reads what comes, until the client leaves.
    Destination([&, upload = c.upload](int fd) {
      if (upload) {
        while (!test::ReceiveSome(fd, 10000).empty()) {
        }
        return;
      }
      std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(BODY) + "\r\n\r\n";
      if (!test::ReceiveSome(fd, 10000).empty() && test::SendAll(fd, reply)) {
        for (size_t sent = 0; sent < BODY && test::SendAll(fd, chunk); sent += chunk.size()) {
        }
      }
    });
    settings.protocol = c.protocol;
    StartRelay();
    int fd = test::ConnectLoopback(portIn);
    ASSERT_TRUE(test::SendAll(fd, head));
    size_t moved = 0;
    auto move = [&](size_t bytes) {
      for (size_t done = 0; done < bytes;) {
        if (c.upload) {
          if (!test::SendAll(fd, chunk)) return false;
          done += chunk.size();
        } else {
          std::string got = test::ReceiveSome(fd, 10000);
          if (got.empty()) return false;
          done += got.size();
        }
      }
      moved += bytes;
      return true;
    };
    ASSERT_TRUE(move(STEP));
    std::vector<PAIR_INFO> first = Snapshot();
    ASSERT_EQ(first.size(), 1u);
    std::vector<PAIR_INFO> second;
    do {
      ASSERT_LT(moved + STEP, BODY) << "the clock did not move";
      ASSERT_TRUE(move(STEP));
      second = Snapshot();
      ASSERT_EQ(second.size(), 1u);
    } while (second[0].ageMs < first[0].ageMs + 2);
    const int64_t between = second[0].ageMs - first[0].ageMs;
    EXPECT_LT(second[0].idleMs, between) << "age " << second[0].ageMs << " ms";
    EXPECT_GE(c.upload ? second[0].bytesFromClient : second[0].bytesToClient,
              (c.upload ? first[0].bytesFromClient : first[0].bytesToClient) + STEP / 2);
    test::CloseFd(fd);
    StopRelay();
    server.reset();
  }
}

// A client that reads a long body slowly: the relay's last send waits
// for seconds behind the bytes the sockets' buffers hold, while the
// kernel goes on delivering them. The pair is not idle, so neither its
// Idle nor its time-out counts from that send.
TEST_F(PairRecordsTest, ASlowReaderOfALongBodyIsNeitherIdleNorTimedOut) {
  constexpr uint32_t TIMEOUT_MS = 2000;
  constexpr size_t BODY = 64u << 20;
  const std::string chunk(1u << 20, 's');
  for (int32_t protocol : {PROTOCOL_HTTP, PROTOCOL_TCP}) {
    SCOPED_TRACE(protocol == PROTOCOL_HTTP ? "HTTP" : "TCP");
    Destination([&](int fd) {
      std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(BODY) + "\r\n\r\n";
      if (!test::ReceiveSome(fd, 10000).empty() && test::SendAll(fd, reply)) {
        for (size_t sent = 0; sent < BODY && test::SendAll(fd, chunk); sent += chunk.size()) {
        }
      }
    });
    settings.protocol = protocol;
    settings.timeoutMs = TIMEOUT_MS;
    StartRelay();
    int fd = test::ConnectLoopback(portIn);
    int receiveBuffer = 128 << 10;
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    ASSERT_TRUE(test::SendAll(fd, "GET / HTTP/1.1\r\nHost: h\r\n\r\n"));
    // About 300 kB/s: the relay fills its socket's buffer (megabytes) at
    // once, and then waits far longer than the time-out for room in it.
    std::vector<PAIR_INFO> pairs;
    size_t received = 0;
    do {
      std::string got = test::ReceiveUpTo(fd, 16u << 10, 10000);
      ASSERT_FALSE(got.empty()) << "closed after " << received << " bytes";
      received += got.size();
      std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the pace, not a wait
      pairs = Snapshot();
      ASSERT_EQ(pairs.size(), 1u) << "ended after " << received << " bytes";
      EXPECT_LT(pairs[0].idleMs, int64_t{TIMEOUT_MS}) << "age " << pairs[0].ageMs << " ms";
    } while (pairs[0].ageMs < int64_t{TIMEOUT_MS} * 5 / 2);
    test::CloseFd(fd);
    std::vector<ENDED_PAIR> ended = EndedRecords(1);
    ASSERT_EQ(ended.size(), 1u);
    // Closed with bytes unread, the client's socket resets the connection.
    EXPECT_TRUE(ended[0].reason == PAIR_END_CLIENT_CLOSED || ended[0].reason == PAIR_END_RESET)
        << PairEndText(ended[0].reason);
    StopRelay();
    server.reset();
  }
}

// Closing one pair ends that pair and only that one.
TEST_F(PairRecordsTest, CloseOnePairEndsThatPairAlone) {
  Destination([](int fd) { test::ServeEchoHttp(fd); });
  StartRelay();
  std::vector<int> clients;
  for (int i = 0; i < 3; ++i) {
    int fd = test::ConnectLoopback(portIn);
    ASSERT_TRUE(test::SendAll(fd, Request(3)));
    ASSERT_FALSE(test::ReadHttpMessage(fd, 10000).empty());
    clients.push_back(fd);
  }
  ASSERT_TRUE(WaitUntil([&] { return Snapshot().size() == 3; }));
  uint16_t closedPort = test::LocalPort(clients[1]);
  uint64_t closedId = 0;
  for (const PAIR_INFO& pair : Snapshot()) {
    if (pair.client.port == closedPort) closedId = pair.id;
  }
  ASSERT_NE(closedId, 0u);
  EXPECT_TRUE(relay.CloseOnePair(closedId));
  EXPECT_TRUE(test::WaitForClose(clients[1], 10000));
  std::vector<ENDED_PAIR> ended = EndedRecords(1);
  ASSERT_EQ(ended.size(), 1u);
  EXPECT_EQ(ended[0].id, closedId);
  EXPECT_EQ(ended[0].reason, PAIR_END_CLOSED_BY_USER);
  for (int i : {0, 2}) {
    ASSERT_TRUE(test::SendAll(clients[i], Request(4)));
    EXPECT_FALSE(test::ReadHttpMessage(clients[i], 10000).empty()) << "the other pairs go on";
  }
  EXPECT_EQ(Snapshot().size(), 2u);
  EXPECT_FALSE(relay.CloseOnePair(closedId)) << "a pair that has ended";
  for (int& fd : clients) test::CloseFd(fd);
}

// Each way a pair can end, produced for real, and the record it leaves.
TEST_F(PairRecordsTest, EachEndingLeavesItsRecord) {
  struct EndCase {
    const char* name;
    int32_t reason;
    // Sets the run up; then `act` makes the ending happen.
    std::function<void(PairRecordsTest&)> prepare;
    std::function<void(PairRecordsTest&)> act;
    int32_t error = -1;  // -1: any
    std::string detail = "";
  };
  auto replyAndClose = [](int fd) {
    test::ReadHttpMessage(fd, 10000);
    test::SendAll(fd, "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 2\r\n\r\nok");
    test::WaitForClose(fd, 10000);
  };
  auto resetAfterRequest = [](int fd) {
    test::ReadHttpMessage(fd, 10000);
    test::ResetFd(fd);
  };
  // A request, whatever comes back, and the client's close.
  auto exchange = [](PairRecordsTest& t) {
    int fd = test::ConnectLoopback(t.portIn);
    test::SendAll(fd, Request(2));
    test::ReadHttpMessage(fd, 10000);
    test::CloseFd(fd);
  };
  auto proxyAnswering = [](std::vector<std::string> replies, int32_t type) {
    return [replies, type](PairRecordsTest& t) {
      t.server = std::make_unique<test::ScriptedServer>([replies](int fd) {
        for (const std::string& reply : replies) {
          if (test::ReceiveSome(fd, 10000).empty()) return;
          test::SendAll(fd, reply);
        }
        test::WaitForClose(fd, 10000);
      });
      t.settings.proxyType = type;
      t.settings.proxyHost = "127.0.0.1";
      t.settings.proxyPort = t.server->port();
    };
  };
  const std::string socks5Method("\x05\x00", 2);
  const std::string socks5Refused("\x05\x05\x00\x01\0\0\0\0\0\0", 10);
  const EndCase cases[] = {
      {"client closed", PAIR_END_CLIENT_CLOSED,
       [](PairRecordsTest& t) { t.Destination([](int fd) { test::ServeEchoHttp(fd); }); },
       [&](PairRecordsTest& t) { exchange(t); }},
      {"server closed after a reply that asks for it", PAIR_END_SERVER_CLOSED,
       [&](PairRecordsTest& t) { t.Destination(replyAndClose); },
       [&](PairRecordsTest& t) { exchange(t); }},
      {"reset by the server", PAIR_END_RESET,
       [&](PairRecordsTest& t) { t.Destination(resetAfterRequest); },
       [&](PairRecordsTest& t) { exchange(t); }},
      {"idle time-out", PAIR_END_TIMEOUT,
       [](PairRecordsTest& t) {
         t.Destination([](int fd) { test::WaitForClose(fd, 10000); });
         t.settings.timeoutMs = 300;
       },
       [](PairRecordsTest& t) {
         int fd = test::ConnectLoopback(t.portIn);
         test::WaitForClose(fd, 10000);
         test::CloseFd(fd);
       }},
      {"refused by the filter", PAIR_END_FILTERED,
       [](PairRecordsTest& t) {
         t.Destination([](int fd) { test::WaitForClose(fd, 10000); });
         t.filter = "127.0.0.2";
       },
       [](PairRecordsTest& t) {
         int fd = test::ConnectLoopbackFrom(Address("127.0.0.2"), t.portIn);
         test::WaitForClose(fd, 10000);
         test::CloseFd(fd);
       }},
      {"connect failed", PAIR_END_CONNECT_FAILED,
       [](PairRecordsTest& t) { t.settings.portOut = test::FreePort(); },
       [&](PairRecordsTest& t) { exchange(t); }, 111},
      {"CONNECT refused", PAIR_END_PROXY_REFUSED,
       proxyAnswering({"HTTP/1.0 403 Forbidden\r\nContent-Length: 0\r\n\r\n"}, PROXY_HTTPS),
       [&](PairRecordsTest& t) { exchange(t); }, -1, "HTTP/1.0 403 Forbidden"},
      {"SOCKS5 connect refused", PAIR_END_PROXY_REFUSED,
       proxyAnswering({socks5Method, socks5Refused}, PROXY_SOCKS5),
       [&](PairRecordsTest& t) { exchange(t); }, 5},
      {"CONNECT answered with control bytes", PAIR_END_PROXY_REFUSED,
       proxyAnswering({"HTTP/1.0 \x01\x1b[2J" + std::string(10000, 'x') + "\r\n\r\n"}, PROXY_HTTPS),
       [&](PairRecordsTest& t) { exchange(t); }, -1, "HTTP/1.0 \x01\x1b[2Jxxxx"},
      {"stopped", PAIR_END_STOPPED,
       [](PairRecordsTest& t) { t.Destination([](int fd) { test::WaitForClose(fd, 10000); }); },
       [](PairRecordsTest& t) {
         int fd = test::ConnectLoopback(t.portIn);
         test::SendAll(fd, REQUEST_HEAD);
         WaitUntil([&] { return t.relay.Counters().activeConnections == 1; });
         t.StopRelay();
         test::CloseFd(fd);
       }},
  };
  for (const EndCase& c : cases) {
    SCOPED_TRACE(c.name);
    settings = test::DefaultSettings(portIn, test::FreePort());
    filter.clear();
    c.prepare(*this);
    StartRelay();
    c.act(*this);
    std::vector<ENDED_PAIR> ended = EndedRecords(1);
    if (relay.Counters().running != 0) StopRelay();
    server.reset();
    ASSERT_EQ(ended.size(), 1u);
    EXPECT_EQ(ended[0].reason, c.reason) << PairEndText(ended[0].reason);
    if (c.error >= 0) {
      EXPECT_EQ(ended[0].error, c.error);
    }
    EXPECT_EQ(std::string(ended[0].detail).substr(0, c.detail.size()), c.detail);
    EXPECT_LT(std::string(ended[0].detail).size(), sizeof ended[0].detail);
    EXPECT_EQ(ended[0].id == 0, c.reason == PAIR_END_FILTERED) << "a refused client had no pair";
    test::TakeReports();
  }
}

// The 51st client is refused while fifty pairs are open, and leaves a record.
TEST_F(PairRecordsTest, AClientOverTheLimitLeavesARecord) {
  Destination([](int fd) { test::WaitForClose(fd, 30000); });
  StartRelay();
  std::vector<int> clients;
  for (int i = 0; i < MAX_CONNECTIONS; ++i) clients.push_back(test::ConnectLoopback(portIn));
  ASSERT_TRUE(WaitUntil([&] { return relay.Counters().activeConnections == MAX_CONNECTIONS; }));
  int over = test::ConnectLoopback(portIn);
  uint16_t overPort = test::LocalPort(over);
  EXPECT_TRUE(test::WaitForClose(over, 10000));
  std::vector<ENDED_PAIR> ended = EndedRecords(1);
  ASSERT_EQ(ended.size(), 1u);
  EXPECT_EQ(ended[0].reason, PAIR_END_OVER_LIMIT);
  EXPECT_EQ(ended[0].client.port, overPort);
  EXPECT_EQ(Snapshot().size(), static_cast<size_t>(MAX_CONNECTIONS));
  test::CloseFd(over);
  for (int& fd : clients) test::CloseFd(fd);
  StopRelay();
}

// Views and records taken while pairs open and close by the hundred and
// the run stops under them: each view holds distinct open pairs, every
// pair that ended leaves one record (or is counted as dropped).
TEST_F(PairRecordsTest, ViewsTakenWhilePairsComeAndGoAreConsistent) {
  Destination([](int fd) { test::ServeEchoHttp(fd); });
  StartRelay();
  std::atomic<bool> stop{false};
  std::atomic<int> exchanges{0};
  std::vector<std::thread> clients;
  for (int i = 0; i < 8; ++i) {
    clients.emplace_back([&] {
      while (!stop) {
        int fd = test::ConnectLoopback(portIn, 1000);
        if (fd < 0) break;
        if (test::SendAll(fd, Request(7)) && !test::ReadHttpMessage(fd, 5000).empty()) ++exchanges;
        test::CloseFd(fd);
      }
    });
  }
  std::set<uint64_t> endedIds;
  size_t records = 0;
  bool viewsDistinct = true;
  while (exchanges.load() < 400) {
    std::vector<PAIR_INFO> pairs = Snapshot();
    std::set<uint64_t> ids;
    for (const PAIR_INFO& pair : pairs) ids.insert(pair.id);
    viewsDistinct = viewsDistinct && ids.size() == pairs.size() && pairs.size() <= MAX_CONNECTIONS;
    ENDED_PAIR batch[64];
    int n = relay.TakeEndedPairs(batch, 64);
    for (int i = 0; i < n; ++i) endedIds.insert(batch[i].id);
    records += static_cast<size_t>(n);
  }
  StopRelay();
  stop = true;
  for (auto& t : clients) t.join();
  ENDED_PAIR batch[64];
  for (int n; (n = relay.TakeEndedPairs(batch, 64)) > 0;) {
    for (int i = 0; i < n; ++i) endedIds.insert(batch[i].id);
    records += static_cast<size_t>(n);
  }
  EXPECT_TRUE(viewsDistinct);
  EXPECT_EQ(endedIds.size(), records) << "one record per pair";
  EXPECT_GE(records + relay.Counters().endedDropped, static_cast<size_t>(exchanges.load()));
}
