// Full-duplex pairs end to end on loopback: protocol TCP, and the tunnels
// that open inside HTTP and mail.
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "RelayFixture.h"
#include "ScriptedServer.h"

using test::RelayFixture;
using test::WaitUntil;

namespace {

using Clock = std::chrono::steady_clock;

// Fills a buffer so that lost, repeated or swapped bytes show in a comparison. The i / 251 term
// shifts the run by one every 251 bytes; with i * 7 % 61 alone the text would repeat every 61
// bytes and a gap of that length could pass unnoticed. Together they repeat only after 61 * 251 =
// 15311 bytes. With seed 'a', index 0 gives 'a', index 1 gives 'h' (+7) and index 9 gives 'c' (63
// % 61 = 2).
std::string Pattern(size_t size, char seed) {
  std::string s(size, '\0');
  for (size_t i = 0; i < size; ++i) s[i] = static_cast<char>(seed + (i * 7 + i / 251) % 61);
  return s;
}

// Closes with a reset instead of a FIN.
void Reset(int& fd) {
  // Linger switched on with a time of zero makes the close drop unsent data and send RST, so the
  // option has to be set before the descriptor is closed.
  linger hard{1, 0};
  setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
  test::CloseFd(fd);
}

// Measured on the steady clock, so a change of the system time cannot upset the time-out checks.
// Fractions are cut off, not rounded.
int64_t MillisecondsSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

}  // namespace

// Each test sets its settings, calls Serve to put a scripted destination behind the relay, and
// only then calls StartRelay. Scripts run on the server's threads and often capture the test's
// locals by reference, so such tests destroy the server themselves before those locals go;
// TearDown would come too late for that.
class DuplexTest : public RelayFixture {
 protected:
  void SetUp() override {
    RelayFixture::SetUp();
    settings.protocol = PROTOCOL_TCP;
  }

  void TearDown() override {
    // Some tests stop the relay themselves, and one that leaves early at a failed assertion does
    // not; the running counter tells the two apart.
    if (relay.Counters().running != 0) StopRelay();
    server.reset();
    RelayFixture::TearDown();
  }

  // Replaces the destination and points the relay's outgoing port at it. It overwrites portOut, so
  // a test that wants another value there sets it afterwards.
  void Serve(test::ScriptedServer::Serve serve) {
    server = std::make_unique<test::ScriptedServer>(std::move(serve));
    settings.portOut = server->port();
  }

  // The relay has closed every pair it opened.
  bool AllPairsClosed() { return relay.Counters().activeConnections == 0; }

  std::unique_ptr<test::ScriptedServer> server;
};

TEST_F(DuplexTest, BothDirectionsAtOnceArriveWholeAndAreCounted) {
  // 3 MiB each way, and a different seed for each direction, so bytes delivered to the wrong side
  // would not match.
  const size_t size = 3 << 20;
  const std::string up = Pattern(size, 'a');
  const std::string down = Pattern(size, 'A');
  std::string serverGot;
  std::atomic<bool> serverReceived{false};
  Serve([&](int fd) {
    // Each end sends on a thread of its own while it reads. If both sent everything first, full
    // socket buffers could leave the two of them blocked with nobody reading.
    std::thread sender([&] { test::SendAll(fd, down); });
    serverGot = test::ReceiveUpTo(fd, size, 10000);
    // Set only after serverGot is complete. The test waits for this flag before it reads the
    // string, which is what keeps the two threads from touching it at once.
    serverReceived = true;
    sender.join();
    // Holds the server's end open, so that the counters are checked on a live pair and the client
    // is the one that ends it.
    test::WaitForClose(fd, 10000);
  });
  StartRelay();
  int client = test::ConnectLoopback(portIn);
  std::thread sender([&] { test::SendAll(client, up); });
  std::string clientGot = test::ReceiveUpTo(client, size, 10000);
  sender.join();
  // Compared inside EXPECT_TRUE so that a mismatch does not print megabytes of pattern.
  EXPECT_TRUE(clientGot == down);
  ASSERT_TRUE(WaitUntil([&] { return serverReceived.load(); }));
  EXPECT_EQ(server->connections(), 1);
  EXPECT_TRUE(serverGot == up);
  // Bytes that have arrived do not prove that the counter has caught up, so it is polled before
  // the remaining totals are compared.
  ASSERT_TRUE(WaitUntil([&] { return relay.Counters().inboundBytesSent == size; }));
  EXPECT_EQ(relay.Counters().inboundBytesRead, size);
  EXPECT_EQ(relay.Counters().outboundBytesSent, size);
  EXPECT_EQ(relay.Counters().outboundBytesRead, size);
  test::CloseFd(client);
  EXPECT_TRUE(WaitUntil([&] { return AllPairsClosed(); }));
  server.reset();  // its threads use this test's locals
}

TEST_F(DuplexTest, ServerSpeaksFirstAndEachSideSendsTwiceInARow) {
  Serve([](int fd) {
    test::SendAll(fd, "banner\n");
    // Eight bytes are both client lines together. TCP keeps no boundary between sends, so the
    // lines are counted as one run of bytes, and the server answers only once the second has come
    // through without a reply in between.
    if (test::ReceiveUpTo(fd, 8, 10000) != "one\ntwo\n") return;
    test::SendAll(fd, "three\n");
    test::SendAll(fd, "four\n");
    test::WaitForClose(fd, 10000);
  });
  StartRelay();
  int client = test::ConnectLoopback(portIn);
  EXPECT_EQ(test::ReceiveUpTo(client, 7), "banner\n");
  test::SendAll(client, "one\n");
  test::SendAll(client, "two\n");
  // "three\n" and "four\n" make 6 + 5 = 11 bytes. A relay that waited for the client after the
  // first of them would leave this read short.
  EXPECT_EQ(test::ReceiveUpTo(client, 11), "three\nfour\n");
  test::CloseFd(client);
}

TEST_F(DuplexTest, HalfCloseIsPassedOnAndTheWholeReplyStillArrives) {
  const std::string reply = Pattern(1 << 20, 'r');
  Serve([&](int fd) {
    std::string question;
    // The end of the question is the client's FIN, passed on by the relay.
    if (!test::WaitForClose(fd, 10000, &question) || question != "question") return;
    // The reply carries no length, so the client can tell its end only by the close that follows
    // it.
    test::SendAll(fd, reply);
  });
  StartRelay();
  int client = test::ConnectLoopback(portIn);
  test::SendAll(client, "question");
  // Only the sending half is closed; the client goes on reading. A relay that took this FIN for
  // the end of the pair would cut off the 1 MiB reply.
  shutdown(client, SHUT_WR);
  std::string got;
  EXPECT_TRUE(test::WaitForClose(client, 10000, &got));
  EXPECT_TRUE(got == reply) << got.size();
  test::CloseFd(client);
  EXPECT_TRUE(WaitUntil([&] { return AllPairsClosed(); }));
  server.reset();  // its threads use this test's locals
}

TEST_F(DuplexTest, OneLegStreamingKeepsThePairOpenPastTheTimeOut) {
  // Thirty gaps of 100 ms make about 3000 ms against a time-out of 1000 ms. The client-to-server
  // leg is silent all that time, so a time-out kept for each leg alone would end the pair after
  // roughly ten bytes.
  settings.timeoutMs = 1000;
  Serve([](int fd) {
    // A byte every 100 ms for three time-outs; the client stays silent.
    for (int i = 0; i < 30; ++i) {
      if (!test::SendAll(fd, "x")) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    test::SendAll(fd, "end");
    test::WaitForClose(fd, 10000);
  });
  StartRelay();
  int client = test::ConnectLoopback(portIn);
  // 33 bytes are the thirty x's and "end", which was sent well after the first time-out had
  // passed.
  EXPECT_EQ(test::ReceiveUpTo(client, 33, 10000), std::string(30, 'x') + "end");
  test::CloseFd(client);
}

TEST_F(DuplexTest, IdlePairsCloseAtTheTimeOut) {
  settings.timeoutMs = 1000;
  const struct {
    const char* name;
    bool clientHalfCloses;
  } cases[] = {{"both sides silent", false}, {"the client's half closed, the server's never", true}};
  std::atomic<int> served{0};
  std::atomic<int> clientsClosed{0};
  // The server never closes its half: it holds the connection until the
  // client has seen the relay close it.
  Serve([&](int) {
    // Connections are numbered as they arrive: the first script waits for one closed client, the
    // second for two. Neither ends before its own client has seen the close, so that close can
    // only have come from the relay. The 20 s limit keeps a failing run from hanging.
    int mine = ++served;
    WaitUntil([&] { return clientsClosed.load() >= mine; }, 20000);
  });
  StartRelay();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int client = test::ConnectLoopback(portIn);
    Clock::time_point start = Clock::now();
    // The relay now has the end of one direction but never gets the other, so it is still the
    // time-out that has to end the pair.
    if (c.clientHalfCloses) shutdown(client, SHUT_WR);
    EXPECT_TRUE(test::WaitForClose(client, 20000));
    int64_t elapsed = MillisecondsSince(start);
    // Counted after the elapsed time is taken, since this is what lets the server's script return.
    ++clientsClosed;
    // 100 ms under the time-out, because the relay may have begun its wait before the client took
    // its start time. The upper bound is wide to allow for a busy machine.
    EXPECT_GE(elapsed, 900);
    EXPECT_LT(elapsed, 15000);
    test::CloseFd(client);
    EXPECT_TRUE(WaitUntil([&] { return AllPairsClosed(); }));
  }
  server.reset();  // its threads use this test's locals
}

TEST_F(DuplexTest, AResetOnEitherSideClosesThePair) {
  // Each round has its own server and relay run. The script captures the round's flag and loop
  // variable by reference, so the server is destroyed before the round ends.
  for (bool clientResets : {true, false}) {
    SCOPED_TRACE(clientResets ? "the client resets" : "the server resets");
    std::atomic<bool> serverSawClose{false};
    Serve([&](int fd) {
      test::SendAll(fd, "s");
      // One byte each way shows that both legs are joined before either is reset; otherwise the
      // reset might hit a pair still being opened.
      if (test::ReceiveUpTo(fd, 1, 10000) != "c") return;
      if (clientResets) {
        serverSawClose = test::WaitForClose(fd, 10000);
      } else {
        Reset(fd);
      }
    });
    StartRelay();
    int client = test::ConnectLoopback(portIn);
    ASSERT_EQ(test::ReceiveUpTo(client, 1), "s");
    test::SendAll(client, "c");
    if (clientResets) {
      Reset(client);
      // The server's script sits in WaitForClose, so the flag shows that the client's reset
      // reached the other leg as a close.
      EXPECT_TRUE(WaitUntil([&] { return serverSawClose.load(); }));
    } else {
      EXPECT_TRUE(test::WaitForClose(client, 10000));
      test::CloseFd(client);
    }
    EXPECT_TRUE(WaitUntil([&] { return AllPairsClosed(); }));
    StopRelay();
    server.reset();
  }
}

TEST_F(DuplexTest, PeerThatNeverReadsHoldsOnlyItsOwnPair) {
  std::atomic<bool> stop{false};
  std::atomic<uint64_t> flooded{0};
  Serve([&](int fd) {
    std::string first = test::ReceiveUpTo(fd, 5, 10000);
    if (first == "flood") {
      // Sends until the relay stops taking more: its client never reads.
      const std::string block(64 << 10, 'f');
      while (!stop.load()) {
        // MSG_DONTWAIT returns EAGAIN when the buffers are full, so the loop can still notice
        // stop. MSG_NOSIGNAL turns a send on a closed connection into an error; the default
        // SIGPIPE would end the test process.
        ssize_t n = send(fd, block.data(), block.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n > 0) flooded += static_cast<uint64_t>(n);
        if (n < 0 && errno != EAGAIN) return;
        if (n < 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      return;
    }
    // Every other client is echoed.
    std::string echo = first;
    while (!echo.empty() && test::SendAll(fd, echo)) echo = test::ReceiveSome(fd, 10000);
  });
  StartRelay();
  int flooder = test::ConnectLoopback(portIn);
  test::SendAll(flooder, "flood");
  // The flood stalls once the kernel's buffers on its way are full.
  uint64_t settled = 0;
  // True once two polls in a row see the same count above zero. Counts of 0, 5 MB, 9 MB, 9 MB are
  // settled at the fourth poll; the zero is excluded so that a flood not yet begun does not pass
  // for a stalled one.
  ASSERT_TRUE(WaitUntil([&] {
    uint64_t now = flooded.load();
    bool still = now != 0 && now == settled;
    settled = now;
    return still;
  }, 20000));
  // These pairs open while the flood is stalled, and each needs two round trips, so a relay
  // blocked on the flooder would fail here.
  for (int i = 0; i < 3; ++i) {
    int other = test::ConnectLoopback(portIn);
    test::SendAll(other, "hello");
    EXPECT_EQ(test::ReceiveUpTo(other, 5), "hello");
    test::SendAll(other, "again");
    EXPECT_EQ(test::ReceiveUpTo(other, 5), "again");
    test::CloseFd(other);
  }
  // Nothing beyond the kernel's socket buffers and one pipe is held.
  EXPECT_LT(flooded.load(), uint64_t{64} << 20);
  // Set before the flooder closes, so the sending loop can end by itself. Both ends then let go of
  // the pair.
  stop = true;
  test::CloseFd(flooder);
  EXPECT_TRUE(WaitUntil([&] { return AllPairsClosed(); }));
  server.reset();  // its threads use this test's locals
}

TEST_F(DuplexTest, FiftyStreamingPairsRefuseTheFiftyFirstAndStopClosesThemAll) {
  Serve([](int fd) {
    for (std::string more = test::ReceiveSome(fd, 20000); !more.empty();
         more = test::ReceiveSome(fd, 20000)) {
      if (!test::SendAll(fd, more)) return;
    }
  });
  StartRelay();
  std::atomic<bool> stop{false};
  std::atomic<int> streaming{0};
  std::vector<std::thread> clients;
  // Fills every place of the relay. Each client sends on its own thread and reads the echo on a
  // second one, because an unread echo would fill the buffers and stop the stream.
  for (int i = 0; i < MAX_CONNECTIONS; ++i) {
    clients.emplace_back([&] {
      int fd = test::ConnectLoopback(portIn);
      const std::string block(4 << 10, 'b');
      size_t echoed = 0;
      bool counted = false;
      std::thread reader([&] {
        for (std::string more = test::ReceiveSome(fd, 20000); !more.empty();
             more = test::ReceiveSome(fd, 20000)) {
          echoed += more.size();
          // 16384 bytes are four blocks echoed back, proof that the pair carries data both ways.
          // The counted flag makes each client add one to the total only once, and it and echoed
          // are used by the reader thread alone.
          if (!counted && echoed >= (16u << 10)) {
            counted = true;
            ++streaming;
          }
        }
      });
      // A steady stream, paced so that fifty of them leave the machine
      // time for the rest of the test.
      while (!stop.load() && test::SendAll(fd, block)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
      // Ends the sending half so that the reader gets its end of stream. The reader is joined
      // before the descriptor is closed, or it could read from a number already given to another
      // socket.
      shutdown(fd, SHUT_WR);
      reader.join();
      test::CloseFd(fd);
    });
  }
  ASSERT_TRUE(WaitUntil([&] { return streaming.load() == MAX_CONNECTIONS; }, 60000));
  int refused = test::ConnectLoopback(portIn);
  std::string got;
  // One client too many is closed without a byte, while the streams holding the places keep
  // running.
  EXPECT_TRUE(test::WaitForClose(refused, 10000, &got));
  EXPECT_EQ(got, "");
  test::CloseFd(refused);
  // Called while the clients still stream. With stop set first they would finish by themselves,
  // and nothing would show that stopping the relay closes live pairs.
  StopRelay();
  stop = true;
  for (std::thread& t : clients) t.join();
  EXPECT_EQ(relay.Counters().activeConnections, 0);
}

TEST_F(DuplexTest, PairThatIsNeverStartedEndsAtItsClientsCloseOrTheTimeOut) {
  // With this protocol value the pair takes a place in activeConnections but opens no connection
  // to the destination, as the zero count at the end confirms.
  settings.protocol = -1;
  settings.timeoutMs = 1000;
  Serve([](int fd) { test::WaitForClose(fd, 20000); });
  StartRelay();
  int closing = test::ConnectLoopback(portIn);
  ASSERT_TRUE(WaitUntil([&] { return relay.Counters().activeConnections == 1; }));
  // Data does not start the pair either; it has to end at the client's close.
  test::SendAll(closing, "ignored");
  test::CloseFd(closing);
  EXPECT_TRUE(WaitUntil([&] { return AllPairsClosed(); }));

  int silent = test::ConnectLoopback(portIn);
  Clock::time_point start = Clock::now();
  EXPECT_TRUE(test::WaitForClose(silent, 20000));
  // This client neither sends nor closes, so only the time-out can end it. The bound is again 100
  // ms short of the setting.
  EXPECT_GE(MillisecondsSince(start), 900);
  test::CloseFd(silent);
  EXPECT_TRUE(WaitUntil([&] { return AllPairsClosed(); }));
  EXPECT_EQ(server->connections(), 0);
}

namespace {

// One exchange of a protocol in turns, then what a tunnel carries: each
// side sends twice in a row. Behind a mail reply the client speaks first,
// as TLS has it; behind an HTTP reply the server may.
struct TunnelCase {
  const char* name;
  int32_t protocol;
  int32_t proxyType;
  std::vector<std::pair<char, std::string>> turns;  // 'C' client sends, 'S' server sends
};

bool ServerSpeaksFirst(const TunnelCase& c) { return c.protocol == PROTOCOL_HTTP; }

// The length is given because the text begins with a NUL; built from the literal alone, the string
// would be empty.
const std::string SOCKS4_GRANT(std::string("\0\x5a\0\0\0\0\0\0", 8));

}  // namespace

TEST_F(DuplexTest, TunnelsOpenAfterTheReplyThatOpensThem) {
  const std::string connect = "CONNECT 127.0.0.1:443 HTTP/1.1\r\nHost: 127.0.0.1:443\r\n\r\n";
  const std::string upgrade =
      "GET /chat HTTP/1.1\r\nHost: x\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n\r\n";
  const TunnelCase cases[] = {
      {"HTTP: 200 to the client's CONNECT", PROTOCOL_HTTP, PROXY_NONE,
       {{'C', connect}, {'S', "HTTP/1.1 200 Connection established\r\n\r\n"}}},
      {"HTTP: 200 to the client's CONNECT through the relay's own proxy", PROTOCOL_HTTP,
       PROXY_HTTPS, {{'C', connect}, {'S', "HTTP/1.0 200 OK\r\nProxy-agent: p\r\n\r\n"}}},
      {"HTTP: 101 after a plain request", PROTOCOL_HTTP, PROXY_NONE,
       {{'C', "GET /a HTTP/1.1\r\nHost: x\r\n\r\n"},
        {'S', "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"},
        {'C', upgrade},
        {'S', "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n"
              "Connection: Upgrade\r\n\r\n"}}},
      {"SMTP: 220 to STARTTLS", PROTOCOL_SMTP, PROXY_NONE,
       {{'S', "220 mail ready\r\n"},
        {'C', "EHLO me\r\n"},
        {'S', "250-hello\r\n250 STARTTLS\r\n"},
        {'C', "STARTTLS\r\n"},
        {'S', "220 2.0.0 go ahead\r\n"}}},
      {"SMTP through SOCKS4: 220 to STARTTLS", PROTOCOL_SMTP, PROXY_SOCKS4,
       {{'S', "220 mail ready\r\n"}, {'C', "STARTTLS\r\n"}, {'S', "220 go ahead\r\n"}}},
      {"POP3: +OK to STLS", PROTOCOL_POP3, PROXY_NONE,
       {{'S', "+OK ready\r\n"}, {'C', "STLS\r\n"}, {'S', "+OK begin TLS\r\n"}}},
  };
  // After the turns the order is c0 (mail only), s1, c1 c2, s2 s3. The pairs of sends in one
  // direction would stall in a relay still taking turns, so they pass only when the tunnel is
  // open.
  for (const TunnelCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::atomic<bool> serverDone{false};
    Serve([&](int fd) {
      if (c.proxyType == PROXY_SOCKS4) {
        // A SOCKS4 request with an empty user name is 9 bytes: version, command, two of port, four
        // of address and the closing NUL. The grant must go out before the mail greeting.
        if (test::ReceiveUpTo(fd, 9, 10000).size() != 9 || !test::SendAll(fd, SOCKS4_GRANT)) return;
      }
      for (const auto& [who, text] : c.turns) {
        // A request may reach the server with its target made absolute.
        auto received = [&] {
          return c.protocol == PROTOCOL_HTTP ? !test::ReadHttpMessage(fd, 10000).empty()
                                             : test::ReceiveUpTo(fd, text.size(), 10000) == text;
        };
        // A failed send or a wrong request ends the script early, which leaves serverDone false
        // and fails the wait at the end of the case.
        if (who == 'S' ? !test::SendAll(fd, text) : !received()) return;
      }
      if (!ServerSpeaksFirst(c) && test::ReceiveUpTo(fd, 2, 10000) != "c0") return;
      if (!test::SendAll(fd, "s1") || test::ReceiveUpTo(fd, 4, 10000) != "c1c2") return;
      test::SendAll(fd, "s2");
      test::SendAll(fd, "s3");
      serverDone = test::WaitForClose(fd, 10000);
    });
    settings.protocol = c.protocol;
    // The scripted server plays both the proxy and the destination behind it. Its port therefore
    // moves to proxyPort, and portOut becomes a port the relay names to the proxy but never
    // connects to. This follows Serve, which creates the server and sets portOut.
    if (c.proxyType != PROXY_NONE) {
      settings.proxyType = c.proxyType;
      settings.proxyHost = "127.0.0.1";
      settings.proxyPort = server->port();
      settings.portOut = 443;
    }
    StartRelay();
    int client = test::ConnectLoopback(portIn);
    for (const auto& [who, text] : c.turns) {
      if (who == 'C') {
        test::SendAll(client, text);
      } else {
        // Reads exactly the length of the reply. Behind an HTTP reply the server may already have
        // sent "s1", and that has to stay unread for the check after the loop.
        EXPECT_EQ(test::ReceiveUpTo(client, text.size()), text);
      }
    }
    if (!ServerSpeaksFirst(c)) test::SendAll(client, "c0");
    EXPECT_EQ(test::ReceiveUpTo(client, 2), "s1");
    test::SendAll(client, "c1");
    test::SendAll(client, "c2");
    EXPECT_EQ(test::ReceiveUpTo(client, 4), "s2s3");
    test::CloseFd(client);
    EXPECT_TRUE(WaitUntil([&] { return serverDone.load(); }));
    EXPECT_TRUE(WaitUntil([&] { return AllPairsClosed(); }));
    StopRelay();
    server.reset();
    // Drops the proxy settings of this case so that they do not carry over into the next. The
    // outgoing port of 0 is replaced when the next round calls Serve.
    settings = test::DefaultSettings(portIn, 0);
  }
}

TEST_F(DuplexTest, ConnectAnswerInPiecesThenTheServersBytesFirst) {
  Serve([](int fd) {
    // The protocol is TCP here, so this request is the relay's own CONNECT; the client has sent
    // nothing.
    if (test::ReadHttpMessage(fd, 10000).empty()) return;
    // The answer's header block cut across writes, the banner in the last.
    for (const char* piece : {"HTTP/1.1 2", "00 Connection established\r\nProxy-agent:",
                              " p\r\n\r", "\nbanner"}) {
      if (!test::SendAll(fd, piece)) return;
      // The pauses make it likely that the relay reads each piece by itself. The cuts fall inside
      // the status code, between a header's name and its value, and within the blank line that
      // ends the block.
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (test::ReceiveUpTo(fd, 2, 10000) == "hi") test::SendAll(fd, "ok");
    test::WaitForClose(fd, 10000);
  });
  settings.proxyType = PROXY_HTTPS;
  settings.proxyHost = "127.0.0.1";
  settings.proxyPort = server->port();
  StartRelay();
  int client = test::ConnectLoopback(portIn);
  // Exactly "banner" must come out: no byte of the proxy's answer may reach the client, and none
  // of those sharing a write with its last newline may be lost.
  EXPECT_EQ(test::ReceiveUpTo(client, 6), "banner");
  test::SendAll(client, "hi");
  EXPECT_EQ(test::ReceiveUpTo(client, 2), "ok");
  test::CloseFd(client);
}
