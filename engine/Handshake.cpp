// The proxy handshakes, walked step by step as HandshakeSteps has them:
// for HTTP started by the client's first data, which waits as the held
// request; for mail and TCP at accept, the server's first bytes relayed
// first.
#include <strings.h>

#include <cerrno>
#include <cstring>

#include "HandshakeSteps.h"
#include "ProxyMessages.h"
#include "ProtocolTraits.h"
#include "RelayServer.h"
#include "RequestRewrite.h"
#include "SecretText.h"
#include "States.h"

void CRelayServer::StartHandshake(IO_CONTEXT* client, IO_CONTEXT* remote, int32_t handshake,
                                  bool mail) {
  NotePhase(client, PAIR_PHASE_HANDSHAKE);
  bool httpConnect = handshake == HANDSHAKE_CONNECT && !mail;
  if (httpConnect && strcasecmp(client->http.method, "CONNECT") == 0) {
    // The client asks the proxy itself, with the relay's login unless it
    // gave its own.
    const char* request = client->data;
    uint32_t length = client->wsaBuf.len;
    if (m_proxyAuthorizationLength != 0 && !HasProxyAuthorization(request, length)) {
      if (!AttachBuffer(remote)) {
        FailOperation(remote, ENOMEM);
        return;
      }
      length = RewriteRequest(remote->data, ContextDataSize(m_bufSizeKB) - 1, request, length,
                              nullptr, 0, m_proxyAuthorization);
      request = remote->data;
    }
    PostSend(remote, STATE_REMOTE_SEND, request, length);
    return;
  }
  SendStep(client, remote, FirstStep(handshake, mail));
}

void CRelayServer::SendStep(IO_CONTEXT* client, IO_CONTEXT* remote, const HANDSHAKE_STEP* step) {
  STEP_REQUEST request{m_addressOut, m_portOut,      remote->socks4Address,
                       m_proxyUser,  m_proxyPassword, m_proxyAuthorization};
  char host[256];
  if (step->send == SEND_CONNECT_FOR_REQUEST) {
    ChooseConnectTarget(client->trackMode == TRACK_HTTP10 || client->trackMode == TRACK_HTTP11,
                        client->http.url, m_addressOut, m_portOut, host, &request.port);
    request.host = host;
  }
  char scratch[PROXY_SCRATCH_SIZE];
  uint32_t length = BuildStepRequest(scratch, step, request);
  PostSend(remote, step->sentState, scratch, length);
  // The send has its own copy; only a request with the login need go.
  if (m_proxyUser[0] != '\0') WipeBytes(scratch, length);
}

void CRelayServer::OnHandshake(IO_CONTEXT* client, IO_CONTEXT* remote, const HANDSHAKE_STEP* step,
                               bool replying, uint32_t bytes) {
  if (bytes == 0) {
    NoteEnd(remote, replying ? PAIR_END_PROXY_REFUSED : PAIR_END_SERVER_CLOSED);
    ClosePair(remote);
    return;
  }
  if (!replying) {
    Count(m_outboundBytesSent, bytes);
    if (step->reply == REPLY_CONNECT) AnalyzeSent(remote, step->sentState, bytes);
    // Nothing of a login stays in the buffer the reply comes into.
    if (m_proxyUser[0] != '\0' && remote->data != nullptr) {
      WipeBytes(remote->data, remote->wsaBuf.len);
    }
    remote->answerLength = 0;
    PostReplyRecv(remote, step->replyState);
    return;
  }
  Count(m_outboundBytesRead, bytes);
  // A reply is gathered over as many receives as it comes in, and judged
  // whole; of a refused CONNECT the client sees the answer, which the
  // relay follows from there as a reply.
  uint32_t total = remote->answerLength + bytes;
  uint32_t length;
  int32_t format = ReplyFormat(step, m_proxyUser[0] != '\0');
  int32_t verdict = JudgeProxyReply(format, remote->data, total, &length);
  bool shownRefusal =
      verdict == REPLY_REFUSED && step->reply == REPLY_CONNECT && m_traits->showsRefusal;
  if (verdict == REPLY_PARTIAL && total < remote->capacity) {
    remote->answerLength = total;
    PostReplyRecv(remote, step->replyState);
    return;
  }
  remote->answerLength = 0;
  if (verdict != REPLY_GRANTED) NoteRefusal(client, format, remote->data, total);
  if (verdict != REPLY_GRANTED && !shownRefusal) {
    ClosePair(remote);  // refused, not a reply, or longer than the buffer
    return;
  }
  // Every reply is looked at as text or bytes with a NUL behind it.
  TerminateReceive(remote, total);
  OnProxyReply(client, remote, step, total, verdict == REPLY_GRANTED ? length : 0);
}

// A proxy that would not open the way: its status line (CONNECT), or its
// reply code (SOCKS) and what DescribeRefusal tells of it.
void CRelayServer::NoteRefusal(IO_CONTEXT* client, int32_t format, const char* reply,
                               uint32_t length) {
  int32_t code = 0;
  if (format != REPLY_CONNECT && length >= 2) code = static_cast<unsigned char>(reply[1]);
  if (!NoteEnd(client, PAIR_END_PROXY_REFUSED, code)) return;
  DescribeRefusal(format, reply, length, client->endDetail, PAIR_DETAIL_SIZE);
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
void CRelayServer::OnProxyReply(IO_CONTEXT* client, IO_CONTEXT* remote,
                                const HANDSHAKE_STEP* step, uint32_t bytes, uint32_t length) {
  uint32_t rest = bytes - length;
  bool last = step->onGrant != GRANT_NEXT_STEP && step->onGrant != GRANT_PICKED_METHOD;
  if (m_traits->fullDuplex && last) {
    std::memmove(remote->data, remote->data + length, rest);
    StartLegs(client, remote, rest);
    return;
  }
  switch (step->onGrant) {
    case GRANT_NEXT_STEP:
    case GRANT_PICKED_METHOD:
      SendStep(client, remote, StepAfterGrant(step, remote->data));
      break;
    case GRANT_HELD_REQUEST:
      PostSend(remote, STATE_REMOTE_SEND, client->data, client->wsaBuf.len);
      break;
    case GRANT_CONNECT_ANSWER:
      AnalyzeReceived(remote, step->replyState, bytes);
      if (remote->http.status[0] == '2') {
        // The proxy's answer, and whatever came behind it, go no further.
        PostSend(remote, STATE_REMOTE_SEND, client->data, client->wsaBuf.len);
      } else {
        PostSend(client, STATE_CLIENT_SEND, remote->data, bytes);
      }
      break;
    case GRANT_MAIL_ANSWER: {
      AnalyzeReceived(remote, step->replyState, bytes);
      if (remote->messageComplete == 0) {
        PostRecv(remote, STATE_REMOTE_RECV);
        break;
      }
      uint32_t greetingLength;
      const char* greeting = BehindConnectAnswer(remote->data, bytes, &greetingLength);
      PostSend(client, STATE_CLIENT_SEND, greeting, greetingLength);
      break;
    }
    case GRANT_MAIL_GREETING:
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
  }
}
