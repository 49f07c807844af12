#pragma once
// The proxy handshakes as data: each row is one step, a request the relay
// sends and the reply it waits for, and the state the pair is in while it
// does each. A handshake is its rows in order; HTTP pairs start theirs
// with the client's first request held, mail and TCP pairs at accept.
#include <cstdint>

// What the relay sends in a step.
enum : int32_t {
  SEND_CONNECT_FOR_REQUEST,     // CONNECT to the held request's target
  SEND_CONNECT_TO_DESTINATION,  // CONNECT to Address Out
  SEND_SOCKS4_REQUEST,
  SEND_SOCKS5_METHODS,  // method 2 among them with a login
  SEND_SOCKS5_LOGIN,
  SEND_SOCKS5_CONNECT,
};

// What follows a granted reply.
enum : int32_t {
  GRANT_NEXT_STEP,       // the next row's request
  // The SOCKS5 method the proxy picked: the next row (the login) for a
  // user and password, the row after it for none.
  GRANT_PICKED_METHOD,
  GRANT_HELD_REQUEST,    // the client's held request goes to the server
  // The answer is read as a reply: a 2xx sends the held request on, any
  // other goes to the client.
  GRANT_CONNECT_ANSWER,
  GRANT_MAIL_ANSWER,     // the answer is read to its end, the greeting behind it goes to the client
  GRANT_MAIL_GREETING,   // the server's greeting, if it came behind the reply, goes to the client
};

struct HANDSHAKE_STEP {
  int32_t handshake;   // HANDSHAKE_*
  bool atAccept;       // a mail or TCP pair's, started at accept
  int32_t sentState;   // while the request is sent
  int32_t replyState;  // while the reply is read
  int32_t send;        // SEND_*
  int32_t reply;       // REPLY_*: how the reply is judged
  int32_t onGrant;     // GRANT_*
};

// The first step of a handshake.
const HANDSHAKE_STEP* FirstStep(int32_t handshake, bool atAccept);
// The step that uses `state`, with `*replying` (when given) telling which
// half; null for a state that is no handshake's.
const HANDSHAKE_STEP* StepInState(int32_t state, bool* replying = nullptr);
// The row after `step`.
const HANDSHAKE_STEP* NextStep(const HANDSHAKE_STEP* step);
// The step a granted `reply` to `step` leads to: the next row, or for a
// SOCKS5 method reply the login or the row after it as the method picked;
// null when the handshake is through.
const HANDSHAKE_STEP* StepAfterGrant(const HANDSHAKE_STEP* step, const char* reply);

// How a step's reply is judged (REPLY_*): a SOCKS5 method reply by the
// methods offered, which a login widens.
int32_t ReplyFormat(const HANDSHAKE_STEP* step, bool login);

// What a step's request is made of: the destination it names (for
// SEND_CONNECT_FOR_REQUEST the target of the client's request), its IPv4
// address for a SOCKS4 request (0: the name goes, as SOCKS4a), the login
// (an empty user: none) and the Proxy-Authorization line made of it.
struct STEP_REQUEST {
  const char* host;
  uint16_t port;
  uint32_t socks4Address;
  const char* user;
  const char* password;
  const char* authorization;
};
// The request of `step` into `out` (room for PROXY_SCRATCH_SIZE bytes);
// returns its length.
uint32_t BuildStepRequest(char* out, const HANDSHAKE_STEP* step, const STEP_REQUEST& request);
