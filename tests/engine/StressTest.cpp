// Fifty clients at once through the relay, with bodies of random sizes,
// aborts on both sides and a slow reader: every exchange that survives is
// byte-identical, every aborted one is closed, and the run ends clean.
#include <sys/socket.h>

#include <atomic>
#include <mutex>
#include <chrono>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "RelayFixture.h"
#include "ScriptedServer.h"

using test::RelayFixture;
using test::WaitUntil;

namespace {

using Clock = std::chrono::steady_clock;

uint32_t Checksum(const std::string& data) {
  uint32_t sum = 2166136261u;
  for (unsigned char c : data) sum = (sum ^ c) * 16777619u;
  return sum;
}

std::string Pattern(uint32_t seed, size_t size) {
  std::string out(size, '\0');
  uint32_t x = seed * 2654435761u + 1;
  for (size_t i = 0; i < size; ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    out[i] = static_cast<char>(x);
  }
  return out;
}

std::string HeaderValue(const std::string& message, const std::string& name) {
  size_t at = message.find("\r\n" + name + ": ");
  if (at == std::string::npos) return "";
  at += name.size() + 4;
  return message.substr(at, message.find("\r\n", at) - at);
}

// Answers each request with a body of X-Reply bytes from seed X-Seed and
// the request body's checksum; X-Fault: reset breaks the reply in half.
void ServeStress(int fd) {
  for (;;) {
    std::string request = test::ReadHttpMessage(fd, 60000);
    if (request.empty()) return;
    std::string body = request.substr(request.find("\r\n\r\n") + 4);
    size_t replySize = std::strtoul(HeaderValue(request, "X-Reply").c_str(), nullptr, 10);
    auto seed = static_cast<uint32_t>(std::strtoul(HeaderValue(request, "X-Seed").c_str(), nullptr, 10));
    std::string reply = "HTTP/1.1 200 OK\r\nX-Sum: " + std::to_string(Checksum(body)) +
                        "\r\nContent-Length: " + std::to_string(replySize) + "\r\n\r\n" +
                        Pattern(seed, replySize);
    if (HeaderValue(request, "X-Fault") == "reset") {
      test::SendAll(fd, reply.substr(0, reply.size() / 2));
      linger hard{1, 0};
      setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
      return;
    }
    if (!test::SendAll(fd, reply)) return;
  }
}

size_t RandomSize(std::mt19937& rng) {
  uint32_t pick = rng() % 100;
  if (pick < 70) return rng() % 4096;
  if (pick < 98) return rng() % (256 * 1024);
  return rng() % (3 * 1024 * 1024);
}

enum Kind { NORMAL, ABORT_REQUEST, ABORT_REPLY, SERVER_RESET };

struct Tally {
  std::mutex lock;
  std::vector<std::string> failures;  // the first few, to say what broke
  void Fail(std::atomic<int>& counter, const std::string& what) {
    counter.fetch_add(1);
    std::lock_guard guard(lock);
    if (failures.size() < 5) failures.push_back(what);
  }
  std::atomic<int> exchanges{0};
  std::atomic<int> aborted{0};
  std::atomic<int> corrupt{0};
  std::atomic<int> notClosed{0};
  std::atomic<int> refused{0};
  std::atomic<uint64_t> replyBytes{0};
};

std::string Request(uint32_t seed, const std::string& body, size_t replySize, Kind kind) {
  return "POST /stress HTTP/1.1\r\nX-Seed: " + std::to_string(seed) +
         "\r\nX-Reply: " + std::to_string(replySize) +
         (kind == SERVER_RESET ? "\r\nX-Fault: reset" : "") +
         "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// One client: exchanges until `deadline`, now and then one that breaks.
// A new connection made while the old one's pair is still closing can be
// the 51st and be refused; that is the limit at work, not a fault.
void RunClient(const CRelayServer& relay, uint16_t port, int id, Clock::time_point deadline,
               Tally& tally) {
  std::mt19937 rng(static_cast<uint32_t>(id) * 7919u);
  auto connect = [&] {
    WaitUntil([&] { return relay.Counters().activeConnections < MAX_CONNECTIONS; }, 5000);
    return test::ConnectLoopback(port);
  };
  int fd = connect();
  bool fresh = true;
  for (int i = 0; fd >= 0 && Clock::now() < deadline; ++i) {
    Kind kind = NORMAL;
    uint32_t roll = rng() % 100;
    if (roll < 3) kind = ABORT_REQUEST;
    else if (roll < 6) kind = ABORT_REPLY;
    else if (roll < 9) kind = SERVER_RESET;
    auto seed = static_cast<uint32_t>(id * 100000 + i);
    std::string body = Pattern(seed ^ 0x5555u, RandomSize(rng));
    size_t replySize = RandomSize(rng);
    if (kind != NORMAL) replySize += 100000;
    std::string request = Request(seed, body, replySize, kind);
    bool reconnect = kind != NORMAL;
    if (kind == ABORT_REQUEST) {
      test::SendAll(fd, request.substr(0, request.size() - body.size() / 2 - 1));
    } else if (!test::SendAll(fd, request) && !fresh) {
      tally.Fail(tally.corrupt, "send failed on exchange " + std::to_string(i));
      break;
    }
    if (kind == ABORT_REPLY) {
      test::ReceiveUpTo(fd, replySize / 2, 60000);
    } else if (kind == SERVER_RESET) {
      std::string got;
      if (!test::WaitForClose(fd, 60000, &got)) tally.Fail(tally.notClosed, "reset not seen");
      if (got.size() >= replySize) tally.Fail(tally.corrupt, "whole reply despite a reset");
    } else if (kind == NORMAL) {
      // Generous: under a sanitizer on two cores a large body takes seconds.
      std::string reply = test::ReadHttpMessage(fd, 60000);
      if (reply.empty() && fresh) {
        tally.refused.fetch_add(1);
        test::CloseFd(fd);
        fd = connect();
        continue;
      }
      std::string expected = Pattern(seed, replySize);
      if (reply.size() < expected.size() ||
          reply.compare(reply.size() - expected.size(), expected.size(), expected) != 0 ||
          HeaderValue(reply, "X-Sum") != std::to_string(Checksum(body))) {
        tally.Fail(tally.corrupt, "exchange " + std::to_string(i) + " of client " +
                                      std::to_string(id) + ": request " +
                                      std::to_string(body.size()) + " B, reply " +
                                      std::to_string(reply.size()) + " of " +
                                      std::to_string(replySize) + " B");
        break;
      }
      tally.exchanges.fetch_add(1);
      tally.replyBytes.fetch_add(reply.size());
    }
    fresh = reconnect;
    if (reconnect) {
      tally.aborted.fetch_add(1);
      test::CloseFd(fd);
      fd = connect();
    }
  }
  test::CloseFd(fd);
}

// Reads each reply one byte at a time.
void RunSlowReader(uint16_t port, Clock::time_point deadline, Tally& tally) {
  int fd = test::ConnectLoopback(port);
  for (uint32_t seed = 1; Clock::now() < deadline; ++seed) {
    const size_t size = 3000;
    test::SendAll(fd, Request(seed, "", size, NORMAL));
    std::string reply;
    while (reply.find("\r\n\r\n") == std::string::npos || reply.size() < reply.find("\r\n\r\n") + 4 + size) {
      std::string one = test::ReceiveUpTo(fd, 1, 10000);
      if (one.empty()) break;
      reply += one;
    }
    if (reply.size() < size || reply.compare(reply.size() - size, size, Pattern(seed, size)) != 0) {
      tally.Fail(tally.corrupt, "slow reader got " + std::to_string(reply.size()) + " B");
      break;
    }
    tally.exchanges.fetch_add(1);
    tally.replyBytes.fetch_add(reply.size());
  }
  test::CloseFd(fd);
}

}  // namespace

class StressTest : public RelayFixture {
 protected:
  void TearDown() override {
    if (relay.Counters().running != 0) StopRelay();
    server.reset();
    RelayFixture::TearDown();
  }
  std::unique_ptr<test::ScriptedServer> server;
};

TEST_F(StressTest, FiftyClientsWithAbortsResetsAndASlowReader) {
  server = std::make_unique<test::ScriptedServer>(ServeStress, 128);
  settings.portOut = server->port();
  settings.timeoutMs = 30000;
  StartRelay();
  Tally tally;
  auto deadline = Clock::now() + std::chrono::seconds(20);
  std::vector<std::thread> clients;
  // The slow reader's connection is made first, so that no reconnecting
  // client can take its place at the limit.
  clients.emplace_back([&] { RunSlowReader(portIn, deadline, tally); });
  EXPECT_TRUE(WaitUntil([&] { return relay.Counters().activeConnections == 1; }));
  for (int id = 0; id < MAX_CONNECTIONS - 1; ++id) {
    clients.emplace_back([&, id] { RunClient(relay, portIn, id, deadline, tally); });
  }
  for (auto& t : clients) t.join();

  for (const std::string& failure : tally.failures) ADD_FAILURE() << failure;
  EXPECT_EQ(tally.corrupt.load(), 0);
  EXPECT_EQ(tally.notClosed.load(), 0);
  EXPECT_GT(tally.exchanges.load(), 500);
  EXPECT_GT(tally.aborted.load(), 10);
  ASSERT_TRUE(WaitUntil([&] { return relay.Counters().activeConnections == 0; }, 20000));
  // What the relay passed on never exceeds what it took in; the totals are
  // 32 bits wide and wrap, so this holds only for a run below 2 GiB.
  if (tally.replyBytes.load() < (1ull << 31)) {
    EXPECT_LE(relay.Counters().outboundBytesSent, relay.Counters().inboundBytesRead);
    EXPECT_LE(relay.Counters().inboundBytesSent, relay.Counters().outboundBytesRead);
    EXPECT_GE(relay.Counters().inboundBytesSent, static_cast<uint32_t>(tally.replyBytes.load()));
  }
  StopRelay();
  EXPECT_LT(tally.refused.load(), tally.aborted.load());
  std::printf("stress: %d exchanges, %d aborted, %d refused at the limit, %llu reply bytes\n",
              tally.exchanges.load(), tally.aborted.load(), tally.refused.load(),
              static_cast<unsigned long long>(tally.replyBytes.load()));
}
