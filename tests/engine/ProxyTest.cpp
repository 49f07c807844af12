// Proxies of our own script in front of the relay's outbound side: what
// the relay sends them, and how it treats each kind of reply.
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "NameResolve.h"
#include "RawBytes.h"
#include "RelayFixture.h"
#include "ScriptedServer.h"

using test::RelayFixture;
using test::WaitUntil;

namespace {

using test::Raw;

// A SOCKS4 reply is 8 bytes long: a zero version, the code (90 grants, 91 rejects), then port and
// address, left at zero here.
const std::string SOCKS4_GRANT = Raw({0, 90, 0, 0, 0, 0, 0, 0});
const std::string SOCKS5_METHOD_NONE = Raw({5, 0});
// Version 5, status 0, a reserved byte, address type 1, then four address bytes and two of port:
// 10 bytes. The length of a SOCKS5 reply depends on the type, which is why the cases below also
// send types 3 and 4.
const std::string SOCKS5_IPV4 = Raw({5, 0, 0, 1, 127, 0, 0, 1, 0, 80});
const std::string GREETING = "220 mail ready\r\n";
const std::string HTTP_OK = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";

// One scripted exchange: how the relay is set up, what the proxy answers and what the client must
// end up with. The cases fill it by position, so a new field belongs at the end, with a default.
struct ProxyCase {
  const char* name;
  int32_t protocol;
  int32_t proxyType;
  // One reply per message the proxy reads; then, if the handshake went
  // through, the proxy serves as the destination.
  std::vector<std::string> replies;
  // Used for mail and TCP, where the server speaks first. With PROTOCOL_HTTP the proxy ignores it
  // and answers a request with HTTP_OK instead.
  std::string afterHandshake;  // mail: sent after the replies, if any
  std::string clientGets;      // empty: the client's connection just closes
  // If empty, what the proxy read is not compared.
  std::string firstRequest;    // what the proxy must have read first (prefix)
  bool proxyCloses = false;    // after its replies, as a proxy that gives up
};

// Header lines of `size` bytes in all.
std::string HeaderLines(size_t size) {
  // Whole lines of 7 + 90 + 2 = 99 bytes are added until `size` is reached, so the result can run
  // over by up to 98 bytes: 1 << 20 gives 10592 lines, 1048608 bytes.
  std::string lines;
  while (lines.size() < size) lines += "X-Pad: " + std::string(90, 'p') + "\r\n";
  return lines;
}

}  // namespace

// Runs a relay between a client made by the test body and a scripted proxy. A round goes
// StartProxy, changes to the settings, StartRelay, client, StopRelay, proxy.reset(). The proxy's
// handler fills `seen` and reads `splitAt` while the body is at work, so the one is kept under
// `lock` and the other is atomic.
class ProxyTest : public RelayFixture {
 protected:
  // A failed ASSERT leaves a test body early, and some bodies end with the relay still up, so the
  // run is stopped here if need be. The relay goes before the proxy it talks to, and both before
  // the base class cleans up.
  void TearDown() override {
    if (relay.Counters().running != 0) StopRelay();
    proxy.reset();
    RelayFixture::TearDown();
  }

  // Starts the proxy and points the settings at it. The handler holds its own copy of the case, so
  // a temporary will do as argument. The destination is overwritten too: a test that wants another
  // one must set it after this call.
  void StartProxy(const ProxyCase& c) {
    proxy = std::make_unique<test::ScriptedServer>([this, c](int fd) {
      for (const std::string& reply : c.replies) {
        // One receive counts as one message and becomes one entry of `seen`. The entry is made
        // before the reply goes out, so whoever has seen the effect of a reply can rely on finding
        // the request that led to it.
        std::string got = test::ReceiveSome(fd, 10000);
        {
          std::lock_guard guard(lock);
          seen.push_back(got);
        }
        // An empty read means that no message came, so the script ends there. An empty reply sends
        // nothing and the script goes on, which is how a case plays a proxy that stays silent.
        if (got.empty() || !SendInPieces(fd, reply, splitAt.load())) return;
      }
      if (c.proxyCloses) return;
      if (c.protocol == PROTOCOL_HTTP) {
        // After a granted handshake this is the client's request, come through the tunnel. If the
        // relay gives up instead, the read comes back empty and is still recorded, so `seen` can
        // end with an empty entry.
        std::string request = test::ReadHttpMessage(fd, 10000);
        {
          std::lock_guard guard(lock);
          seen.push_back(request);
        }
        if (!request.empty()) test::SendAll(fd, HTTP_OK);
      } else if (!c.afterHandshake.empty()) {
        test::SendAll(fd, c.afterHandshake);
      }
      // The proxy holds its side open until the relay closes or 10 seconds pass. A close that the
      // client sees within its 5 seconds is therefore the relay's own decision and not an echo of
      // the proxy leaving.
      test::WaitForClose(fd, 10000);
    });
    settings.protocol = c.protocol;
    settings.proxyType = c.proxyType;
    settings.proxyHost = "127.0.0.1";
    // The port is known only once the server exists, so the settings are filled after it is made.
    settings.proxyPort = proxy->port();
    settings.addressOut = "dest.example";
    settings.portOut = 8080;
  }

  // Returns a copy, so that callers can index and compare without holding the lock while the
  // handler may still be adding entries.
  std::vector<std::string> Seen() {
    std::lock_guard guard(lock);
    return seen;
  }

  // A reply cut at `cut` (0: whole) goes out as two sends with a pause
  // between them, so that the relay mostly receives them apart.
  static bool SendInPieces(int fd, const std::string& reply, size_t cut) {
    // A cut at or past the end also sends the reply whole. With cut 5, a SOCKS5 handshake gets its
    // 2-byte method reply in one piece and its 10-byte connect reply as 5 + 5.
    if (cut == 0 || cut >= reply.size()) return test::SendAll(fd, reply);
    if (!test::SendAll(fd, reply.substr(0, cut))) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return test::SendAll(fd, reply.substr(cut));
  }

  // A client of the running relay gets what the case says: the server's
  // bytes, or a close with nothing.
  void ExpectClientOutcome(const ProxyCase& c) {
    int client = test::ConnectLoopback(portIn);
    // An HTTP client has to speak first. For mail and TCP the client sends nothing and waits for
    // the server's bytes.
    if (c.protocol == PROTOCOL_HTTP) {
      test::SendAll(client, "GET /x HTTP/1.1\r\nHost: h\r\n\r\n");
    }
    // Waiting for the close also collects whatever arrives before it, so a single stray byte of
    // the proxy's reply fails the case.
    if (c.clientGets.empty()) {
      std::string got;
      EXPECT_TRUE(test::WaitForClose(client, 5000, &got));
      EXPECT_EQ(got, "");
    } else {
      // The comparison starts at the first byte received, so leftovers of the proxy's answer in
      // front of the server's bytes, such as "junk" before HTTP_OK, are caught.
      EXPECT_EQ(test::ReceiveUpTo(client, c.clientGets.size(), 5000), c.clientGets);
    }
    test::CloseFd(client);
  }

  // The handler reads this at each reply, so a new value takes effect for the next client without
  // restarting proxy or relay.
  std::atomic<size_t> splitAt{0};

  std::mutex lock;
  std::vector<std::string> seen;
  // Declared after `lock` and `seen`, and so destroyed before them: the handler uses both.
  std::unique_ptr<test::ScriptedServer> proxy;
};

// Each case gets a fresh proxy and a fresh run of the relay, and checks what the client receives
// and, where given, how the first message to the proxy begins.
TEST_F(ProxyTest, HandshakesAndReplies) {
  const std::string connectRequest = "CONNECT dest.example:8080 HTTP/1.0\r\n\r\n";
  const std::string socks5Connect =
      Raw({5, 1, 0, 3, 12}) + "dest.example" + Raw({0x1F, 0x90});
  // What a refusal looks like depends on both protocols. A well-formed CONNECT refusal is passed
  // on to HTTP and mail clients, which can read it as text, while a TCP client just sees a close.
  // SOCKS refusals, garbage and oversized answers end in a bare close for every protocol. Bytes
  // behind a granted CONNECT are dropped for HTTP, where the server has not been asked anything
  // yet, but reach mail and TCP clients as the server's first bytes.
  const ProxyCase cases[] = {
      {"CONNECT granted", PROTOCOL_HTTP, PROXY_HTTPS,
       {"HTTP/1.0 200 Connection established\r\n\r\n"}, "", HTTP_OK, connectRequest},
      {"CONNECT granted, bytes behind the answer dropped", PROTOCOL_HTTP, PROXY_HTTPS,
       {"HTTP/1.0 200 OK\r\n\r\njunk"}, "", HTTP_OK, connectRequest},
      {"CONNECT refused: the client sees the answer", PROTOCOL_HTTP, PROXY_HTTPS,
       {"HTTP/1.0 403 Forbidden\r\nContent-Length: 0\r\n\r\n"}, "",
       "HTTP/1.0 403 Forbidden\r\nContent-Length: 0\r\n\r\n", connectRequest},
      {"SOCKS4 granted", PROTOCOL_HTTP, PROXY_SOCKS4, {SOCKS4_GRANT}, "", HTTP_OK, ""},
      {"SOCKS4 rejected", PROTOCOL_HTTP, PROXY_SOCKS4, {Raw({0, 91, 0, 0, 0, 0, 0, 0})}, "",
       "", ""},
      {"SOCKS4 reply cut short, then the proxy closes", PROTOCOL_HTTP, PROXY_SOCKS4,
       {Raw({0, 90, 0})}, "", "", "", true},
      {"SOCKS5 with an IPv4 reply", PROTOCOL_HTTP, PROXY_SOCKS5,
       {SOCKS5_METHOD_NONE, SOCKS5_IPV4}, "", HTTP_OK, Raw({5, 1, 0})},
      {"SOCKS5 with a name reply", PROTOCOL_HTTP, PROXY_SOCKS5,
       {SOCKS5_METHOD_NONE, Raw({5, 0, 0, 3, 9}) + "localhost" + Raw({0, 80})}, "", HTTP_OK,
       ""},
      {"SOCKS5 with an IPv6 reply", PROTOCOL_HTTP, PROXY_SOCKS5,
       {SOCKS5_METHOD_NONE, Raw({5, 0, 0, 4}) + std::string(16, '\0') + Raw({0, 80})}, "",
       HTTP_OK, ""},
      {"SOCKS5 demanding authentication", PROTOCOL_HTTP, PROXY_SOCKS5, {Raw({5, 2})}, "", "",
       ""},
      {"SOCKS5 accepting no method", PROTOCOL_HTTP, PROXY_SOCKS5, {Raw({5, 255})}, "", "", ""},
      {"SOCKS5 connect refused", PROTOCOL_HTTP, PROXY_SOCKS5,
       {SOCKS5_METHOD_NONE, Raw({5, 5, 0, 1, 0, 0, 0, 0, 0, 0})}, "", "", ""},
      {"SOCKS5 reply shorter than its address, then the proxy closes", PROTOCOL_HTTP,
       PROXY_SOCKS5, {SOCKS5_METHOD_NONE, Raw({5, 0, 0, 4, 1, 2, 3, 4})}, "", "", "", true},
      {"CONNECT answered with garbage: nothing reaches the client", PROTOCOL_HTTP, PROXY_HTTPS,
       {std::string(4096, 'x')}, "", "", ""},
      {"CONNECT answer longer than the buffer", PROTOCOL_HTTP, PROXY_HTTPS,
       {"HTTP/1.0 200 OK\r\nX: " + std::string(60000, 'a')}, "", "", ""},
      {"CONNECT answer with 1 MB of header lines", PROTOCOL_HTTP, PROXY_HTTPS,
       {"HTTP/1.0 200 OK\r\n" + HeaderLines(1 << 20) + "\r\n"}, "", "", ""},
      {"garbage from the proxy", PROTOCOL_HTTP, PROXY_SOCKS5,
       {std::string(3000, '\xff')}, "", "", ""},
      {"mail CONNECT, greeting later", PROTOCOL_SMTP, PROXY_HTTPS,
       {"HTTP/1.0 200 Connection established\r\n\r\n"}, GREETING, GREETING, connectRequest},
      {"mail CONNECT, greeting with the answer", PROTOCOL_SMTP, PROXY_HTTPS,
       {"HTTP/1.0 200 Connection established\r\n\r\n" + GREETING}, "", GREETING,
       connectRequest},
      {"mail CONNECT refused", PROTOCOL_SMTP, PROXY_HTTPS,
       {"HTTP/1.0 403 Forbidden\r\n\r\n"}, "", "HTTP/1.0 403 Forbidden\r\n\r\n", ""},
      {"mail SOCKS4, greeting later", PROTOCOL_SMTP, PROXY_SOCKS4, {SOCKS4_GRANT}, GREETING,
       GREETING, ""},
      {"mail SOCKS4, greeting with the reply", PROTOCOL_SMTP, PROXY_SOCKS4,
       {SOCKS4_GRANT + GREETING}, "", GREETING, ""},
      {"mail SOCKS5, greeting with the reply", PROTOCOL_POP3, PROXY_SOCKS5,
       {SOCKS5_METHOD_NONE, SOCKS5_IPV4 + "+OK ready\r\n"}, "", "+OK ready\r\n", ""},
      {"mail SOCKS5 connect request", PROTOCOL_SMTP, PROXY_SOCKS5,
       {SOCKS5_METHOD_NONE, SOCKS5_IPV4}, GREETING, GREETING, ""},
      {"TCP CONNECT, the bytes behind the answer first", PROTOCOL_TCP, PROXY_HTTPS,
       {"HTTP/1.0 200 OK\r\n\r\nbanner"}, "", "banner", connectRequest},
      {"TCP CONNECT, the server's bytes later", PROTOCOL_TCP, PROXY_HTTPS,
       {"HTTP/1.1 200 Connection established\r\nProxy-agent: p\r\n\r\n"}, "banner", "banner",
       connectRequest},
      {"TCP CONNECT refused: nothing reaches the client", PROTOCOL_TCP, PROXY_HTTPS,
       {"HTTP/1.0 403 Forbidden\r\n\r\nno"}, "", "", connectRequest},
      {"TCP CONNECT answered with garbage", PROTOCOL_TCP, PROXY_HTTPS,
       {std::string(3000, '\xff')}, "", "", connectRequest},
      {"TCP SOCKS4, the bytes with the grant first", PROTOCOL_TCP, PROXY_SOCKS4,
       {SOCKS4_GRANT + "banner"}, "", "banner", ""},
      {"TCP SOCKS5, the server's bytes later", PROTOCOL_TCP, PROXY_SOCKS5,
       {SOCKS5_METHOD_NONE, SOCKS5_IPV4}, "banner", "banner", ""},
      {"TCP SOCKS5 connect refused", PROTOCOL_TCP, PROXY_SOCKS5,
       {SOCKS5_METHOD_NONE, Raw({5, 5, 0, 1, 0, 0, 0, 0, 0, 0})}, "", "", ""},
  };
  for (const ProxyCase& c : cases) {
    SCOPED_TRACE(c.name);
    {
      // Without this, Seen()[0] would be the first message of an earlier case.
      std::lock_guard guard(lock);
      seen.clear();
    }
    if (c.proxyType == PROXY_SOCKS4) settings.addressOut = "127.0.0.1";
    StartProxy(c);
    // Must follow StartProxy, which sets a host name. SOCKS4 carries an IPv4 address, and a
    // literal one needs no lookup.
    if (c.proxyType == PROXY_SOCKS4) settings.addressOut = "127.0.0.1";
    StartRelay();
    ExpectClientOutcome(c);
    if (!c.firstRequest.empty()) {
      // The client may see its outcome before the handler has recorded anything, so the test
      // waits. The ASSERT also keeps the next line from indexing an empty vector.
      ASSERT_TRUE(WaitUntil([&] { return !Seen().empty(); }));
      EXPECT_EQ(Seen()[0].substr(0, c.firstRequest.size()), c.firstRequest);
    }
    StopRelay();
    proxy.reset();
    // Back to defaults on the same listening port, so that nothing a case has set, such as the
    // SOCKS4 destination, leaks into the next.
    settings = test::DefaultSettings(portIn, 1);
  }
}

// A proxy's reply cut anywhere is the same reply: every cut of every reply
// of a handshake gives the outcome of the whole, and nothing of a reply
// reaches the client as the server's bytes.
TEST_F(ProxyTest, RepliesInPiecesGiveTheOutcomeOfTheWhole) {
  // 37 bytes of status line, 16 of header and 2 of blank line make 55, so this answer is tried
  // with cuts 1 to 55.
  const std::string grant = "HTTP/1.0 200 Connection established\r\nProxy-agent: p\r\n\r\n";
  const std::string refusal = "HTTP/1.0 403 Forbidden\r\nContent-Length: 0\r\n\r\n";
  // The replies cover the three kinds of proxy, granted and refused, with and without server bytes
  // behind them. Those bytes must equal clientGets, since that is how the loop below tells them
  // from the proxy's own.
  const ProxyCase cases[] = {
      {"CONNECT granted", PROTOCOL_HTTP, PROXY_HTTPS, {grant}, "", HTTP_OK, ""},
      {"CONNECT refused", PROTOCOL_HTTP, PROXY_HTTPS, {refusal}, "", refusal, ""},
      {"SOCKS4 granted", PROTOCOL_HTTP, PROXY_SOCKS4, {SOCKS4_GRANT}, "", HTTP_OK, ""},
      {"SOCKS5 granted", PROTOCOL_HTTP, PROXY_SOCKS5, {SOCKS5_METHOD_NONE, SOCKS5_IPV4}, "",
       HTTP_OK, ""},
      {"mail CONNECT, greeting with the answer", PROTOCOL_SMTP, PROXY_HTTPS, {grant + GREETING},
       "", GREETING, ""},
      {"mail SOCKS4, greeting with the reply", PROTOCOL_SMTP, PROXY_SOCKS4,
       {SOCKS4_GRANT + GREETING}, "", GREETING, ""},
      {"mail SOCKS5, greeting later", PROTOCOL_POP3, PROXY_SOCKS5,
       {SOCKS5_METHOD_NONE, SOCKS5_IPV4}, "+OK ready\r\n", "+OK ready\r\n", ""},
      {"TCP CONNECT, bytes behind the answer", PROTOCOL_TCP, PROXY_HTTPS, {grant + "banner"}, "",
       "banner", ""},
      {"TCP SOCKS5, bytes behind the reply", PROTOCOL_TCP, PROXY_SOCKS5,
       {SOCKS5_METHOD_NONE, SOCKS5_IPV4 + "banner"}, "", "banner", ""},
      {"TCP SOCKS4 refused", PROTOCOL_TCP, PROXY_SOCKS4, {Raw({0, 91, 0, 0, 0, 0, 0, 0})}, "", "",
       ""},
  };
  for (const ProxyCase& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.proxyType == PROXY_SOCKS4) settings.addressOut = "127.0.0.1";
    StartProxy(c);
    if (c.proxyType == PROXY_SOCKS4) settings.addressOut = "127.0.0.1";
    StartRelay();
    // Cut only the proxy's own bytes, not the server's behind them.
    size_t longest = 0;
    for (const std::string& reply : c.replies) {
      // True if the reply ends in the server's bytes. A refusal passed on to the client equals
      // clientGets in full; the size test keeps it from counting as carried, so that all of it
      // gets cut. With an empty clientGets this is true as well, but then nothing is subtracted.
      bool carries = reply.size() > c.clientGets.size() && reply.ends_with(c.clientGets);
      // The longest reply sets the range. A grant of 55 bytes with the 16-byte greeting behind it
      // counts as 71 - 16 = 55, and the last cut then falls exactly between proxy and server
      // bytes. The SOCKS5 replies of 2 and 10 bytes give 10.
      longest = std::max(longest, reply.size() - (carries ? c.clientGets.size() : 0));
    }
    // All cuts share one run of the relay, with a new client for each. Where a handshake has
    // several replies, the same cut applies to each of them that is long enough.
    for (size_t cut = 1; cut <= longest; ++cut) {
      SCOPED_TRACE("cut at " + std::to_string(cut));
      // Set before the client connects, because its connection is what sets the proxy's script
      // going.
      splitAt = cut;
      ExpectClientOutcome(c);
    }
    splitAt = 0;
    StopRelay();
    proxy.reset();
    settings = test::DefaultSettings(portIn, 1);
  }
}

// Checks the SOCKS requests byte for byte, first SOCKS4 with an address, then SOCKS5 with a name.
TEST_F(ProxyTest, SocksRequestsCarryTheDestination) {
  ProxyCase socks4{"", PROTOCOL_HTTP, PROXY_SOCKS4, {SOCKS4_GRANT}, "", HTTP_OK, ""};
  StartProxy(socks4);
  settings.addressOut = "127.0.0.1";
  StartRelay();
  int client = test::ConnectLoopback(portIn);
  test::SendAll(client, "GET /x HTTP/1.1\r\nHost: h\r\n\r\n");
  EXPECT_EQ(test::ReceiveUpTo(client, HTTP_OK.size()), HTTP_OK);
  // No waiting is needed: the client already has HTTP_OK, and the proxy sends that only after
  // recording both the handshake and the request.
  ASSERT_GE(Seen().size(), 2u);
  // Version 4, command 1 (connect), port 0x1F90 = 8080 with the high byte first, the address, and
  // a user name that is empty and so just its closing zero.
  EXPECT_EQ(Seen()[0], Raw({4, 1, 0x1F, 0x90, 127, 0, 0, 1, 0}));
  // The held request goes through after the grant, as the client sent it.
  EXPECT_EQ(Seen()[1].substr(0, 10), "GET /x HTT");
  test::CloseFd(client);
  StopRelay();
  proxy.reset();

  ProxyCase socks5{"", PROTOCOL_HTTP, PROXY_SOCKS5, {SOCKS5_METHOD_NONE, SOCKS5_IPV4}, "",
                   HTTP_OK, ""};
  {
    std::lock_guard guard(lock);
    seen.clear();
  }
  // This also puts the destination back to "dest.example", replacing the address set for SOCKS4.
  StartProxy(socks5);
  StartRelay();
  client = test::ConnectLoopback(portIn);
  test::SendAll(client, "GET /x HTTP/1.1\r\nHost: h\r\n\r\n");
  EXPECT_EQ(test::ReceiveUpTo(client, HTTP_OK.size()), HTTP_OK);
  ASSERT_GE(Seen().size(), 2u);
  // Version 5 and one method on offer, 0, meaning no authentication: no login is set here.
  EXPECT_EQ(Seen()[0], Raw({5, 1, 0}));
  // Address type 3 is a name led by its length, 12 for "dest.example". The name goes to the proxy
  // as it is, and the port follows it.
  EXPECT_EQ(Seen()[1], Raw({5, 1, 0, 3, 12}) + "dest.example" + Raw({0x1F, 0x90}));
  test::CloseFd(client);
  StopRelay();
}

namespace {

// The addresses the SOCKS4 tests' names have: IPv6 and IPv4, IPv6 only, none.
int Socks4Lookup(const char* host, Endpoint* out, int capacity) {
  // The IPv6 address comes first on purpose: a relay that only took the first answer would find
  // nothing that SOCKS4 can carry.
  const char* answers[] = {"2001:db8::5", "10.0.0.5"};
  int count = 0;
  if (std::string(host) == "both.example") {
    for (const char* text : answers) {
      // The count moves on only when an address parses, so the entries filled are the first
      // `count` ones, within the capacity.
      if (count < capacity && ParseAddress(text, &out[count])) ++count;
    }
  } else if (std::string(host) == "six.example") {
    if (ParseAddress(answers[0], &out[0])) count = 1;
  }
  // A name that matches neither branch gives 0, which is how "nowhere.example" has no address.
  return count;
}

}  // namespace

// SOCKS4 carries an IPv4 address: the destination's, looked up for the
// pair; a name that has none goes as it is (SOCKS4a), for the proxy to
// look up.
TEST_F(ProxyTest, Socks4CarriesAnIPv4AddressOrTheName) {
  const struct {
    const char* addressOut;
    std::string request;
  } cases[] = {
      {"127.0.0.1", Raw({4, 1, 0x1F, 0x90, 127, 0, 0, 1, 0})},
      {"both.example", Raw({4, 1, 0x1F, 0x90, 10, 0, 0, 5, 0})},
      {"six.example", Raw({4, 1, 0x1F, 0x90, 0, 0, 0, 1, 0}) + "six.example" + Raw({0})},
      {"nowhere.example", Raw({4, 1, 0x1F, 0x90, 0, 0, 0, 1, 0}) + "nowhere.example" + Raw({0})},
  };
  relay.SetLookup(Socks4Lookup);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.addressOut);
    {
      std::lock_guard guard(lock);
      seen.clear();
    }
    StartProxy({"", PROTOCOL_HTTP, PROXY_SOCKS4, {SOCKS4_GRANT}, "", HTTP_OK, ""});
    // Replaces the destination StartProxy has just set, and has to be in place before the relay
    // starts.
    settings.addressOut = c.addressOut;
    StartRelay();
    int client = test::ConnectLoopback(portIn);
    test::SendAll(client, "GET /x HTTP/1.1\r\nHost: h\r\n\r\n");
    EXPECT_EQ(test::ReceiveUpTo(client, HTTP_OK.size()), HTTP_OK);
    ASSERT_FALSE(Seen().empty());
    EXPECT_EQ(Seen()[0], c.request);
    test::CloseFd(client);
    StopRelay();
    proxy.reset();
  }
}

// A client that treats the relay as a web proxy names the target in its URL. The tunnel must go
// there and not to the configured destination.
TEST_F(ProxyTest, WebProxyClientIsTunnelledToTheHostOfItsUrl) {
  ProxyCase c{"", PROTOCOL_HTTP, PROXY_HTTPS, {"HTTP/1.0 200 OK\r\n\r\n"}, "", HTTP_OK, ""};
  StartProxy(c);
  StartRelay();
  int client = test::ConnectLoopback(portIn);
  // The URL, the Host header and the configured destination all differ, so the CONNECT line shows
  // which of them the relay went by.
  test::SendAll(client, "GET http://other.example:81/y HTTP/1.1\r\nHost: other\r\n\r\n");
  EXPECT_EQ(test::ReceiveUpTo(client, HTTP_OK.size()), HTTP_OK);
  ASSERT_GE(Seen().size(), 2u);
  EXPECT_EQ(Seen()[0], "CONNECT other.example:81 HTTP/1.0\r\n\r\n");
  // Inside the tunnel the request keeps its full URL. The 34 bytes compared run up to and
  // including "HTTP".
  EXPECT_EQ(Seen()[1].substr(0, 34), "GET http://other.example:81/y HTTP");
  test::CloseFd(client);
  StopRelay();
}

namespace {

// The proxy picks method 2, user name and password. The login that follows has a version of its
// own, 1, which is why the grant below starts with 1 and not 5.
const std::string SOCKS5_PICK_LOGIN = Raw({5, 2});
const std::string LOGIN_GRANTED = Raw({1, 0});
// "user:pa:ss£" (the pound sign in UTF-8), as Base64.
const char* const USER = "user";
// The colon and the non-ASCII sign are there to show that the password goes out byte for byte: it
// is 7 bytes long though it has 6 characters.
const std::string PASSWORD = "pa:ss\xC2\xA3";
// Holds its own line end, so it can be put straight behind a request line in the expected texts.
const std::string BASIC = "Proxy-Authorization: Basic dXNlcjpwYTpzc8Kj\r\n";

// A ProxyCase together with the login settings, the messages the proxy must have read and the
// record the pair must leave behind.
struct LoginCase {
  ProxyCase proxy;
  bool login;                         // USER and PASSWORD set, else none
  std::vector<std::string> requests;  // what the proxy must have read, in order (prefixes)
  int32_t end;                        // how the pair ended (PAIR_END_NONE: not looked at)
  // For SOCKS5 this is the byte the proxy answered with, a method or a status; it is 0 where the
  // refusal came as HTTP text or no full reply came.
  int32_t error;
  std::string detail;
  uint32_t timeoutMs = 20000;
};

}  // namespace

// With a login the proxy is asked as each kind of proxy wants it; each way
// a login can go wrong ends the pair and says why in its record.
TEST_F(ProxyTest, LoginsAndHowTheyEnd) {
  const std::string socks5Connect = Raw({5, 1, 0, 3, 12}) + "dest.example" + Raw({0x1F, 0x90});
  // Login version 1, then user name and password, each led by one byte of length: 4 and 7.
  const std::string socks5Login = Raw({1, 4}) + USER + Raw({7}) + PASSWORD;
  // With a login set the relay offers two methods, 0 (none) and 2 (login), and leaves the choice
  // to the proxy. Without one it offers only method 0, as {5, 1, 0}.
  const std::string methodsWithLogin = Raw({5, 2, 0, 2});
  const std::string connectLine = "CONNECT dest.example:8080 HTTP/1.0\r\n";
  const std::string needsLogin =
      "HTTP/1.0 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic realm=\"p\"\r\n"
      "Content-Length: 0\r\n\r\n";
  // The record's detail is the status line alone, without its line end or the headers.
  const std::string status407 = "HTTP/1.0 407 Proxy Authentication Required";
  // The expected errors follow from the replies: {1, 2} is status 2, {5, 255} is method 255, and a
  // login reply made of 'x' is read as version 120, the code of that letter. Half a reply and a
  // missing one both leave an empty detail, and the reason tells them apart.
  const LoginCase cases[] = {
      {{"SOCKS5 login granted", PROTOCOL_HTTP, PROXY_SOCKS5,
        {SOCKS5_PICK_LOGIN, LOGIN_GRANTED, SOCKS5_IPV4}, "", HTTP_OK, ""},
       true, {methodsWithLogin, socks5Login, socks5Connect, "GET /x "}, PAIR_END_NONE, 0, ""},
      {{"SOCKS5 login offered, none wanted: the login is skipped", PROTOCOL_HTTP, PROXY_SOCKS5,
        {SOCKS5_METHOD_NONE, SOCKS5_IPV4}, "", HTTP_OK, ""},
       true, {methodsWithLogin, socks5Connect, "GET /x "}, PAIR_END_NONE, 0, ""},
      {{"SOCKS5 login refused", PROTOCOL_HTTP, PROXY_SOCKS5, {SOCKS5_PICK_LOGIN, Raw({1, 1})}, "",
        "", ""},
       true, {methodsWithLogin, socks5Login}, PAIR_END_PROXY_REFUSED, 1,
       "SOCKS5 login refused (status 1)"},
      {{"SOCKS5 proxy wants a login that is not set", PROTOCOL_HTTP, PROXY_SOCKS5, {Raw({5, 255})},
        "", "", ""},
       false, {Raw({5, 1, 0})}, PAIR_END_PROXY_REFUSED, 255, "proxy wants a login"},
      {{"SOCKS5 login picked though not offered", PROTOCOL_HTTP, PROXY_SOCKS5, {SOCKS5_PICK_LOGIN},
        "", "", ""},
       false, {Raw({5, 1, 0})}, PAIR_END_PROXY_REFUSED, 2,
       "proxy picked method 2, which was not offered"},
      {{"SOCKS5 login answered with garbage", PROTOCOL_HTTP, PROXY_SOCKS5,
        {SOCKS5_PICK_LOGIN, std::string(3000, 'x')}, "", "", ""},
       true, {methodsWithLogin, socks5Login}, PAIR_END_PROXY_REFUSED, 'x',
       "SOCKS5 login reply of version 120"},
      {{"SOCKS5 half a login reply, then the proxy closes", PROTOCOL_HTTP, PROXY_SOCKS5,
        {SOCKS5_PICK_LOGIN, Raw({1})}, "", "", "", true},
       true, {methodsWithLogin, socks5Login}, PAIR_END_PROXY_REFUSED, 0, ""},
      {{"SOCKS5 login never answered", PROTOCOL_HTTP, PROXY_SOCKS5, {SOCKS5_PICK_LOGIN, ""}, "",
        "", ""},
       true, {methodsWithLogin, socks5Login}, PAIR_END_TIMEOUT, 0, "", 300},
      {{"mail SOCKS5 login granted", PROTOCOL_SMTP, PROXY_SOCKS5,
        {SOCKS5_PICK_LOGIN, LOGIN_GRANTED, SOCKS5_IPV4}, GREETING, GREETING, ""},
       true, {methodsWithLogin, socks5Login, socks5Connect}, PAIR_END_NONE, 0, ""},
      {{"TCP SOCKS5 login granted, bytes behind the reply", PROTOCOL_TCP, PROXY_SOCKS5,
        {SOCKS5_PICK_LOGIN, LOGIN_GRANTED, SOCKS5_IPV4 + "banner"}, "", "banner", ""},
       true, {methodsWithLogin, socks5Login, socks5Connect}, PAIR_END_NONE, 0, ""},
      {{"TCP SOCKS5 login refused", PROTOCOL_TCP, PROXY_SOCKS5, {SOCKS5_PICK_LOGIN, Raw({1, 2})},
        "", "", ""},
       true, {methodsWithLogin, socks5Login}, PAIR_END_PROXY_REFUSED, 2,
       "SOCKS5 login refused (status 2)"},
      {{"SOCKS4 carries the user", PROTOCOL_HTTP, PROXY_SOCKS4, {SOCKS4_GRANT}, "", HTTP_OK, ""},
       true, {Raw({4, 1, 0x1F, 0x90, 127, 0, 0, 1}) + USER + Raw({0}), "GET /x "}, PAIR_END_NONE,
       0, ""},
      {{"CONNECT with the login", PROTOCOL_HTTP, PROXY_HTTPS,
        {"HTTP/1.0 200 Connection established\r\n\r\n"}, "", HTTP_OK, ""},
       true, {connectLine + BASIC + "\r\n", "GET /x "}, PAIR_END_NONE, 0, ""},
      {{"CONNECT refused for its login: the client sees the answer", PROTOCOL_HTTP, PROXY_HTTPS,
        {needsLogin}, "", needsLogin, ""},
       true, {connectLine + BASIC + "\r\n"}, PAIR_END_PROXY_REFUSED, 0, status407},
      {{"CONNECT without a login refused", PROTOCOL_HTTP, PROXY_HTTPS, {needsLogin}, "",
        needsLogin, ""},
       false, {connectLine + "\r\n"}, PAIR_END_PROXY_REFUSED, 0, status407},
      {{"mail CONNECT with the login", PROTOCOL_POP3, PROXY_HTTPS,
        {"HTTP/1.0 200 Connection established\r\n\r\n"}, "+OK ready\r\n", "+OK ready\r\n", ""},
       true, {connectLine + BASIC + "\r\n"}, PAIR_END_NONE, 0, ""},
      {{"TCP CONNECT refused for its login: nothing reaches the client", PROTOCOL_TCP,
        PROXY_HTTPS, {needsLogin}, "", "", ""},
       true, {connectLine + BASIC + "\r\n"}, PAIR_END_PROXY_REFUSED, 0, status407},
  };
  for (const LoginCase& c : cases) {
    SCOPED_TRACE(c.proxy.name);
    {
      std::lock_guard guard(lock);
      seen.clear();
    }
    StartProxy(c.proxy);
    if (c.proxy.proxyType == PROXY_SOCKS4) settings.addressOut = "127.0.0.1";
    // A null user and password mean no login. The pointers lead to constants of this file, which
    // outlive the run.
    settings.proxyUser = c.login ? USER : nullptr;
    settings.proxyPassword = c.login ? PASSWORD.c_str() : nullptr;
    // The silent proxy's case sets 300 ms, well below the 5 seconds the client waits for its
    // close; otherwise the client would give up first.
    settings.timeoutMs = c.timeoutMs;
    // The records of the cases before.
    for (ENDED_PAIR older[8]; relay.TakeEndedPairs(older, 8) > 0;) {
    }
    // Comes after the draining loop, so that the first record taken below belongs to this case.
    StartRelay();
    ExpectClientOutcome(c.proxy);
    // There may be more entries than listed, such as the empty one recorded when the relay closes,
    // hence the >=.
    ASSERT_TRUE(WaitUntil([&] { return Seen().size() >= c.requests.size(); }));
    for (size_t i = 0; i < c.requests.size(); ++i) {
      EXPECT_EQ(Seen()[i].substr(0, c.requests[i].size()), c.requests[i]) << "message " << i;
    }
    if (c.end != PAIR_END_NONE) {
      ENDED_PAIR ended{};
      // The client can see the close before the record is there, so this polls until one can be
      // taken.
      ASSERT_TRUE(WaitUntil([&] { return relay.TakeEndedPairs(&ended, 1) == 1; }));
      EXPECT_EQ(ended.reason, c.end);
      EXPECT_EQ(ended.error, c.error);
      EXPECT_STREQ(ended.detail, c.detail.c_str());
    }
    StopRelay();
    proxy.reset();
    settings = test::DefaultSettings(portIn, 1);
  }
}

// A user name or password longer than a SOCKS5 login can carry is refused
// at Start, never cut; 255 bytes are taken whole.
TEST_F(ProxyTest, OverlongLoginsRefusedAtStart) {
  // A SOCKS5 login gives each length in a single byte, so 255 is the longest that fits and 256 the
  // first that must be refused.
  const std::string long255(255, 'l');
  const std::string long256(256, 'l');
  const struct {
    const char* name;
    const char* user;
    const char* password;
    const char* report;  // null: the run starts
  } cases[] = {
      {"255 and 255", long255.c_str(), long255.c_str(), nullptr},
      {"user of 256", long256.c_str(), "p", "The proxy user name is longer than 255 bytes"},
      {"password of 256", "u", long256.c_str(), "The proxy password is longer than 255 bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    settings.proxyType = PROXY_SOCKS5;
    settings.proxyHost = "127.0.0.1";
    // No client connects in this test, so nothing needs to listen on this port.
    settings.proxyPort = 1;
    settings.proxyUser = c.user;
    settings.proxyPassword = c.password;
    StartRelay();
    if (c.report == nullptr) {
      EXPECT_NE(relay.Counters().running, 0);
      EXPECT_TRUE(test::TakeReports().empty());
      StopRelay();
      continue;
    }
    // A refused start shows as a run that is no longer counted as running. It needs no StopRelay,
    // and the next case can start at once.
    ASSERT_TRUE(WaitUntil([&] { return relay.Counters().running == 0; }));
    std::vector<test::Report> reports = test::TakeReports();
    ASSERT_EQ(reports.size(), 1u);
    // rfind from position 0 finds only a match at the very start, so this asks whether the report
    // begins with the expected text.
    EXPECT_EQ(reports[0].text.rfind(c.report, 0), 0u) << reports[0].text;
    // The password is never in a report.
    EXPECT_EQ(reports[0].text.find(long256), std::string::npos);
  }
}

// Through an HTTP proxy each request gets the login behind its request
// line, once, unless the client sent its own; the proxy's 407 reaches the
// client as any reply does.
TEST_F(ProxyTest, HttpProxyRequestsCarryTheLogin) {
  // The lock and the log are declared before the server, whose handler refers to them, so they
  // outlive it.
  std::mutex logLock;
  std::string log;
  test::ScriptedServer server([&](int fd) { test::ServeEchoHttp(fd, &log, &logLock); });
  const std::string ownLogin = "Proxy-Authorization: Basic b3duOmxvZ2lu\r\n";
  // A plain HTTP proxy gets no CONNECT: the relay turns "/a" into a full URL with the configured
  // destination, and leaves a URL that is already full as the client sent it.
  const struct {
    const char* name;
    bool login;
    std::vector<std::string> requests;  // sent one after the other's reply
    std::string proxyReads;
  } cases[] = {
      {"each request gets the login",
       true,
       {"GET /a HTTP/1.1\r\nHost: h\r\n\r\n",
        "POST http://h/b HTTP/1.1\r\nHost: h\r\nContent-Length: 2\r\n\r\nab"},
       "GET http://dest.example:8080/a HTTP/1.1\r\n" + BASIC + "Host: h\r\n\r\n" +
           "POST http://h/b HTTP/1.1\r\n" + BASIC + "Host: h\r\nContent-Length: 2\r\n\r\nab"},
      {"the client's own login goes alone",
       true,
       {"GET /a HTTP/1.1\r\nHost: h\r\n" + ownLogin + "\r\n"},
       "GET http://dest.example:8080/a HTTP/1.1\r\nHost: h\r\n" + ownLogin + "\r\n"},
      {"no login, no header",
       false,
       {"GET /a HTTP/1.1\r\nHost: h\r\n\r\n"},
       "GET http://dest.example:8080/a HTTP/1.1\r\nHost: h\r\n\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    {
      std::lock_guard guard(logLock);
      log.clear();
    }
    settings.proxyType = PROXY_HTTP;
    settings.proxyHost = "127.0.0.1";
    settings.proxyPort = server.port();
    settings.addressOut = "dest.example";
    settings.portOut = 8080;
    settings.proxyUser = c.login ? USER : nullptr;
    settings.proxyPassword = c.login ? PASSWORD.c_str() : nullptr;
    StartRelay();
    int client = test::ConnectLoopback(portIn);
    for (const std::string& request : c.requests) {
      test::SendAll(client, request);
      // Reading each reply before sending the next request keeps the log in a known order.
      EXPECT_NE(test::ReadHttpMessage(client, 5000).rfind("HTTP/1.1 200", 0), std::string::npos);
    }
    test::CloseFd(client);
    {
      std::lock_guard guard(logLock);
      // The log is compared as a whole, so a login sent twice, or one added beside the client's
      // own, fails the case.
      EXPECT_EQ(log, c.proxyReads);
    }
    StopRelay();
  }

  const std::string needsLogin =
      "HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic realm=\"p\"\r\n"
      "Content-Length: 0\r\n\r\n";
  // Only the protocol and clientGets matter here, as ExpectClientOutcome looks at nothing else.
  // The proxy below has its own handler and does not go through StartProxy.
  ProxyCase refusing{"", PROTOCOL_HTTP, PROXY_HTTP, {}, "", needsLogin, ""};
  // The proxy outlives this body's texts: it keeps its own.
  proxy = std::make_unique<test::ScriptedServer>([needsLogin](int fd) {
    if (!test::ReadHttpMessage(fd, 10000).empty()) test::SendAll(fd, needsLogin);
    test::WaitForClose(fd, 10000);
  });
  // The other settings stay as the last case left them: an HTTP proxy and no login. The run is
  // left for TearDown to stop.
  settings.proxyPort = proxy->port();
  StartRelay();
  ExpectClientOutcome(refusing);
}

// A client's own CONNECT to the proxy gets the relay's login unless it
// carries its own.
TEST_F(ProxyTest, ClientsOwnConnectCarriesTheLogin) {
  const std::string own = "Proxy-Authorization: Basic b3duOmxvZ2lu\r\n";
  // The CONNECT must reach the proxy with the client's own target, other:443, even though
  // dest.example:8080 is configured. The relay adds at most the login line.
  const struct {
    const char* name;
    std::string request;
    std::string proxyReads;
  } cases[] = {
      {"the relay's login", "CONNECT other:443 HTTP/1.1\r\nHost: other\r\n\r\n",
       "CONNECT other:443 HTTP/1.1\r\n" + BASIC + "Host: other\r\n\r\n"},
      {"the client's own", "CONNECT other:443 HTTP/1.1\r\n" + own + "\r\n",
       "CONNECT other:443 HTTP/1.1\r\n" + own + "\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    {
      std::lock_guard guard(lock);
      seen.clear();
    }
    StartProxy({"", PROTOCOL_HTTP, PROXY_HTTPS, {"HTTP/1.1 200 OK\r\n\r\n"}, "", "", ""});
    settings.proxyUser = USER;
    settings.proxyPassword = PASSWORD.c_str();
    StartRelay();
    int client = test::ConnectLoopback(portIn);
    test::SendAll(client, c.request);
    // The client reads no reply here, so nothing else tells when the proxy has got the request.
    ASSERT_TRUE(WaitUntil([&] { return !Seen().empty(); }));
    // Compares the whole message, so the proxy's first message must be the client's CONNECT and
    // hold exactly one login.
    EXPECT_EQ(Seen()[0], c.proxyReads);
    test::CloseFd(client);
    StopRelay();
    proxy.reset();
  }
}
