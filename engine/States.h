#pragma once
// What the next completion on a context means. 0 and 1 live on the client
// side, 2, 3 and 6 to 21 on the remote side; 4, 5, 22 and 25 are the
// packets the listener posts for a new pair. 23, 24 and 26 belong to
// full-duplex pairs, where each context drives one direction (its leg):
// it receives on its own socket and sends what it received on the other.
// 27 to 29 are the outbound connect and the drain of a server that ended;
// 30 to 33 the SOCKS5 login (remote side).
#include <cstdint>

enum : int32_t {
  STATE_CLIENT_RECV = 0,
  STATE_CLIENT_SEND = 1,
  STATE_REMOTE_RECV = 2,
  STATE_REMOTE_SEND = 3,
  STATE_START_HTTP = 4,
  STATE_START_MAIL = 5,
  STATE_CONNECT_SENT = 6,
  STATE_MAIL_CONNECT_SENT = 7,
  STATE_SOCKS4_SENT = 8,
  STATE_SOCKS5_METHODS_SENT = 9,
  STATE_SOCKS5_REQUEST_SENT = 10,
  STATE_MAIL_SOCKS4_SENT = 11,
  STATE_MAIL_SOCKS5_METHODS_SENT = 12,
  STATE_MAIL_SOCKS5_REQUEST_SENT = 13,
  STATE_CONNECT_REPLY = 14,
  STATE_MAIL_CONNECT_REPLY = 15,
  STATE_SOCKS4_REPLY = 16,
  STATE_SOCKS5_METHOD_REPLY = 17,
  STATE_SOCKS5_REPLY = 18,
  STATE_MAIL_SOCKS4_REPLY = 19,
  STATE_MAIL_SOCKS5_METHOD_REPLY = 20,
  STATE_MAIL_SOCKS5_REPLY = 21,
  STATE_START_TCP = 22,
  STATE_LEG_RECV = 23,
  STATE_LEG_SEND = 24,
  STATE_START_IDLE = 25,  // a protocol with no meaning: the client is only watched
  STATE_IDLE_RECV = 26,
  // The outbound connect, finished by the pair's loop (remote side).
  STATE_CONNECT = 27,
  // The server ended while the client was read: what it sent before is
  // passed on (remote side: its receive; client side: the send), then the
  // pair ends.
  STATE_DRAIN_RECV = 28,
  STATE_DRAIN_SEND = 29,
  STATE_SOCKS5_LOGIN_SENT = 30,
  STATE_SOCKS5_LOGIN_REPLY = 31,
  STATE_MAIL_SOCKS5_LOGIN_SENT = 32,
  STATE_MAIL_SOCKS5_LOGIN_REPLY = 33,
  STATE_COUNT = 34,
};
