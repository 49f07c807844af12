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
