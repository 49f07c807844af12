/*
 * Runs the CONNECT, SOCKS4 and SOCKS5 handshakes from one constant table, so the functions here
 * keep no state of their own. FirstStep picks the entry row, BuildStepRequest writes what that row
 * sends, and StepInState finds a row again from either of its two states. ReplyFormat says how the
 * reply is judged, and StepAfterGrant turns a granted one into the next row, or null at the end.
 */
#include "HandshakeSteps.h"

#include <iterator>

#include "ProxyMessages.h"
#include "RelayServer.h"
#include "States.h"

namespace {

// Order matters: FirstStep takes the first match, and NextStep and StepAfterGrant move by
// position, so each SOCKS5 group must stay methods, login, connect. A state may stand in one row
// only, or StepInState would stop at the earlier one.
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
      // Written only on a match; with a null result the caller's variable keeps its old value.
      if (replying != nullptr) *replying = step.replyState == state;
      return &step;
    }
  }
  return nullptr;
}

const HANDSHAKE_STEP* NextStep(const HANDSHAKE_STEP* step) {
  // Goes by position and does not compare handshakes: the row after the first CONNECT row is a
  // SOCKS4 one. The grant kinds tested in StepAfterGrant keep a walk inside its own handshake.
  return step + 1 < std::end(STEPS) ? step + 1 : nullptr;
}

const HANDSHAKE_STEP* StepAfterGrant(const HANDSHAKE_STEP* step, const char* reply) {
  switch (step->onGrant) {
    case GRANT_NEXT_STEP:
      return NextStep(step);
    case GRANT_PICKED_METHOD: {
      const HANDSHAKE_STEP* login = NextStep(step);
      // The second byte names the method: 05 02 leads to the login row, 05 00 skips it for the
      // connect row. Any other value skips it too, so the reply must have been judged as granted
      // before.
      bool picked = static_cast<unsigned char>(reply[1]) == SOCKS5_USER_PASSWORD;
      return picked ? login : NextStep(login);
    }
    default:
      return nullptr;
  }
}

int32_t ReplyFormat(const HANDSHAKE_STEP* step, bool login) {
  return step->reply == REPLY_SOCKS5_METHOD && login ? int32_t{REPLY_SOCKS5_METHOD_LOGIN}
                                                     : step->reply;
}

uint32_t BuildStepRequest(char* out, const HANDSHAKE_STEP* step, const STEP_REQUEST& request) {
  switch (step->send) {
    case SEND_CONNECT_FOR_REQUEST:
    case SEND_CONNECT_TO_DESTINATION:
      return BuildConnectRequest(out, request.host, request.port, request.authorization);
    case SEND_SOCKS4_REQUEST:
      return request.socks4Address != 0
                 ? BuildSocks4Request(out, request.port, request.socks4Address, request.user)
                 : BuildSocks4aRequest(out, request.port, request.host, request.user);
    case SEND_SOCKS5_METHODS:
      // `user` is read here, so no login is an empty string and not a null pointer.
      return BuildSocks5Methods(out, request.user[0] != '\0');
    case SEND_SOCKS5_LOGIN:
      return BuildSocks5Login(out, request.user, request.password);
    case SEND_SOCKS5_CONNECT:
      return BuildSocks5Connect(out, request.host, request.port);
  }
  // Reached only when `send` is none of the values above; nothing was written to `out`.
  return 0;
}
