/*
 * Tries a relay route once, with blocking waits, and sums up the result in one line of text and a
 * code. The steps run in a fixed order: check the login, find the IPv4 address for SOCKS4,
 * connect, then go through the proxy's handshake. A step returns 0 to go on; otherwise it has
 * already written the text, and its code ends the probe. Requests and replies share one buffer, so
 * a reply must be used before the next request is built over it. The socket is closed and the
 * login wiped when the probe object goes out of scope.
 */
#include "RouteProbe.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>

#include "ErrorText.h"
#include "HandshakeSteps.h"
#include "NameResolve.h"
#include "ProxyMessages.h"
#include "SecretText.h"
#include "SocketWait.h"

namespace {

using Clock = std::chrono::steady_clock;

// A plain HTTP proxy falls under the default: it needs no handshake, so the probe sends it
// nothing.
int32_t HandshakeOf(int32_t proxyType) {
  switch (proxyType) {
    case PROXY_HTTPS: return HANDSHAKE_CONNECT;
    case PROXY_SOCKS4: return HANDSHAKE_SOCKS4;
    case PROXY_SOCKS5: return HANDSHAKE_SOCKS5;
    default: return HANDSHAKE_NONE;
  }
}

const char* ProxyName(int32_t proxyType) {
  switch (proxyType) {
    case PROXY_HTTPS: return "CONNECT";
    case PROXY_SOCKS4: return "SOCKS4";
    case PROXY_SOCKS5: return "SOCKS5";
    default: return "HTTP proxy";
  }
}

// An IPv6 literal gets brackets so that its colons stay apart from the port's: "::1" with port 80
// gives "[::1]:80".
std::string HostPort(const char* host, uint16_t port) {
  std::string text = HostNeedsBrackets(host) ? "[" + std::string(host) + "]" : host;
  return text + ":" + std::to_string(port);
}

std::string ErrorWords(int code) {
  char text[512];
  GetErrorText(text, sizeof text, code);
  return text;
}

// Whole seconds are shown as such: 2000 gives "2 s", 1500 gives "1500 ms".
std::string WaitText(uint32_t ms) {
  return ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms";
}

// Sets the text and hands the code back, so that a step can end with a single return statement.
int Outcome(std::string* line, int code, std::string text) {
  *line = std::move(text);
  return code;
}

// The login as the engine carries it, wiped when the probe is done.
struct PROBE_LOGIN {
  char user[PROXY_LOGIN_MAX + 1] = {};
  char password[PROXY_LOGIN_MAX + 1] = {};
  char authorization[PROXY_AUTHORIZATION_MAX + 1] = {};
  ~PROBE_LOGIN() {
    WipeBytes(user, sizeof user);
    WipeBytes(password, sizeof password);
    WipeBytes(authorization, sizeof authorization);
  }
};

// strnlen looks at no more than PROXY_LOGIN_MAX + 1 bytes, enough to tell a text that fits from
// one that is too long. Null counts as fitting, since it means no login.
bool Fits(const char* text) {
  return text == nullptr || strnlen(text, PROXY_LOGIN_MAX + 1) <= PROXY_LOGIN_MAX;
}

class CRouteProbe {
 public:
  // Keeps a reference to the settings and the pointer to the line, so both must outlive the probe.
  // A time-out of 0 is raised to 1 ms.
  CRouteProbe(const RELAY_SETTINGS& settings, std::string* line)
      : m_settings(settings),
        m_timeoutMs(std::max<uint32_t>(settings.timeoutMs, 1)),
        m_viaProxy(settings.proxyType != PROXY_NONE),
        m_line(line) {}
  ~CRouteProbe() { SocketClose(m_socket); }
  CRouteProbe(const CRouteProbe&) = delete;
  CRouteProbe& operator=(const CRouteProbe&) = delete;

  int Run();

 private:
  int TakeLogin();
  int FindSocks4Address();
  int Connect();
  int Handshake();
  int ReadReply(int32_t format, uint32_t* bytes, int32_t* verdict);
  int Refusal(int32_t format, uint32_t bytes, int32_t verdict);

  const RELAY_SETTINGS& m_settings;
  const uint32_t m_timeoutMs;
  const bool m_viaProxy;
  std::string* m_line;
  SOCKET m_socket = INVALID_SOCKET;
  Endpoint m_connected{};
  // Stays 0 when no IPv4 address was found for the destination.
  uint32_t m_socks4Address = 0;
  PROBE_LOGIN m_login;
  // Requests and replies, a login among them: wiped after each use.
  char m_buffer[4 * PROXY_SCRATCH_SIZE] = {};
};

int CRouteProbe::Run() {
  const char* addressOut = m_settings.addressOut != nullptr ? m_settings.addressOut : "";
  if (int error = TakeLogin(); error != 0) return error;
  if (m_settings.proxyType == PROXY_SOCKS4) {
    if (int error = FindSocks4Address(); error != 0) return error;
  }
  // The time shown covers the lookup of the host to connect to, the connect and the handshake, but
  // not the SOCKS4 destination lookup before it.
  Clock::time_point start = Clock::now();
  int error = Connect();
  if (error == 0) error = Handshake();
  // Comes before the error check, so that a failed handshake leaves nothing in the buffer either.
  WipeBytes(m_buffer, sizeof m_buffer);
  if (error != 0) return error;
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
  std::string proxy = EndpointText(m_connected);
  std::string took = " in " + std::to_string(ms) + " ms";
  if (!m_viaProxy) return Outcome(m_line, PROBE_CONNECTED, "Connected to " + proxy + took);
  if (m_settings.proxyType == PROXY_HTTP) {
    // Only the connection to the proxy has been tried here, so the text does not mention the
    // destination.
    return Outcome(m_line, PROBE_CONNECTED, "Connected to the HTTP proxy " + proxy + took);
  }
  return Outcome(m_line, PROBE_CONNECTED,
                 "Connected to " + HostPort(addressOut, m_settings.portOut) + " through " +
                     ProxyName(m_settings.proxyType) + " " + proxy + took);
}

// A login longer than a SOCKS5 login can carry is refused whole, as Start
// refuses it.
int CRouteProbe::TakeLogin() {
  if (!Fits(m_settings.proxyUser)) {
    return Outcome(m_line, PROBE_BAD_SETTING, "The proxy user name is longer than 255 bytes");
  }
  if (!Fits(m_settings.proxyPassword)) {
    return Outcome(m_line, PROBE_BAD_SETTING, "The proxy password is longer than 255 bytes");
  }
  // The copies have no bound of their own; they rely on the Fits checks above, which leave room
  // for the terminator.
  if (m_settings.proxyUser != nullptr) std::strcpy(m_login.user, m_settings.proxyUser);
  if (m_settings.proxyPassword != nullptr) std::strcpy(m_login.password, m_settings.proxyPassword);
  BuildProxyAuthorization(m_login.authorization, m_login.user, m_login.password);
  return 0;
}

// A SOCKS4 request carries the destination's IPv4 address; a name that has
// none goes to the proxy as it is (SOCKS4a).
int CRouteProbe::FindSocks4Address() {
  const char* host = m_settings.addressOut != nullptr ? m_settings.addressOut : "";
  Endpoint literal{};
  if (ParseAddress(host, &literal)) {
    // An IPv6 literal ends the probe before any connection is made, as the request has no field
    // for it and there is no name to send instead.
    if (literal.family != ENDPOINT_IPV4) {
      return Outcome(m_line, PROBE_BAD_SETTING,
                     std::string("SOCKS4 cannot carry the IPv6 destination ") + host);
    }
    m_socks4Address = literal.ipv4;
    return 0;
  }
  Endpoint addresses[LOOKUP_MAX_ADDRESSES];
  int count = LookupAddresses(host, addresses, LOOKUP_MAX_ADDRESSES);
  // The first IPv4 address found ends the loop. A lookup without one is no error, so 0 is returned
  // either way.
  for (int i = 0; i < count && m_socks4Address == 0; ++i) {
    if (addresses[i].family == ENDPOINT_IPV4) m_socks4Address = addresses[i].ipv4;
  }
  return 0;
}

// The host's addresses in turn, until one takes the connection; the last
// one's error when none does.
int CRouteProbe::Connect() {
  const char* host = m_viaProxy ? m_settings.proxyHost : m_settings.addressOut;
  if (host == nullptr) host = "";
  const uint16_t port = m_viaProxy ? m_settings.proxyPort : m_settings.portOut;
  if (host[0] == '\0') {
    return Outcome(m_line, PROBE_BAD_SETTING,
                   m_viaProxy ? "No proxy host is set" : "No destination is set");
  }
  Endpoint addresses[LOOKUP_MAX_ADDRESSES];
  int count = LookupAddresses(host, addresses, LOOKUP_MAX_ADDRESSES);
  if (count == 0) {
    return Outcome(m_line, PROBE_NO_ADDRESS,
                   std::string(m_viaProxy ? "Proxy host " : "Host ") + host + " did not resolve");
  }
  // Holds the last attempt's error. As count is at least 1 here, a loop that runs to its end has
  // set it.
  int error = 0;
  for (int i = 0; i < count; ++i) {
    addresses[i].port = port;
    m_socket = SocketCreate(addresses[i].family);
    if (m_socket == INVALID_SOCKET) {
      error = LastErrorCode();
      continue;
    }
    error = SocketConnectStart(m_socket, addresses[i]);
    if (error == EINPROGRESS) {
      // Each address gets the full time-out: two silent addresses at 3000 ms take about 6 seconds.
      // The end of the wait only tells that the attempt is over, so the socket is then asked for
      // its result.
      error = SocketWaitConnect(m_socket, nullptr, m_timeoutMs);
      if (error == 0) error = SocketConnectResult(m_socket);
    }
    if (error == 0) {
      m_connected = addresses[i];
      return 0;
    }
    SocketClose(m_socket);
    // Reset so that the destructor does not close the same descriptor again, which could by then
    // belong to another socket.
    m_socket = INVALID_SOCKET;
  }
  std::string to = m_viaProxy ? "proxy" : HostPort(host, port);
  // The code here is the system's error number, not one of the PROBE_ values.
  return Outcome(m_line, error, "connect() to " + to + " failed: " + ErrorWords(error));
}

int CRouteProbe::Handshake() {
  const int32_t handshake = HandshakeOf(m_settings.proxyType);
  if (handshake == HANDSHAKE_NONE) return 0;
  const bool login = m_login.user[0] != '\0';
  const STEP_REQUEST request{m_settings.addressOut, m_settings.portOut, m_socks4Address,
                             m_login.user,          m_login.password,  m_login.authorization};
  // The loop has no step expression because the next step depends on the reply just received;
  // StepAfterGrant returns null when the handshake is complete.
  for (const HANDSHAKE_STEP* step = FirstStep(handshake, true); step != nullptr;) {
    uint32_t length = BuildStepRequest(m_buffer, step, request);
    int error = SocketSendWait(m_socket, m_buffer, length, m_timeoutMs);
    // The request may carry the login, so it is wiped before the send's result is looked at, on
    // success and failure alike.
    WipeBytes(m_buffer, length);
    if (error == ETIMEDOUT) {
      return Outcome(m_line, PROBE_NO_REPLY,
                     "The proxy took no request within " + WaitText(m_timeoutMs));
    }
    if (error != 0) {
      return Outcome(m_line, error, "Sending to the proxy failed: " + ErrorWords(error));
    }
    // The expected format depends on whether a user name is set, not on the password.
    const int32_t format = ReplyFormat(step, login);
    uint32_t bytes = 0;
    int32_t verdict = REPLY_PARTIAL;
    if (error = ReadReply(format, &bytes, &verdict); error != 0) return error;
    if (verdict != REPLY_GRANTED) return Refusal(format, bytes, verdict);
    step = StepAfterGrant(step, m_buffer);
  }
  return 0;
}

// The reply gathered until it is judged, within the time-out of its step.
int CRouteProbe::ReadReply(int32_t format, uint32_t* bytes, int32_t* verdict) {
  // Fixed once for the whole reply, so a proxy that sends it in small pieces cannot stretch the
  // wait: with 5000 ms, a first piece after 3000 ms leaves 2000 ms for the rest.
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(m_timeoutMs);
  // One byte is held back for the terminator written behind the received bytes.
  const uint32_t capacity = sizeof m_buffer - 1;
  uint32_t total = 0;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    uint32_t received = 0;
    int error = SocketRecvWait(m_socket, m_buffer + total, capacity - total,
                               static_cast<uint32_t>(std::max<int64_t>(left.count(), 0)),
                               &received);
    if (error == ETIMEDOUT) {
      return Outcome(m_line, PROBE_NO_REPLY,
                     std::string(total == 0 ? "No reply" : "No whole reply") +
                         " from the proxy within " + WaitText(m_timeoutMs));
    }
    if (error != 0) {
      return Outcome(m_line, error, "Receiving from the proxy failed: " + ErrorWords(error));
    }
    if (received == 0) {
      return Outcome(m_line, PROBE_REFUSED, "The proxy closed the connection without a reply");
    }
    total += received;
    m_buffer[total] = '\0';
    uint32_t length;
    *bytes = total;
    *verdict = JudgeProxyReply(format, m_buffer, total, &length);
    // Each round judges all the bytes gathered so far, so it does not matter how the reply is
    // split over receives.
    if (*verdict != REPLY_PARTIAL) return 0;
    // A full buffer must end the loop here: the next receive would have no room, and its 0 bytes
    // would look like a closed connection.
    if (total == capacity) {
      return Outcome(m_line, PROBE_NOT_A_REPLY,
                     "The proxy's reply goes on past " + std::to_string(capacity) + " bytes");
    }
  }
}

// What DescribeRefusal tells of the reply, in printable characters; for a
// SOCKS reply that it leaves to the code, the code.
int CRouteProbe::Refusal(int32_t format, uint32_t bytes, int32_t verdict) {
  char detail[PAIR_DETAIL_SIZE];
  DescribeRefusal(format, m_buffer, bytes, detail, sizeof detail);
  for (char* p = detail; *p != '\0'; ++p) {
    // The text comes from the proxy, so control characters and other unprintable bytes must not
    // reach the one-line result. The cast matters because isprint is undefined for negative
    // values.
    if (!std::isprint(static_cast<unsigned char>(*p))) *p = '?';
  }
  const int code = verdict == REPLY_REFUSED ? PROBE_REFUSED : PROBE_NOT_A_REPLY;
  const char* name = ProxyName(m_settings.proxyType);
  if (format == REPLY_CONNECT) return Outcome(m_line, code, std::string("Proxy answered: ") + detail);
  if (detail[0] != '\0') {
    detail[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(detail[0])));
    return Outcome(m_line, code, detail);
  }
  if (verdict == REPLY_REFUSED) {
    // The second byte of a SOCKS reply is its code. The cast keeps it in 0 to 255: 0xFF reads as
    // 255, not -1, where char is signed.
    int refused = static_cast<unsigned char>(m_buffer[1]);
    return Outcome(m_line, code,
                   std::string(name) + " refused the connection (code " + std::to_string(refused) +
                       ")");
  }
  return Outcome(m_line, code, std::string("The proxy's reply is not a ") + name + " reply");
}

}  // namespace

// Blocks the calling thread until the route is judged, and line must not be null.
int ProbeRoute(const RELAY_SETTINGS& settings, std::string* line) {
  CRouteProbe probe(settings, line);
  return probe.Run();
}
