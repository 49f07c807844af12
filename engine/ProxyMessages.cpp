/*
 * Builds the messages that ask an HTTP, SOCKS4 or SOCKS5 proxy for a connection, and judges the
 * replies. The SOCKS builders write into the caller's buffer without being told its size; cutting
 * texts at 255 bytes is what bounds their output. Nothing is remembered between calls, so
 * JudgeProxyReply must be given the reply from its first byte each time more has arrived, until it
 * no longer says REPLY_PARTIAL. DescribeRefusal then turns the same bytes into a short text for a
 * refused or invalid reply.
 */
#include "ProxyMessages.h"

#include <strings.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "NameResolve.h"
#include "SecretText.h"

namespace {

void PutPort(char* out, uint16_t port) {
  out[0] = static_cast<char>(port >> 8);
  out[1] = static_cast<char>(port & 0xFF);
}

// A text of at most PROXY_LOGIN_MAX bytes and its NUL; returns the bytes put.
uint32_t PutText(char* out, const char* text) {
  // A null text counts as empty and a longer one is cut at 255 bytes, so at most 256 bytes are
  // written, the NUL included.
  size_t length = text != nullptr ? strnlen(text, PROXY_LOGIN_MAX) : 0;
  if (length != 0) std::memcpy(out, text, length);
  out[length] = 0;
  return static_cast<uint32_t>(length + 1);
}

// The longest CONNECT request: its line with a bracketed host of 255, the
// longest login and the empty line.
static_assert(8 + 257 + 6 + 11 + PROXY_AUTHORIZATION_MAX + 2 < PROXY_SCRATCH_SIZE);

}  // namespace

bool HostNeedsBrackets(const char* host) {
  // The first test keeps "[::1]" from being bracketed twice; a name or a dotted address has no
  // colon and goes bare.
  return host[0] != '[' && std::strchr(host, ':') != nullptr;
}

uint32_t BuildConnectRequest(char* out, const char* host, uint16_t port, const char* headers) {
  const bool brackets = HostNeedsBrackets(host);
  // snprintf returns the length the whole text needs, even if it had to cut it. That equals the
  // bytes written only while the request fits, which the assertion above ensures for a host of at
  // most 255 bytes and the longest login line.
  int n = std::snprintf(out, PROXY_SCRATCH_SIZE, "CONNECT %s%s%s:%d HTTP/1.0\r\n%s\r\n",
                        brackets ? "[" : "", host, brackets ? "]" : "", port, headers);
  return n < 0 ? 0 : static_cast<uint32_t>(n);
}

uint32_t BuildProxyAuthorization(char* out, const char* user, const char* password) {
  static constexpr char NAME[] = "Proxy-Authorization: Basic ";
  out[0] = '\0';
  if (user == nullptr || user[0] == '\0') return 0;
  // "user:password" lives here only as long as it takes to encode it.
  unsigned char login[2 * PROXY_LOGIN_MAX + 2];
  // The 1 taken off drops the NUL, and the colon overwrites it. With both texts at their longest,
  // 255 + 1 + 255 and the last NUL fill the 512 bytes of the buffer exactly.
  uint32_t length = PutText(reinterpret_cast<char*>(login), user) - 1;
  login[length++] = ':';
  if (password != nullptr) length += PutText(reinterpret_cast<char*>(login) + length, password) - 1;
  uint32_t written = sizeof NAME - 1;
  std::memcpy(out, NAME, written);
  written += Base64Encode(login, length, out + written);
  WipeBytes(login, sizeof login);
  // Three bytes go: CR, LF and the NUL, which the returned length leaves out.
  std::memcpy(out + written, "\r\n", 3);
  return written + 2;
}

uint32_t BuildSocks4Request(char* out, uint16_t port, uint32_t address, const char* user) {
  out[0] = 4;
  out[1] = 1;
  PutPort(out + 2, port);
  std::memcpy(out + 4, &address, 4);  // already in network byte order
  // The user id field is closed by a NUL even when empty, so a request without a user has 8 + 1 =
  // 9 bytes, SOCKS4_REQUEST_SIZE.
  return 8 + PutText(out + 8, user);
}

uint32_t BuildSocks4aRequest(char* out, uint16_t port, const char* name, const char* user) {
  // 0.0.0.x with x not 0 tells the proxy that the name follows the user id.
  uint32_t length = BuildSocks4Request(out, port, HostToNetwork32(1), user);
  // The length so far counts the user id's NUL, so the name starts right behind it.
  size_t nameLength = strnlen(name, 255);
  std::memcpy(out + length, name, nameLength);
  out[length + nameLength] = 0;
  return static_cast<uint32_t>(length + nameLength + 1);
}

bool Socks4CanCarry(const char* host) {
  Endpoint address{};
  // A text that does not parse as an address is taken for a name, which SOCKS4a can carry.
  return !ParseAddress(host, &address) || address.family != ENDPOINT_IPV6;
}

uint32_t BuildSocks5Methods(char* out, bool login) {
  out[0] = 5;
  out[1] = login ? 2 : 1;
  out[2] = 0;
  // Written even without a login, so `out` needs room for 4 bytes; the returned length then leaves
  // this one out of the message.
  out[3] = SOCKS5_USER_PASSWORD;
  return login ? SOCKS5_METHODS_SIZE + 1 : SOCKS5_METHODS_SIZE;
}

uint32_t BuildSocks5Login(char* out, const char* user, const char* password) {
  out[0] = 1;
  uint32_t length = 1;
  for (const char* text : {user, password}) {
    // A null or empty text still sends its length byte, as 0. The cut at 255 keeps the length
    // within that one byte.
    auto size = static_cast<uint32_t>(text != nullptr ? strnlen(text, PROXY_LOGIN_MAX) : 0);
    out[length] = static_cast<char>(size);
    if (size != 0) std::memcpy(out + length + 1, text, size);
    length += 1 + size;
  }
  return length;
}

uint32_t BuildSocks5Connect(char* out, const char* host, uint16_t port) {
  out[0] = 5;
  out[1] = 1;
  out[2] = 0;
  Endpoint address{};
  // The colon test comes first so that a dotted IPv4 address is not parsed and goes out as a name.
  // A text with a colon that fails to parse also falls through to the name form.
  if (std::strchr(host, ':') != nullptr && ParseAddress(host, &address)) {
    const bool ipv6 = address.family == ENDPOINT_IPV6;
    const size_t length = ipv6 ? sizeof address.ipv6 : sizeof address.ipv4;
    out[3] = ipv6 ? 4 : 1;
    std::memcpy(out + 4, ipv6 ? static_cast<const void*>(address.ipv6) : &address.ipv4, length);
    PutPort(out + 4 + length, port);
    return static_cast<uint32_t>(6 + length);
  }
  size_t length = strnlen(host, 255);
  out[3] = 3;
  out[4] = static_cast<char>(length);
  std::memcpy(out + 5, host, length);
  PutPort(out + 5 + length, port);
  return static_cast<uint32_t>(7 + length);
}

namespace {

// A SOCKS5 connect reply's length by its address type, from its first 5 bytes.
uint32_t Socks5ReplyExtent(const unsigned char* reply) {
  uint32_t addressLength;
  switch (reply[3]) {
    case 3:
      addressLength = 1u + reply[4];
      break;
    case 4:
      addressLength = 16;
      break;
    default:
      addressLength = 4;
      break;
  }
  // The 6 are version, code, reserved byte, type and the two port bytes. A name of 11 bytes makes
  // 6 + 1 + 11 = 18, an IPv4 address 6 + 4 = 10; an unknown type is measured as IPv4.
  return 6 + addressLength;
}

}  // namespace

void ChooseConnectTarget(bool isHttpRequest, const char* url, const char* addressOut,
                         uint16_t portOut, char* host, uint16_t* port) {
  const char* start = nullptr;
  uint16_t defaultPort = 0;
  // An empty target or a bare path such as "/index.html" names no host, so `start` stays null and
  // the destination is used.
  if (isHttpRequest && url[0] != '\0' && url[0] != '/') {
    if (strncasecmp(url, "http://", 7) == 0) {
      start = url + 7;
      defaultPort = 80;
    } else if (strncasecmp(url, "https://", 8) == 0) {
      start = url + 8;
      defaultPort = 443;
    }
  }
  if (start == nullptr) {
    std::snprintf(host, 256, "%s", addressOut);
    *port = portOut;
    return;
  }
  size_t length = std::strcspn(start, "/");
  const char* colon = static_cast<const char*>(std::memchr(start, ':', length));
  // An IPv6 host's colons are inside its brackets; a port follows them.
  if (start[0] == '[') {
    // For "[::1]:8080/x" the colon found above is the one inside the brackets. The search restarts
    // behind the ']', which gives a length of 5 for "[::1]" and the colon before 8080; without a
    // port the colon becomes null.
    if (const void* close = std::memchr(start, ']', length); close != nullptr) {
      const char* behind = static_cast<const char*>(close) + 1;
      length = static_cast<size_t>(behind - start);
      colon = behind[0] == ':' ? behind : nullptr;
    }
  }
  *port = defaultPort;
  if (colon != nullptr) {
    // atoi's reading of the digits, taken modulo 65536.
    auto value = static_cast<uint16_t>(std::strtoul(colon + 1, nullptr, 10));
    if (value != 0) *port = value;
    length = static_cast<size_t>(colon - start);
  }
  if (length > 255) length = 255;
  std::memcpy(host, start, length);
  host[length] = '\0';
}

const char* BehindConnectAnswer(const char* text, uint32_t length, uint32_t* rest) {
  const char* blank = std::strstr(text, "\r\n\r\n");
  if (blank == nullptr || blank[4] == '\0') {
    *rest = length;
    return text;
  }
  *rest = static_cast<uint32_t>(std::strlen(blank + 4));
  return blank + 4;
}

uint32_t ConnectAnswerLength(const char* answer, uint32_t length) {
  static constexpr char BLANK_LINE[] = "\r\n\r\n";
  // The search is bounded by `length`, so the answer needs no NUL. "HTTP/1.0 200 OK" and its empty
  // line are found at 15 and give 19; a whole answer is never shorter than 4, which leaves 0 free
  // to mean unfinished.
  const void* found = memmem(answer, length, BLANK_LINE, 4);
  if (found == nullptr) return 0;
  return static_cast<uint32_t>(static_cast<const char*>(found) - answer) + 4;
}

namespace {

// The answer's first bytes follow `form`, in which '#' stands for a digit.
bool FollowsForm(const char* answer, uint32_t length, const char* form) {
  // Only the bytes present are compared, so a short beginning such as "HTT", or no bytes at all,
  // still follows the form.
  for (uint32_t i = 0; i < length && form[i] != '\0'; ++i) {
    bool digit = std::isdigit(static_cast<unsigned char>(answer[i])) != 0;
    if (form[i] == '#' ? !digit : answer[i] != form[i]) return false;
  }
  return true;
}

}  // namespace

bool ConnectAnswerCanGrant(const char* answer, uint32_t length) {
  // "HTTP/1.1 200": the version, one blank, three digits, the first a 2.
  return FollowsForm(answer, length, "HTTP/1.# 2##");
}

namespace {

int32_t JudgeConnectAnswer(const char* answer, uint32_t bytes, uint32_t* length) {
  // "HTTP/1.1 403": the version, one blank, three digits.
  if (!FollowsForm(answer, bytes, "HTTP/1.# ###")) return REPLY_INVALID;
  // The byte behind the three digits must end the code, so "HTTP/1.1 2000" is rejected; it can be
  // tested only once 13 bytes are in.
  if (bytes > 12 && answer[12] != ' ' && answer[12] != '\r') return REPLY_INVALID;
  // The form has already matched, so this fails only when the first digit of the code is in and is
  // not 2. A shorter beginning passes and comes out as partial below.
  if (!ConnectAnswerCanGrant(answer, bytes)) {
    // A refusal, shown to the client once its status line is in.
    return memmem(answer, bytes, "\r\n", 2) != nullptr ? REPLY_REFUSED : REPLY_PARTIAL;
  }
  *length = ConnectAnswerLength(answer, bytes);
  return *length == 0 ? REPLY_PARTIAL : REPLY_GRANTED;
}

}  // namespace

int32_t JudgeProxyReply(int32_t format, const char* reply, uint32_t bytes, uint32_t* length) {
  // Read as unsigned so that a byte of 255 compares equal to 0xFF where char is signed.
  const auto* b = reinterpret_cast<const unsigned char*>(reply);
  *length = 0;
  switch (format) {
    case REPLY_SOCKS4:
      // Each byte is judged as soon as it is in: a wrong first byte or a code other than 90
      // settles the verdict without waiting for all 8 bytes.
      if (bytes >= 1 && b[0] != 0) return REPLY_INVALID;
      if (bytes >= 2 && b[1] != 90) return REPLY_REFUSED;
      if (bytes < SOCKS4_REPLY_SIZE) return REPLY_PARTIAL;
      *length = SOCKS4_REPLY_SIZE;
      return REPLY_GRANTED;
    case REPLY_SOCKS5_METHOD:
    case REPLY_SOCKS5_METHOD_LOGIN:
      if (bytes >= 1 && b[0] != 5) return REPLY_INVALID;
      if (bytes < 2) return REPLY_PARTIAL;
      if (b[1] == 0xFF) return REPLY_REFUSED;
      // A method that was not offered is no answer to the offer.
      if (b[1] != 0 && (b[1] != SOCKS5_USER_PASSWORD || format != REPLY_SOCKS5_METHOD_LOGIN)) {
        return REPLY_INVALID;
      }
      *length = 2;
      return REPLY_GRANTED;
    case REPLY_SOCKS5_LOGIN:
      if (bytes >= 1 && b[0] != 1) return REPLY_INVALID;
      if (bytes < 2) return REPLY_PARTIAL;
      if (b[1] != 0) return REPLY_REFUSED;
      *length = 2;
      return REPLY_GRANTED;
    case REPLY_SOCKS5_CONNECT: {
      if (bytes >= 1 && b[0] != 5) return REPLY_INVALID;
      if (bytes >= 2 && b[1] != 0) return REPLY_REFUSED;
      // Socks5ReplyExtent reads the fifth byte, the length of a name, so it must not be called
      // with fewer.
      if (bytes < 5) return REPLY_PARTIAL;
      uint32_t whole = Socks5ReplyExtent(b);
      // Bytes beyond the reply are allowed; *length covers the reply alone, so the caller can tell
      // where they begin.
      if (bytes < whole) return REPLY_PARTIAL;
      *length = whole;
      return REPLY_GRANTED;
    }
    default:
      return JudgeConnectAnswer(reply, bytes, length);
  }
}

void DescribeRefusal(int32_t format, const char* reply, uint32_t bytes, char* out, uint32_t size) {
  const auto* b = reinterpret_cast<const unsigned char*>(reply);
  // Stays negative unless a sentence is written below, and then the reply's own bytes are used
  // instead.
  int n = -1;
  const bool methods = format == REPLY_SOCKS5_METHOD || format == REPLY_SOCKS5_METHOD_LOGIN;
  if (methods && bytes >= 2 && b[0] == 5) {
    if (b[1] == 0xFF) {
      n = std::snprintf(out, size, "%s",
                        format == REPLY_SOCKS5_METHOD ? "proxy wants a login"
                                                      : "proxy accepts none of the methods offered");
    } else {
      n = std::snprintf(out, size, "proxy picked method %d, which was not offered", b[1]);
    }
  } else if (format == REPLY_SOCKS5_LOGIN && bytes >= 2) {
    n = b[0] == 1 ? std::snprintf(out, size, "SOCKS5 login refused (status %d)", b[1])
                  : std::snprintf(out, size, "SOCKS5 login reply of version %d", b[0]);
  }
  if (n >= 0 || size == 0) return;
  uint32_t shown = 0;
  // For a SOCKS reply with a nonzero second byte the loop does not run, and the text comes out
  // empty.
  const bool code = format != REPLY_CONNECT && bytes >= 2 && b[1] != 0;
  // The test on shown + 1 keeps a byte for the NUL: with a size of 128 at most 127 bytes are
  // copied.
  while (!code && shown < bytes && shown + 1 < size && reply[shown] != '\r' &&
         reply[shown] != '\n') {
    ++shown;
  }
  std::memcpy(out, reply, shown);
  out[shown] = '\0';
}
