#include "MessageTrack.h"

#include <strings.h>

#include <cstdint>
#include <cstring>

#include "HttpTrack.h"
#include "MailTrack.h"
#include "TailWindow.h"

namespace {

bool IsMail(int32_t follow) { return follow == FOLLOW_SMTP || follow == FOLLOW_POP3; }

// The record set for a message whose first `bytes` bytes have come.
void ResetFields(int32_t follow, MESSAGE_TRACK& track, uint32_t bytes) {
  track.receivedBytes = bytes;
  track.trackMode = TRACK_NONE;
  track.expectedBytes = 0;
  track.closeAfterReply = 0;
  track.beganMessage = 1;
  if (IsMail(follow)) {
    MAIL_TRACK& mail = track.mail;
    mail.lineEnd = 0;
    std::memset(mail.lineHead, 0, sizeof mail.lineHead);
    return;
  }
  HTTP_TRACK& http = track.http;
  http.chunked = 0;
  http.readUntilClose = 0;
  std::memset(http.method, 0, sizeof http.method);
  std::memset(http.status, 0, sizeof http.status);
  std::memset(http.url, 0, sizeof http.url);
  http.continuePending = 0;
  http.httpPart = HTTP_PART_BODY;
  http.headerSeen = 0;
  http.headerLength = 0;
  http.headerLineLength = 0;
  http.headerLineState = 0;
  http.headerValueMatched = 0;
  http.lineState = 0;
  http.lineTargetAt = 0;
  http.lineUrlLength = 0;
  http.lineVersionAt[0] = 0;
  http.lineVersionAt[1] = 0;
  http.restartAt = 0;
  http.endedInTurn = 0;
}

void ResetForMessage(int32_t follow, MESSAGE_TRACK& track, char* data, uint32_t bytes) {
  ResetFields(follow, track, bytes);
  TailClear(data);
}

// Messages that ended inside this receive with more behind them: each next
// one is read as a message of its own, from where the last one ended. The
// relayed bytes are not touched: the tail stays the receive's. `base` is
// the message offset at which `data` begins.
void FollowBehind(TRACK_KIND kind, MESSAGE_TRACK& track, const MESSAGE_TRACK& peer,
                  const char* data, uint32_t bytes, uint64_t base) {
  // Whether the receive began with a message stays what it was.
  const int32_t began = track.beganMessage;
  for (;;) {
    if (track.http.restartAt == 0) HttpEnded(kind, track, peer, bytes, base);
    if (track.http.restartAt == 0) break;
    uint32_t at = track.http.restartAt;
    data += at;
    bytes -= at;
    base = 0;
    ResetFields(FOLLOW_HTTP, track, bytes);
    track.messageComplete = 1;  // as for any message that begins
    HttpBegin(kind, track, peer, data, bytes);
  }
  track.beganMessage = began;
}

// HTTP looks back one byte into the tail for a CR LF cut between two
// receives, so the tail follows every receive after which the message (or
// a request waiting for "100 Continue") goes on.
void KeepHttpTail(const MESSAGE_TRACK& track, char* data, uint32_t bytes) {
  if (!track.messageComplete || track.http.continuePending) TailKeep(data, bytes);
}

void BeginMessage(int32_t follow, TRACK_KIND kind, MESSAGE_TRACK& track,
                  const MESSAGE_TRACK& peer, char* data, uint32_t bytes) {
  ResetForMessage(follow, track, data, bytes);
  if (IsMail(follow)) {
    MailBegin(follow, kind, track, peer, data, bytes);
  } else if (follow == FOLLOW_HTTP) {
    HttpBegin(kind, track, peer, data, bytes);
    FollowBehind(kind, track, peer, data, bytes, 0);
    KeepHttpTail(track, data, bytes);
  }
}

void ContinueMessage(TRACK_KIND kind, MESSAGE_TRACK& track, const MESSAGE_TRACK& peer,
                     char* data, uint32_t bytes) {
  uint64_t base = track.receivedBytes;
  track.receivedBytes += bytes;
  track.beganMessage = 0;
  if (track.trackMode == TRACK_SMTP || track.trackMode == TRACK_POP3) {
    MailContinue(kind, track, peer, data, bytes);
  } else if (track.http.readUntilClose) {
    TailKeep(data, bytes);  // nothing but the close ends such a body
  } else {
    HttpContinue(track, peer, data, bytes, base);
    FollowBehind(kind, track, peer, data, bytes, base);
    KeepHttpTail(track, data, bytes);
  }
}

}  // namespace

void TrackReceived(int32_t follow, TRACK_KIND kind, MESSAGE_TRACK& track,
                   const MESSAGE_TRACK& peer, char* data, uint32_t bytes) {
  if (follow == FOLLOW_HTTP) {
    HTTP_TRACK& http = track.http;
    if (track.messageComplete && http.continuePending) {
      // The server has answered the header block of a request that waits
      // for "100 Continue": after an interim reply this receive is its body.
      http.continuePending = 0;
      if (kind == KIND_CLIENT_DATA && peer.http.status[0] == '1') track.messageComplete = 0;
    }
    if (http.endedInTurn) {
      http.endedInTurn = 0;
      track.messageComplete = 1;  // the next message of the turn begins here
    }
  }
  if (track.messageComplete) {
    BeginMessage(follow, kind, track, peer, data, bytes);
  } else {
    ContinueMessage(kind, track, peer, data, bytes);
  }
}

void TrackSent(int32_t follow, TRACK_KIND kind, MESSAGE_TRACK& track, char* data,
               uint32_t length) {
  if (IsMail(follow)) MailSent(follow, kind, track, data, length);
}

bool TrackBeganMessage(const MESSAGE_TRACK& track) {
  return track.beganMessage != 0;
}

bool TrackHeaderOpen(int32_t follow, const MESSAGE_TRACK& track) {
  return follow == FOLLOW_HTTP && track.messageComplete == 0 &&
         (track.http.httpPart == HTTP_PART_REQUEST_LINE ||
          track.http.httpPart == HTTP_PART_REQUEST_HEAD);
}

uint32_t TrackOpaqueBytes(int32_t follow, const MESSAGE_TRACK& track) {
  if (follow != FOLLOW_HTTP || track.messageComplete || track.http.continuePending) return 0;
  if (track.trackMode != TRACK_HTTP10 && track.trackMode != TRACK_HTTP11) return 0;
  if (track.http.readUntilClose) return UINT32_MAX;
  if (track.http.httpPart != HTTP_PART_BODY) return 0;
  // Chunked, what lies before the next size line is a chunk's data and
  // its CR LF.
  if (track.expectedBytes <= track.receivedBytes) return 0;
  uint64_t left = track.expectedBytes - track.receivedBytes;
  return left < UINT32_MAX ? static_cast<uint32_t>(left) : UINT32_MAX;
}

void TrackSkipped(MESSAGE_TRACK& track, uint32_t bytes) {
  track.receivedBytes += bytes;
  track.beganMessage = 0;
  if (!track.http.readUntilClose) {
    track.messageComplete = track.receivedBytes >= track.expectedBytes;
  }
}

namespace {

// The last line of a reply that ends with CR LF, as the send left it.
bool LastLineBegins(const char* sent, uint32_t length, const char* code) {
  if (length < 2 || sent[length - 2] != '\r' || sent[length - 1] != '\n') return false;
  uint32_t start = length - 2;
  while (start > 0 && sent[start - 1] != '\n') --start;
  size_t codeLength = std::strlen(code);
  return length - 2 - start >= codeLength && std::memcmp(sent + start, code, codeLength) == 0;
}

// The reply began in the receive just sent (a server may send more behind
// it), or its last line ended that receive.
bool ReplyBegins(const MESSAGE_TRACK& server, const char* sent, uint32_t length,
                 const char* code) {
  size_t codeLength = std::strlen(code);
  if (server.beganMessage != 0 && length >= codeLength &&
      std::memcmp(sent, code, codeLength) == 0) {
    return true;
  }
  return LastLineBegins(sent, length, code);
}

}  // namespace

bool TrackOpensTunnel(int32_t follow, const MESSAGE_TRACK& client, const MESSAGE_TRACK& server,
                      const char* sent, uint32_t length) {
  switch (follow) {
    case FOLLOW_HTTP:
      return std::memcmp(server.http.status, "101", 4) == 0 ||
             (strncasecmp(client.http.method, "CONNECT", 8) == 0 && server.http.status[0] == '2');
    case FOLLOW_SMTP:
      return std::strcmp(server.mail.command, "STARTTLS") == 0 &&
             ReplyBegins(server, sent, length, "220");
    case FOLLOW_POP3:
      return std::strcmp(server.mail.command, "STLS") == 0 &&
             ReplyBegins(server, sent, length, "+OK");
    default:
      return false;
  }
}
