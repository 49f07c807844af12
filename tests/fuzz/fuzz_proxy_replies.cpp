// The proxy handshakes on arbitrary bytes: the SOCKS reply judges, replies
// judged as gathered over receives, the HTTP and mail trackers on the
// answer to CONNECT, the choice of the CONNECT target from a parsed URL,
// and the requests built from it and from the destination. Every buffer
// is allocated at its exact size (the host buffer 256 bytes, the scratch
// buffer PROXY_SCRATCH_SIZE) so that ASan sees any access outside it. The
// logins are made of the URL and address texts, as user and password.
//
// Input: | flags | port (2) | url length | url | address length | address | reply |
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "NameResolve.h"
#include "ProxyMessages.h"
#include "ProxyReplyOracle.h"
#include "TrackFuzz.h"

namespace {

std::string_view g_input;

void Check(bool condition, const char* what) {
  if (!condition) Broken(what, "input: " + Hex(g_input));
}

// A C string of at most 255 characters taken from the input.
std::string TakeText(const uint8_t*& p, const uint8_t* end) {
  if (p == end) return {};
  size_t length = *p++;
  if (length > static_cast<size_t>(end - p)) length = static_cast<size_t>(end - p);
  std::string text(reinterpret_cast<const char*>(p), length);
  p += length;
  text.resize(std::strlen(text.c_str()));
  if (text.size() > 255) text.resize(255);
  return text;
}

bool StartsNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && EqualsNoCaseText(text.substr(0, prefix.size()), prefix);
}

void Judges(const unsigned char* reply, uint32_t bytes) {
  bool granted = Socks4Granted(reply, bytes);
  Check(granted == (bytes >= 8 && reply[0] == 0 && reply[1] == 90),
        "SOCKS4: granted is 8 bytes or more beginning 0, 90");
  bool accepted = Socks5MethodAccepted(reply, bytes);
  Check(accepted == (bytes >= 2 && reply[0] == 5 && reply[1] == 0),
        "SOCKS5: the method reply accepts with 5, 0");

  uint32_t length = Socks5ReplyLength(reply, bytes);
  if (length == 0) {
    if (bytes >= 7 && reply[0] == 5 && reply[1] == 0) {
      uint32_t need = 6 + (reply[3] == 3 ? 1u + reply[4] : reply[3] == 4 ? 16u : 4u);
      Check(bytes < need, "SOCKS5: a success reply that is all there is not refused");
    }
    return;
  }
  Check(length <= bytes && length >= 7, "SOCKS5: a reply's length lies within the receive");
  Check(reply[0] == 5 && reply[1] == 0, "SOCKS5: only a success has a length");
  uint32_t byType = 6 + (reply[3] == 3 ? 1u + reply[4] : reply[3] == 4 ? 16u : 4u);
  Check(length == byType, "SOCKS5: the length follows the address type");
  // Judged on its own bytes: what follows it in the receive changes nothing,
  // and one byte less is too short.
  Check(Socks5ReplyLength(reply, length) == length, "SOCKS5: the reply alone has the same length");
  Check(Socks5ReplyLength(reply, length - 1) == 0, "SOCKS5: a reply cut short has no length");
}

// Every format a proxy's reply is judged in.
constexpr int32_t REPLY_FORMATS[] = {REPLY_SOCKS4,         REPLY_SOCKS5_METHOD,
                                     REPLY_SOCKS5_METHOD_LOGIN, REPLY_SOCKS5_LOGIN,
                                     REPLY_SOCKS5_CONNECT, REPLY_CONNECT};

// A reply gathered over receives: every cut of it either waits for more or
// is judged as the whole is, and a grant's length lies within the bytes.
void GatheredJudges(const unsigned char* reply, uint32_t bytes) {
  const char* text = reinterpret_cast<const char*>(reply);
  for (int32_t format : REPLY_FORMATS) {
    uint32_t length = 0;
    int32_t whole = JudgeProxyReply(format, text, bytes, &length);
    if (whole == REPLY_GRANTED) {
      Check(length > 0 && length <= bytes, "a grant's length lies within the reply");
      uint32_t again = 0;
      Check(JudgeProxyReply(format, text, length, &again) == REPLY_GRANTED && again == length,
            "a grant judged on its own bytes is the same grant");
    }
    for (uint32_t cut = 0; cut < bytes && cut < 64; ++cut) {
      int32_t verdict = JudgeProxyReply(format, text, cut, &length);
      Check(verdict == REPLY_PARTIAL || verdict == whole,
            "a reply's first bytes wait for more or are judged as the whole");
    }
  }
  // Whole, the gathered judge grants what the one-receive judges grant, of
  // the length their address type gives.
  uint32_t length = 0;
  bool granted = JudgeProxyReply(REPLY_SOCKS5_CONNECT, text, bytes, &length) == REPLY_GRANTED;
  Check(granted == (Socks5ReplyLength(reply, bytes) != 0) &&
            (!granted || length == Socks5ReplyLength(reply, bytes)),
        "SOCKS5: a gathered connect reply is granted as its address type says");
  granted = JudgeProxyReply(REPLY_SOCKS4, text, bytes, &length) == REPLY_GRANTED;
  Check(granted == Socks4Granted(reply, bytes) && (!granted || length == SOCKS4_REPLY_SIZE),
        "SOCKS4: a gathered reply is granted as 8 bytes beginning 0, 90");
  for (bool offered : {false, true}) {
    granted = JudgeProxyReply(offered ? REPLY_SOCKS5_METHOD_LOGIN : REPLY_SOCKS5_METHOD, text,
                              bytes, &length) == REPLY_GRANTED;
    Check(granted == Socks5MethodPicked(reply, bytes, offered) && (!granted || length == 2),
          "SOCKS5: a method reply is granted for a method offered");
  }
  granted = JudgeProxyReply(REPLY_SOCKS5_LOGIN, text, bytes, &length) == REPLY_GRANTED;
  Check(granted == Socks5LoginGranted(reply, bytes) && (!granted || length == 2),
        "SOCKS5: a login reply is granted as version 1, status 0");
}

std::string Port(uint16_t port) {
  return {static_cast<char>(port >> 8), static_cast<char>(port & 0xFF)};
}

// What a pair's record keeps of a reply that did not grant: a text within
// its room; for the SOCKS5 methods and the login none of the proxy's bytes
// beyond the numbers in the relay's own sentences.
void Refusals(const unsigned char* reply, uint32_t bytes) {
  const char* text = reinterpret_cast<const char*>(reply);
  for (int32_t format : REPLY_FORMATS) {
    uint32_t length = 0;
    int32_t verdict = JudgeProxyReply(format, text, bytes, &length);
    if (verdict != REPLY_REFUSED && verdict != REPLY_INVALID) continue;
    std::unique_ptr<char[]> detail(new char[128]);
    DescribeRefusal(format, text, bytes, detail.get(), 128);
    Check(std::memchr(detail.get(), '\0', 128) != nullptr, "the detail is NUL-terminated");
    std::string shown(detail.get());
    if (bytes < 2 || (format != REPLY_SOCKS5_LOGIN && reply[0] != 5) ||
        (format != REPLY_SOCKS5_METHOD && format != REPLY_SOCKS5_METHOD_LOGIN &&
         format != REPLY_SOCKS5_LOGIN)) {
      continue;
    }
    std::string expected;
    if (format == REPLY_SOCKS5_LOGIN) {
      expected = reply[0] == 1 ? "SOCKS5 login refused (status " + std::to_string(reply[1]) + ")"
                               : "SOCKS5 login reply of version " + std::to_string(reply[0]);
    } else if (reply[1] == 255) {
      expected = format == REPLY_SOCKS5_METHOD ? "proxy wants a login"
                                               : "proxy accepts none of the methods offered";
    } else {
      expected = "proxy picked method " + std::to_string(reply[1]) + ", which was not offered";
    }
    Check(shown == expected, "SOCKS5: a method or login refusal is told in the relay's words");
  }
}

// The base64 of `text` as RFC 4648 has it, written apart from the relay's.
std::string Base64(const std::string& text) {
  static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  uint32_t bits = 0;
  int count = 0;
  for (unsigned char c : text) {
    bits = bits << 8 | c;
    count += 8;
    while (count >= 6) {
      count -= 6;
      out += alphabet[(bits >> count) & 63];
    }
  }
  if (count > 0) out += alphabet[(bits << (6 - count)) & 63];
  while (out.size() % 4 != 0) out += '=';
  return out;
}

// The login in every request that carries it, with the URL and address
// texts as user and password.
void Logins(const std::string& user, const std::string& password, uint16_t port) {
  std::unique_ptr<char[]> scratch(new char[PROXY_SCRATCH_SIZE]);
  std::unique_ptr<char[]> header(new char[PROXY_AUTHORIZATION_MAX + 1]);
  uint32_t n = BuildProxyAuthorization(header.get(), user.c_str(), password.c_str());
  std::string line = user.empty() ? "" : "Proxy-Authorization: Basic " + Base64(user + ":" + password) + "\r\n";
  Check(std::string(header.get()) == line && n == line.size(),
        "Basic: the Base64 of user:password, none without a user");
  n = BuildSocks5Methods(scratch.get(), !user.empty());
  Check(std::string(scratch.get(), n) ==
            (user.empty() ? std::string({5, 1, 0}) : std::string({5, 2, 0, 2})),
        "SOCKS5 methods: user and password offered with a user");
  n = BuildSocks5Login(scratch.get(), user.c_str(), password.c_str());
  Check(std::string(scratch.get(), n) == std::string({1, static_cast<char>(user.size())}) + user +
                                             static_cast<char>(password.size()) + password,
        "SOCKS5 login: version 1, each text after its length");
  n = BuildSocks4Request(scratch.get(), port, HostToNetwork32(0x7F000001), user.c_str());
  Check(std::string(scratch.get(), n) ==
            std::string({4, 1}) + Port(port) + std::string({127, 0, 0, 1}) + user + '\0',
        "SOCKS4: the user in the user id field");
}

// An IPv6 host goes in brackets next to its port, once.
std::string Authority(const std::string& host, uint16_t port) {
  bool bare = host.find(':') != std::string::npos && host[0] != '[';
  return (bare ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

// The SOCKS5 connect request for `host`: an IPv6 literal as its address,
// anything else as a name.
std::string Socks5Request(const std::string& host, uint16_t port) {
  Endpoint literal{};
  std::string request = {5, 1, 0};
  if (host.find(':') != std::string::npos && ParseAddress(host.c_str(), &literal)) {
    if (literal.family == ENDPOINT_IPV6) {
      request += '\x04';
      request.append(reinterpret_cast<const char*>(literal.ipv6), 16);
    } else {
      request += '\x01';
      request.append(reinterpret_cast<const char*>(&literal.ipv4), 4);
    }
  } else {
    request += '\x03';
    request += static_cast<char>(host.size());
    request += host;
  }
  return request + Port(port);
}

void Target(bool http, const std::string& url, const std::string& address, uint16_t portOut) {
  std::unique_ptr<char[]> host(new char[256]);
  uint16_t port = 0;
  ChooseConnectTarget(http, url.c_str(), address.c_str(), portOut, host.get(), &port);
  Check(std::memchr(host.get(), '\0', 256) != nullptr, "the host is NUL-terminated in 256 bytes");

  std::string expectedHost = address;
  uint16_t expectedPort = portOut;
  size_t skip = StartsNoCase(url, "http://") ? 7 : StartsNoCase(url, "https://") ? 8 : 0;
  if (http && skip != 0) {
    std::string_view rest = std::string_view(url).substr(skip);
    rest = rest.substr(0, rest.find('/'));
    expectedPort = skip == 7 ? 80 : 443;
    size_t colon = rest.find(':');
    if (!rest.empty() && rest[0] == '[' && rest.find(']') != std::string_view::npos) {
      size_t close = rest.find(']');
      colon = close + 1 < rest.size() && rest[close + 1] == ':' ? close + 1 : std::string_view::npos;
      if (colon == std::string_view::npos) rest = rest.substr(0, close + 1);
    }
    if (colon != std::string_view::npos) {
      auto value = static_cast<uint16_t>(std::strtoul(url.c_str() + skip + colon + 1, nullptr, 10));
      if (value != 0) expectedPort = value;
      rest = rest.substr(0, colon);
    }
    expectedHost = std::string(rest.substr(0, 255));
  }
  Check(std::string(host.get()) == expectedHost, "the host is the URL's, or the destination");
  Check(port == expectedPort, "the port is the URL's, its scheme's, or the destination's");

  std::unique_ptr<char[]> scratch(new char[PROXY_SCRATCH_SIZE]);
  uint32_t n = BuildConnectRequest(scratch.get(), host.get(), port);
  std::string connect = "CONNECT " + Authority(expectedHost, port) + " HTTP/1.0\r\n\r\n";
  Check(std::string(scratch.get(), n) == connect, "the CONNECT request names the target");

  n = BuildSocks5Connect(scratch.get(), address.c_str(), portOut);
  Check(std::string(scratch.get(), n) == Socks5Request(address, portOut),
        "SOCKS5 connect: version, command, the address by its form, port in network order");

  n = BuildSocks4aRequest(scratch.get(), portOut, address.c_str());
  Check(std::string(scratch.get(), n) ==
            std::string({4, 1}) + Port(portOut) + std::string({0, 0, 0, 1, 0}) + address + '\0',
        "SOCKS4a: version, command, port, 0.0.0.1, no user, the name");
}

// The answer to the relay's CONNECT: the trackers judge it on one receive,
// as the handshake does, then what the tunnel brings follows.
void Answer(std::string_view reply, uint8_t flags) {
  size_t cut = reply.size() > 0 ? (flags * reply.size()) / 256 + 1 : 0;
  FuzzPair http(FOLLOW_HTTP);
  FuzzPair mail((flags & 1) ? FOLLOW_SMTP : FOLLOW_POP3);
  http.FromServer(reply.substr(0, cut), KIND_PROXY_ANSWER);
  mail.FromServer(reply.substr(0, cut), KIND_PROXY_ANSWER);
  http.FromServer(reply.substr(cut));
  mail.FromServer(reply.substr(cut));
}

// A mail session through SOCKS: the server's greeting may come in the
// receive of the reply, behind it.
void MailSocks(const unsigned char* reply, uint32_t bytes, bool socks4) {
  uint32_t length = socks4 ? (Socks4Granted(reply, bytes) ? uint32_t{SOCKS4_REPLY_SIZE} : 0u)
                           : Socks5ReplyLength(reply, bytes);
  if (length == 0) return;
  Check(length <= bytes, "the reply lies within the receive");
  FuzzPair pair(FOLLOW_SMTP);
  pair.FromServer(std::string_view(reinterpret_cast<const char*>(reply) + length, bytes - length));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  g_input = std::string_view(reinterpret_cast<const char*>(data), size);
  const uint8_t flags = data[0];
  const uint16_t portOut = static_cast<uint16_t>(data[1] << 8 | data[2]);
  const uint8_t* p = data + 3;
  const uint8_t* end = data + size;
  std::string url = TakeText(p, end);
  std::string address = TakeText(p, end);
  const uint32_t bytes = static_cast<uint32_t>(end - p);

  // The reply in a block of its exact size.
  std::unique_ptr<unsigned char[]> reply(new unsigned char[bytes == 0 ? 1 : bytes]);
  std::memcpy(reply.get(), p, bytes);

  Judges(reply.get(), bytes);
  GatheredJudges(reply.get(), bytes);
  Refusals(reply.get(), bytes);
  Logins(url, address, portOut);
  Target((flags & 1) != 0, url, address, portOut);
  Answer(std::string_view(reinterpret_cast<const char*>(reply.get()), bytes), flags);
  MailSocks(reply.get(), bytes, (flags & 2) != 0);
  return 0;
}
