// The trial connection along the route against proxies of our own script:
// the line it gives and the code it returns for each outcome, and what it
// sends the proxy on the way.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "LoopbackClient.h"
#include "RawBytes.h"
#include "RouteProbe.h"
#include "ScriptedServer.h"

namespace {

using test::Raw;

// The second byte is the outcome: 0 grants, while Socks5ConnectRefused sends 5 there and expects
// "code 5" in the line.
const std::string SOCKS5_GRANT = Raw({5, 0, 0, 1, 127, 0, 0, 1, 0, 25});
// Here 90 in the second byte grants; Socks4Refused sends 91 and expects "code 91".
const std::string SOCKS4_GRANT = Raw({0, 90, 0, 0, 0, 0, 0, 0});

// The name doubles as the last part of the test's name, so it must be unique in the suite and hold
// only letters, digits and underscores.
struct ProbeCase {
  const char* name;
  int32_t proxyType;
  const char* addressOut;
  const char* user;  // the password is "secret" with a user
  // One reply for each message the proxy reads; then it waits for the
  // probe to close, or closes itself.
  std::vector<std::string> replies;
  bool proxyCloses;
  int code;
  // {port}: the proxy's port; the time taken reads N.
  const char* line;
  // What the proxy must have read, message by message (each a prefix).
  std::vector<std::string> seen;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ProbeCase; without it a failure would print the struct's raw bytes.
void PrintTo(const ProbeCase& c, std::ostream* os) { *os << c.name; }

class RouteProbeTest : public ::testing::TestWithParam<ProbeCase> {};

// Replaces the first {port} only, 6 being its length; a text without one comes back unchanged.
std::string Filled(std::string text, uint16_t port) {
  size_t at = text.find("{port}");
  if (at != std::string::npos) text.replace(at, 6, std::to_string(port));
  return text;
}

// " in 3 ms" at the end reads " in N ms".
std::string WithoutTime(const std::string& line) {
  // The last " in " is taken, so an earlier one in the message stays as it is.
  const size_t in = line.rfind(" in ");
  if (in == std::string::npos || !line.ends_with(" ms")) return line;
  // For "x in 3 ms", in is 1 and the size 9, so one character is taken from position 5: "3".
  const std::string number = line.substr(in + 4, line.size() - 3 - (in + 4));
  // Anything but digits leaves the line unchanged, so a time written as "1.5" would not match the
  // expected N.
  if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos) return line;
  return line.substr(0, in) + " in N ms";
}

}  // namespace

TEST_P(RouteProbeTest, SaysWhatHappened) {
  const ProbeCase& c = GetParam();
  std::mutex lock;
  std::vector<std::string> seen;
  // Declared after lock and seen, and so destroyed before them, because the handler uses both by
  // reference.
  test::ScriptedServer proxy([&](int fd) {
    for (const std::string& reply : c.replies) {
      std::string got = test::ReceiveSome(fd, 10000);
      {
        std::lock_guard guard(lock);
        // Recorded before the reply is sent, so once the probe has a reply, the message it answers
        // is already in the list.
        seen.push_back(got);
      }
      // An empty reply puts nothing on the wire: ClosedWithoutReply uses one to read the request
      // first and then close.
      if (got.empty() || !test::SendAll(fd, reply)) return;
    }
    // Holding the connection open makes NoReply end at the probe's time-out and not at a close; 10
    // s is well beyond the 1000 ms the probe is given.
    if (!c.proxyCloses) test::WaitForClose(fd, 10000);
  });
  RELAY_SETTINGS settings{};
  settings.addressOut = c.addressOut;
  settings.portOut = 25;
  settings.proxyType = c.proxyType;
  settings.proxyHost = "127.0.0.1";
  settings.proxyPort = proxy.port();
  // With no proxy the scripted server is the destination itself. Through a proxy, port 25 is only
  // named in the messages, and nothing has to listen there.
  if (c.proxyType == PROXY_NONE) settings.portOut = proxy.port();
  settings.timeoutMs = 1000;
  settings.proxyUser = c.user;
  settings.proxyPassword = c.user != nullptr ? "secret" : nullptr;
  std::string line;
  EXPECT_EQ(ProbeRoute(settings, &line), c.code) << line;
  EXPECT_EQ(WithoutTime(line), Filled(c.line, proxy.port()));
  // Destroyed before proxy at the end of the test, so the lock is free again by the time the
  // server is torn down.
  std::lock_guard guard(lock);
  // An assertion that stops the test, because the loop below indexes the list up to this size.
  // More messages than listed are fine: Socks5Login reads three and checks two.
  ASSERT_GE(seen.size(), c.seen.size());
  for (size_t i = 0; i < c.seen.size(); ++i) {
    EXPECT_EQ(seen[i].substr(0, c.seen[i].size()), c.seen[i]) << "message " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Outcomes, RouteProbeTest,
    ::testing::Values(
        ProbeCase{"Socks5", PROXY_SOCKS5, "127.0.0.1", nullptr, {Raw({5, 0}), SOCKS5_GRANT}, false,
                  0, "Connected to 127.0.0.1:25 through SOCKS5 127.0.0.1:{port} in N ms",
                  {Raw({5, 1, 0}), Raw({5, 1, 0, 3, 9}) + "127.0.0.1" + Raw({0, 25})}},
        ProbeCase{"Socks5Login", PROXY_SOCKS5, "mail.example", "user",
                  {Raw({5, 2}), Raw({1, 0}), SOCKS5_GRANT}, false, 0,
                  "Connected to mail.example:25 through SOCKS5 127.0.0.1:{port} in N ms",
                  {Raw({5, 2, 0, 2}), Raw({1, 4}) + "user" + Raw({6}) + "secret"}},
        ProbeCase{"Socks5LoginNotPicked", PROXY_SOCKS5, "127.0.0.1", "user",
                  {Raw({5, 0}), SOCKS5_GRANT}, false, 0,
                  "Connected to 127.0.0.1:25 through SOCKS5 127.0.0.1:{port} in N ms",
                  {Raw({5, 2, 0, 2}), Raw({5, 1, 0, 3})}},
        ProbeCase{"Socks5LoginRefused", PROXY_SOCKS5, "127.0.0.1", "user",
                  {Raw({5, 2}), Raw({1, 1})}, true, PROBE_REFUSED,
                  "SOCKS5 login refused (status 1)", {}},
        ProbeCase{"Socks5WantsLogin", PROXY_SOCKS5, "127.0.0.1", nullptr, {Raw({5, 0xFF})}, true,
                  PROBE_REFUSED, "Proxy wants a login", {}},
        ProbeCase{"Socks5ConnectRefused", PROXY_SOCKS5, "127.0.0.1", nullptr,
                  {Raw({5, 0}), Raw({5, 5, 0, 1, 0, 0, 0, 0, 0, 0})}, true, PROBE_REFUSED,
                  "SOCKS5 refused the connection (code 5)", {}},
        ProbeCase{"Socks5NotAReply", PROXY_SOCKS5, "127.0.0.1", nullptr,
                  {"HTTP/1.1 400 Bad Request\r\n\r\n"}, true, PROBE_NOT_A_REPLY,
                  "The proxy's reply is not a SOCKS5 reply", {}},
        ProbeCase{"Socks4", PROXY_SOCKS4, "127.0.0.1", "user", {SOCKS4_GRANT}, false, 0,
                  "Connected to 127.0.0.1:25 through SOCKS4 127.0.0.1:{port} in N ms",
                  {Raw({4, 1, 0, 25, 127, 0, 0, 1}) + "user" + Raw({0})}},
        ProbeCase{"Socks4aForAName", PROXY_SOCKS4, "no-such-host.invalid", nullptr,
                  {SOCKS4_GRANT}, false, 0,
                  "Connected to no-such-host.invalid:25 through SOCKS4 127.0.0.1:{port} in N ms",
                  {Raw({4, 1, 0, 25, 0, 0, 0, 1, 0}) + "no-such-host.invalid" + Raw({0})}},
        ProbeCase{"Socks4Refused", PROXY_SOCKS4, "127.0.0.1", nullptr,
                  {Raw({0, 91, 0, 0, 0, 0, 0, 0})}, true, PROBE_REFUSED,
                  "SOCKS4 refused the connection (code 91)", {}},
        ProbeCase{"Connect", PROXY_HTTPS, "::1", "user",
                  {"HTTP/1.1 200 Connection established\r\n\r\n"}, false, 0,
                  "Connected to [::1]:25 through CONNECT 127.0.0.1:{port} in N ms",
                  {"CONNECT [::1]:25 HTTP/1.0\r\n"
                   "Proxy-Authorization: Basic dXNlcjpzZWNyZXQ=\r\n\r\n"}},
        ProbeCase{"Connect407", PROXY_HTTPS, "127.0.0.1", nullptr,
                  {"HTTP/1.1 407 Proxy Authentication Required\r\n"
                   "Proxy-Authenticate: Basic realm=\"p\"\r\n\r\n"},
                  false, PROBE_REFUSED,
                  "Proxy answered: HTTP/1.1 407 Proxy Authentication Required", {}},
        ProbeCase{"NoReply", PROXY_SOCKS5, "127.0.0.1", nullptr, {}, false, PROBE_NO_REPLY,
                  "No reply from the proxy within 1 s", {}},
        ProbeCase{"ClosedWithoutReply", PROXY_HTTPS, "127.0.0.1", nullptr, {""}, true,
                  PROBE_REFUSED, "The proxy closed the connection without a reply", {}},
        ProbeCase{"HttpProxyConnectsOnly", PROXY_HTTP, "127.0.0.1", nullptr, {}, false, 0,
                  "Connected to the HTTP proxy 127.0.0.1:{port} in N ms", {}},
        ProbeCase{"Direct", PROXY_NONE, "127.0.0.1", nullptr, {}, false, 0,
                  "Connected to 127.0.0.1:{port} in N ms", {}}),
    [](const testing::TestParamInfo<ProbeCase>& param) { return std::string(param.param.name); });

// Routes that end before any proxy speaks.
struct UnreachedCase {
  const char* name;
  int32_t proxyType;
  const char* proxyHost;
  const char* addressOut;
  // A length in place of a text: 256 is one byte past the limit that the UserTooLong line names.
  size_t userLength;
  // The errno value when connect() itself fails, otherwise one of the probe's own codes.
  int code;
  const char* line;  // {port}: the port nothing listens on
};

void PrintTo(const UnreachedCase& c, std::ostream* os) { *os << c.name; }

class RouteProbeUnreached : public ::testing::TestWithParam<UnreachedCase> {};

TEST_P(RouteProbeUnreached, SaysWhereItStopped) {
  const UnreachedCase& c = GetParam();
  // Proxy and destination share this port, so whichever of them the route connects to first
  // refuses.
  const uint16_t closed = test::FreePort();
  // Named so that it outlives the ProbeRoute call: settings holds only a pointer into it.
  const std::string user(c.userLength, 'u');
  RELAY_SETTINGS settings{};
  settings.addressOut = c.addressOut;
  settings.portOut = closed;
  settings.proxyType = c.proxyType;
  settings.proxyHost = c.proxyHost;
  settings.proxyPort = closed;
  settings.timeoutMs = 5000;
  settings.proxyUser = user.c_str();
  std::string line;
  EXPECT_EQ(ProbeRoute(settings, &line), c.code);
  // Compared whole, without WithoutTime, as none of these lines carries a time.
  EXPECT_EQ(line, Filled(c.line, closed));
}

// The number 111 and its text are what Linux gives for ECONNREFUSED. Names under .invalid are
// reserved and never resolve, so ProxyNameUnknown does not depend on the network it runs in.
INSTANTIATE_TEST_SUITE_P(
    Stops, RouteProbeUnreached,
    ::testing::Values(
        UnreachedCase{"ProxyRefuses", PROXY_SOCKS5, "127.0.0.1", "127.0.0.1", 0, ECONNREFUSED,
                      "connect() to proxy failed: 111 Connection refused"},
        UnreachedCase{"DestinationRefuses", PROXY_NONE, "", "127.0.0.1", 0, ECONNREFUSED,
                      "connect() to 127.0.0.1:{port} failed: 111 Connection refused"},
        UnreachedCase{"ProxyNameUnknown", PROXY_HTTPS, "no-such-proxy.invalid", "127.0.0.1", 0,
                      PROBE_NO_ADDRESS, "Proxy host no-such-proxy.invalid did not resolve"},
        UnreachedCase{"NoProxyHost", PROXY_SOCKS4, "", "127.0.0.1", 0, PROBE_BAD_SETTING,
                      "No proxy host is set"},
        UnreachedCase{"Socks4ToIPv6", PROXY_SOCKS4, "127.0.0.1", "::1", 0, PROBE_BAD_SETTING,
                      "SOCKS4 cannot carry the IPv6 destination ::1"},
        UnreachedCase{"UserTooLong", PROXY_SOCKS5, "127.0.0.1", "127.0.0.1", 256,
                      PROBE_BAD_SETTING, "The proxy user name is longer than 255 bytes"}),
    [](const testing::TestParamInfo<UnreachedCase>& param) { return std::string(param.param.name); });
