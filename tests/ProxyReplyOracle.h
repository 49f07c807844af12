#pragma once
// The proxy replies judged on the bytes of one receive, written apart from
// the relay's own judge: the tests and the fuzz target hold the relay's
// verdicts on gathered replies against these.
#include <cstdint>

#include "ProxyMessages.h"

inline bool Socks4Granted(const unsigned char* reply, uint32_t bytes) {
  return bytes >= SOCKS4_REPLY_SIZE && reply[0] == 0 && reply[1] == 90;
}

inline bool Socks5MethodAccepted(const unsigned char* reply, uint32_t bytes) {
  return bytes >= 2 && reply[0] == 5 && reply[1] == 0;
}

// The proxy picked a method that was offered: none, or with a login also
// user and password (2).
inline bool Socks5MethodPicked(const unsigned char* reply, uint32_t bytes, bool loginOffered) {
  return Socks5MethodAccepted(reply, bytes) ||
         (loginOffered && bytes >= 2 && reply[0] == 5 && reply[1] == 2);
}

// RFC 1929: version 1, status 0.
inline bool Socks5LoginGranted(const unsigned char* reply, uint32_t bytes) {
  return bytes >= 2 && reply[0] == 1 && reply[1] == 0;
}

// The length of a successful SOCKS5 connect reply, or 0 when the reply is
// short or not a success: 4 bytes of header, the address by its type (a
// length byte and the name, 16 bytes of IPv6, else 4 of IPv4), 2 of port.
inline uint32_t Socks5ReplyLength(const unsigned char* reply, uint32_t bytes) {
  if (bytes < 7 || reply[0] != 5 || reply[1] != 0) return 0;
  uint32_t address = reply[3] == 3 ? 1u + reply[4] : reply[3] == 4 ? 16u : 4u;
  uint32_t length = 4 + address + 2;
  return bytes >= length ? length : 0;
}

// The answer's status line grants the tunnel: "HTTP/1.x 2xx ".
inline bool ConnectAnswerGranted(const char* answer, uint32_t length) {
  return length > 12 && (answer[12] == ' ' || answer[12] == '\r') &&
         ConnectAnswerCanGrant(answer, length);
}
