#include "HandshakeSteps.h"

#include <iterator>

#include "ProxyMessages.h"
#include "RelayServer.h"
#include "States.h"

namespace {

constexpr HANDSHAKE_STEP STEPS[] = {
    // handshake, at accept, sent state, reply state, send, reply, on grant
    {HANDSHAKE_CONNECT, false, STATE_CONNECT_SENT, STATE_CONNECT_REPLY, SEND_CONNECT_FOR_REQUEST,
     REPLY_CONNECT, GRANT_CONNECT_ANSWER},
    {HANDSHAKE_SOCKS4, false, STATE_SOCKS4_SENT, STATE_SOCKS4_REPLY, SEND_SOCKS4_REQUEST,
     REPLY_SOCKS4, GRANT_HELD_REQUEST},
    {HANDSHAKE_SOCKS5, false, STATE_SOCKS5_METHODS_SENT, STATE_SOCKS5_METHOD_REPLY,
     SEND_SOCKS5_METHODS, REPLY_SOCKS5_METHOD, GRANT_PICKED_METHOD},
    {HANDSHAKE_SOCKS5, false, STATE_SOCKS5_LOGIN_SENT, STATE_SOCKS5_LOGIN_REPLY,
     SEND_SOCKS5_LOGIN, REPLY_SOCKS5_LOGIN, GRANT_NEXT_STEP},
    {HANDSHAKE_SOCKS5, false, STATE_SOCKS5_REQUEST_SENT, STATE_SOCKS5_REPLY, SEND_SOCKS5_CONNECT,
     REPLY_SOCKS5_CONNECT, GRANT_HELD_REQUEST},
    {HANDSHAKE_CONNECT, true, STATE_MAIL_CONNECT_SENT, STATE_MAIL_CONNECT_REPLY,
     SEND_CONNECT_TO_DESTINATION, REPLY_CONNECT, GRANT_MAIL_ANSWER},
    {HANDSHAKE_SOCKS4, true, STATE_MAIL_SOCKS4_SENT, STATE_MAIL_SOCKS4_REPLY, SEND_SOCKS4_REQUEST,
     REPLY_SOCKS4, GRANT_MAIL_GREETING},
    {HANDSHAKE_SOCKS5, true, STATE_MAIL_SOCKS5_METHODS_SENT, STATE_MAIL_SOCKS5_METHOD_REPLY,
     SEND_SOCKS5_METHODS, REPLY_SOCKS5_METHOD, GRANT_PICKED_METHOD},
    {HANDSHAKE_SOCKS5, true, STATE_MAIL_SOCKS5_LOGIN_SENT, STATE_MAIL_SOCKS5_LOGIN_REPLY,
     SEND_SOCKS5_LOGIN, REPLY_SOCKS5_LOGIN, GRANT_NEXT_STEP},
    {HANDSHAKE_SOCKS5, true, STATE_MAIL_SOCKS5_REQUEST_SENT, STATE_MAIL_SOCKS5_REPLY,
     SEND_SOCKS5_CONNECT, REPLY_SOCKS5_CONNECT, GRANT_MAIL_GREETING},
};

}  // namespace

const HANDSHAKE_STEP* FirstStep(int32_t handshake, bool atAccept) {
  for (const HANDSHAKE_STEP& step : STEPS) {
    if (step.handshake == handshake && step.atAccept == atAccept) return &step;
  }
  return nullptr;
}

const HANDSHAKE_STEP* StepInState(int32_t state, bool* replying) {
  for (const HANDSHAKE_STEP& step : STEPS) {
    if (step.sentState == state || step.replyState == state) {
      if (replying != nullptr) *replying = step.replyState == state;
      return &step;
    }
  }
  return nullptr;
}

const HANDSHAKE_STEP* NextStep(const HANDSHAKE_STEP* step) {
  return step + 1 < std::end(STEPS) ? step + 1 : nullptr;
}
