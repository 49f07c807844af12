#pragma once
// The bytes of the proxy handshakes, built into a caller's scratch buffer,
// and the tests made on the proxy's replies. Numbers go out in network
// byte order; a reply is judged on all that has come of it.
//
//   SOCKS4 request   | 4 | 1 | port (2) | address (4) | user | 0 |
//   SOCKS4a request  | 4 | 1 | port (2) | 0.0.0.1 | user | 0 | name | 0 |
//   SOCKS5 methods   | 5 | 1 | 0 |             without a login
//                    | 5 | 2 | 0 | 2 |         with one
//   SOCKS5 login     | 1 | UL | user (UL) | PL | password (PL) |   (RFC 1929)
//   SOCKS5 login reply | 1 | status |          0: granted
//   SOCKS5 connect   | 5 | 1 | 0 | 3 | L | host (L) | port (2) |
//                    | 5 | 1 | 0 | 4 | IPv6 address (16) | port (2) |
//                    | 5 | 1 | 0 | 1 | IPv4 address (4) | port (2) |
//   SOCKS5 reply     | 5 | code | 0 | type | address (by type) | port (2) |
//
// With a login, CONNECT (the relay's own, and requests through an HTTP
// proxy) carries "Proxy-Authorization: Basic " and the Base64 of
// "user:password", the bytes as they are given (RFC 7617: UTF-8).
#include <cstdint>

#include "Base64.h"

enum : uint32_t {
  SOCKS4_REQUEST_SIZE = 9,
  SOCKS4_REPLY_SIZE = 8,
  SOCKS5_METHODS_SIZE = 3,
  SOCKS5_USER_PASSWORD = 2,  // the method of a user and password
  // A user name and a password each have at most this many bytes.
  PROXY_LOGIN_MAX = 255,
  // The longest Proxy-Authorization line, its CR LF included.
  PROXY_AUTHORIZATION_MAX = 27 + Base64Length(2 * PROXY_LOGIN_MAX + 1) + 2,
  PROXY_SCRATCH_SIZE = 1024,
};

// A host text with a ':' is an IPv6 literal: next to a port it goes in
// brackets, which it may already have.
bool HostNeedsBrackets(const char* host);

// "CONNECT host:port HTTP/1.0\r\n", an IPv6 literal bracketed, then
// `headers` (whole lines, or empty) and the empty line; returns its length.
// `headers` has at most PROXY_AUTHORIZATION_MAX bytes.
uint32_t BuildConnectRequest(char* out, const char* host, uint16_t port, const char* headers = "");
// "Proxy-Authorization: Basic <base64 of user:password>\r\n" with its NUL,
// into room for PROXY_AUTHORIZATION_MAX + 1 bytes; returns its length, 0
// (and writes an empty text) without a user. Each text has at most
// PROXY_LOGIN_MAX bytes.
uint32_t BuildProxyAuthorization(char* out, const char* user, const char* password);
// `user` (at most PROXY_LOGIN_MAX bytes, empty for none) goes in the user
// id field.
uint32_t BuildSocks4Request(char* out, uint16_t port, uint32_t address, const char* user = "");
// For a destination known only by its name (at most 255 bytes go): the
// proxy looks it up.
uint32_t BuildSocks4aRequest(char* out, uint16_t port, const char* name, const char* user = "");
// False for an IPv6 literal, which no SOCKS4 request can carry.
bool Socks4CanCarry(const char* host);
// Method 2 (user and password) is offered beside method 0 with a login.
uint32_t BuildSocks5Methods(char* out, bool login = false);
// The user and password sub-negotiation; each at most PROXY_LOGIN_MAX bytes.
uint32_t BuildSocks5Login(char* out, const char* user, const char* password);
// A name or a dotted IPv4 address goes as a domain name (at most 255
// bytes), the proxy reading it; an IPv6 literal (brackets and zone
// allowed) as its 16 bytes, or as 4 when it maps an IPv4 address.
uint32_t BuildSocks5Connect(char* out, const char* host, uint16_t port);

// The target of the relay's own CONNECT for a client request whose parsed
// target is `url`: the host and port named by an absolute http:// or
// https:// URL, else the destination; a bracketed IPv6 host keeps its
// brackets. `host` has room for 256 bytes.
void ChooseConnectTarget(bool isHttpRequest, const char* url, const char* addressOut,
                         uint16_t portOut, char* host, uint16_t* port);

// The server data in a receive that may begin with a proxy's answer to
// CONNECT: what follows the answer's empty line when anything does,
// otherwise the whole receive. `text` has a NUL behind its `length` bytes.
const char* BehindConnectAnswer(const char* text, uint32_t length, uint32_t* rest);

// A proxy's reply gathered over one or more receives, judged by its own
// format: SOCKS4 its 8 bytes, a SOCKS5 method reply and login reply their
// 2, a SOCKS5 connect reply as long as its address type says, an answer to
// CONNECT up to the empty line that ends its header block. A method reply
// grants the methods offered, refuses with 255 (none acceptable) and is
// not a reply with any other.
enum : int32_t {
  REPLY_SOCKS4 = 0,
  REPLY_SOCKS5_METHOD = 1,  // method 0 offered
  REPLY_SOCKS5_CONNECT = 2,
  REPLY_CONNECT = 3,
  REPLY_SOCKS5_METHOD_LOGIN = 4,  // methods 0 and 2 offered
  REPLY_SOCKS5_LOGIN = 5,
};
enum : int32_t {
  REPLY_PARTIAL = 0,  // could still be a reply: read on
  REPLY_GRANTED = 1,  // whole and a success; *length is its length
  REPLY_REFUSED = 2,  // a refusal (for CONNECT: its status line is in)
  REPLY_INVALID = 3,  // cannot be a reply of this kind
};
int32_t JudgeProxyReply(int32_t format, const char* reply, uint32_t bytes, uint32_t* length);

// The detail a pair's record keeps of a reply judged refused or invalid,
// written with its NUL into `out` (room for `size` bytes): of an answer
// to CONNECT its status line; of a SOCKS5 method or login reply a sentence
// with the numbers the proxy sent ("SOCKS5 login refused (status 1)",
// "proxy wants a login"); of any other SOCKS reply, whose code the record
// keeps, nothing, or its first bytes up to a line end when its code byte
// is 0.
void DescribeRefusal(int32_t format, const char* reply, uint32_t bytes, char* out, uint32_t size);

// The length of a proxy's whole answer to CONNECT, its empty line
// included, when `answer` holds it; 0 while its header block goes on.
uint32_t ConnectAnswerLength(const char* answer, uint32_t length);
// The answer's first bytes may still begin a grant.
bool ConnectAnswerCanGrant(const char* answer, uint32_t length);
