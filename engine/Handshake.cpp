// Proxy handshakes: CONNECT, SOCKS4 and SOCKS5, each for HTTP (started by
// the client's first data, which waits as the held request) and for mail
// and TCP (started at accept, the server's first bytes relayed first).
#include <strings.h>

#include <cstring>

#include "ProxyMessages.h"
#include "RelayServer.h"
#include "States.h"

namespace {

// The reply to read after each handshake send.
int32_t ReplyStateOf(int32_t sentState) {
  switch (sentState) {
    case STATE_CONNECT_SENT: return STATE_CONNECT_REPLY;
    case STATE_MAIL_CONNECT_SENT: return STATE_MAIL_CONNECT_REPLY;
    case STATE_SOCKS4_SENT: return STATE_SOCKS4_REPLY;
    case STATE_SOCKS5_METHODS_SENT: return STATE_SOCKS5_METHOD_REPLY;
    case STATE_SOCKS5_REQUEST_SENT: return STATE_SOCKS5_REPLY;
    case STATE_MAIL_SOCKS4_SENT: return STATE_MAIL_SOCKS4_REPLY;
    case STATE_MAIL_SOCKS5_METHODS_SENT: return STATE_MAIL_SOCKS5_METHOD_REPLY;
    default: return STATE_MAIL_SOCKS5_REPLY;
  }
}

// The format of the reply read in each reply state.
int32_t ReplyFormatOf(int32_t replyState) {
  switch (replyState) {
    case STATE_SOCKS4_REPLY:
    case STATE_MAIL_SOCKS4_REPLY: return REPLY_SOCKS4;
    case STATE_SOCKS5_METHOD_REPLY:
    case STATE_MAIL_SOCKS5_METHOD_REPLY: return REPLY_SOCKS5_METHOD;
    case STATE_SOCKS5_REPLY:
    case STATE_MAIL_SOCKS5_REPLY: return REPLY_SOCKS5_CONNECT;
    default: return REPLY_CONNECT;
  }
}

}  // namespace

void CRelayServer::StartHandshake(IO_CONTEXT* client, IO_CONTEXT* remote, int32_t handshake,
                                  bool mail) {
  char scratch[PROXY_SCRATCH_SIZE];
  NotePhase(client, PAIR_PHASE_HANDSHAKE);
  switch (handshake) {
    case HANDSHAKE_SOCKS5:
      PostSend(remote, mail ? STATE_MAIL_SOCKS5_METHODS_SENT : STATE_SOCKS5_METHODS_SENT, scratch,
               BuildSocks5Methods(scratch));
      break;
    case HANDSHAKE_SOCKS4:
      PostSend(remote, mail ? STATE_MAIL_SOCKS4_SENT : STATE_SOCKS4_SENT, scratch,
               BuildSocks4Request(scratch, m_portOut, m_destAddress.load()));
      break;
    default:
      if (mail) {
        PostSend(remote, STATE_MAIL_CONNECT_SENT, scratch,
                 BuildConnectRequest(scratch, m_addressOut, m_portOut));
        break;
      }
      if (strcasecmp(client->http.method, "CONNECT") == 0) {
        // The client asks the proxy itself.
        PostSend(remote, STATE_REMOTE_SEND, client->data, client->wsaBuf.len);
        break;
      }
      char host[256];
      uint16_t port;
      ChooseConnectTarget(client->trackMode == TRACK_HTTP10 || client->trackMode == TRACK_HTTP11,
                          client->http.url, m_addressOut, m_portOut, host, &port);
      PostSend(remote, STATE_CONNECT_SENT, scratch, BuildConnectRequest(scratch, host, port));
      break;
  }
}

void CRelayServer::OnHandshake(IO_CONTEXT* client, IO_CONTEXT* remote, int32_t state,
                               uint32_t bytes) {
  if (bytes == 0) {
    NoteEnd(remote, state < STATE_CONNECT_REPLY ? PAIR_END_SERVER_CLOSED : PAIR_END_PROXY_REFUSED);
    ClosePair(remote);
    return;
  }
  if (state < STATE_CONNECT_REPLY) {
    Count(m_outboundBytesSent, bytes);
    if (state == STATE_CONNECT_SENT || state == STATE_MAIL_CONNECT_SENT) {
      AnalyzeSent(remote, state, bytes);
    }
    remote->answerLength = 0;
    PostReplyRecv(remote, ReplyStateOf(state));
    return;
  }
  Count(m_outboundBytesRead, bytes);
  // A reply is gathered over as many receives as it comes in, and judged
  // whole; of a refused CONNECT the client sees the answer, which the
  // relay follows from there as a reply.
  uint32_t total = remote->answerLength + bytes;
  uint32_t length;
  int32_t verdict = JudgeProxyReply(ReplyFormatOf(state), remote->data, total, &length);
  bool shownRefusal = verdict == REPLY_REFUSED && ReplyFormatOf(state) == REPLY_CONNECT &&
                      m_protocol != PROTOCOL_TCP;
  if (verdict == REPLY_PARTIAL && total < remote->capacity) {
    remote->answerLength = total;
    PostReplyRecv(remote, state);
    return;
  }
  remote->answerLength = 0;
  if (verdict != REPLY_GRANTED) NoteRefusal(client, ReplyFormatOf(state), remote->data, total);
  if (verdict != REPLY_GRANTED && !shownRefusal) {
    ClosePair(remote);  // refused, not a reply, or longer than the buffer
    return;
  }
  // Every reply is looked at as text or bytes with a NUL behind it.
  TerminateReceive(remote, total);
  OnProxyReply(client, remote, state, total, verdict == REPLY_GRANTED ? length : 0);
}

// A proxy that would not open the way: its status line (CONNECT), or its
// reply code (SOCKS), and for anything else its first bytes, as they came.
void CRelayServer::NoteRefusal(IO_CONTEXT* client, int32_t format, const char* reply,
                               uint32_t length) {
  int32_t code = 0;
  if (format != REPLY_CONNECT && length >= 2) code = static_cast<unsigned char>(reply[1]);
  if (!NoteEnd(client, PAIR_END_PROXY_REFUSED, code)) return;
  uint32_t shown = 0;
  while (shown < length && shown + 1 < PAIR_DETAIL_SIZE && reply[shown] != '\r' && reply[shown] != '\n' &&
         (format == REPLY_CONNECT || code == 0)) {
    ++shown;
  }
  std::memcpy(client->endDetail, reply, shown);
  client->endDetail[shown] = '\0';
}

// The next receive of a reply lands behind what has come of it.
void CRelayServer::PostReplyRecv(IO_CONTEXT* remote, int32_t state) {
  SOCKET socket = LoadSocket(remote);
  uint32_t gathered = remote->answerLength;
  remote->state = state;
  if (!AttachBuffer(remote)) {
    FailOperation(remote, ENOMEM);
    return;
  }
  BeginPost(remote);
  FinishPost(remote, SocketPostRecv(socket, remote->data + gathered, remote->capacity - gathered,
                                    &remote->overlapped));
}

// The proxy's reply is whole: its first `length` of the `bytes` gathered
// (0 for a refusal shown to the client); what follows came from the server.
void CRelayServer::OnProxyReply(IO_CONTEXT* client, IO_CONTEXT* remote, int32_t state,
                                uint32_t bytes, uint32_t length) {
  char scratch[PROXY_SCRATCH_SIZE];
  uint32_t rest = bytes - length;
  bool tunnelOpen = state == STATE_MAIL_CONNECT_REPLY || state == STATE_MAIL_SOCKS4_REPLY ||
                    state == STATE_MAIL_SOCKS5_REPLY;
  if (m_protocol == PROTOCOL_TCP && tunnelOpen) {
    std::memmove(remote->data, remote->data + length, rest);
    StartLegs(client, remote, rest);
    return;
  }
  switch (state) {
    case STATE_CONNECT_REPLY:
      AnalyzeReceived(remote, STATE_CONNECT_REPLY, bytes);
      if (remote->http.status[0] == '2') {
        // The proxy's answer, and whatever came behind it, go no further.
        PostSend(remote, STATE_REMOTE_SEND, client->data, client->wsaBuf.len);
      } else {
        PostSend(client, STATE_CLIENT_SEND, remote->data, bytes);
      }
      break;
    case STATE_MAIL_CONNECT_REPLY: {
      AnalyzeReceived(remote, STATE_MAIL_CONNECT_REPLY, bytes);
      if (remote->messageComplete == 0) {
        PostRecv(remote, STATE_REMOTE_RECV);
        break;
      }
      uint32_t greetingLength;
      const char* greeting = BehindConnectAnswer(remote->data, bytes, &greetingLength);
      PostSend(client, STATE_CLIENT_SEND, greeting, greetingLength);
      break;
    }
    case STATE_SOCKS4_REPLY:
    case STATE_SOCKS5_REPLY:
      PostSend(remote, STATE_REMOTE_SEND, client->data, client->wsaBuf.len);
      break;
    case STATE_SOCKS5_METHOD_REPLY:
    case STATE_MAIL_SOCKS5_METHOD_REPLY:
      PostSend(remote,
               state == STATE_SOCKS5_METHOD_REPLY ? STATE_SOCKS5_REQUEST_SENT
                                                  : STATE_MAIL_SOCKS5_REQUEST_SENT,
               scratch, BuildSocks5Connect(scratch, m_addressOut, m_portOut));
      break;
    case STATE_MAIL_SOCKS4_REPLY:
    case STATE_MAIL_SOCKS5_REPLY:
      if (rest == 0) {
        PostRecv(remote, STATE_REMOTE_RECV);
        break;
      }
      // The server's greeting came with the reply: it is server data.
      std::memmove(remote->data, remote->data + length, rest);
      TerminateReceive(remote, rest);
      AnalyzeReceived(remote, STATE_REMOTE_RECV, rest);
      PostSend(client, STATE_CLIENT_SEND, remote->data, rest);
      break;
    default:
      break;
  }
}
