#include "MailTrack.h"

#include <cstring>

#include "TailWindow.h"
#include "TextScan.h"

namespace {

enum : uint32_t {
  LINE_HEAD_MAX = 4,
  REPLY_HEAD_MAX = 5,  // "354" CR LF
  COMMAND_MAX = sizeof(MESSAGE_TRACK::command) - 1,
};

// commandOpen: the state of the line in its low bits, and whether the last
// send ended with a CR that the next send's LF may complete.
enum : int32_t {
  COMMAND_CLOSED = 0,
  COMMAND_IN_WORD = 1,
  COMMAND_WORD_ENDED = 2,
  COMMAND_LINE_MASK = 3,
  COMMAND_AFTER_CR = 4,
};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool CommandIs(const MESSAGE_TRACK& track, const char* word) {
  return std::strcmp(track.command, word) == 0;
}

void AppendLineHead(MESSAGE_TRACK& track, const char* from, const char* to) {
  uint32_t have = TextLength(track.lineHead, LINE_HEAD_MAX);
  for (; from < to && have < LINE_HEAD_MAX; ++from) track.lineHead[have++] = *from;
  track.lineHead[have] = '\0';
}

// Follows the SMTP reply over this receive's text (`length` bytes, no NUL
// among them) and tells whether it now ends with a final reply line. The
// line a receive ends in may have begun in an earlier one, so the first
// characters of the line in progress are kept in lineHead.
bool SmtpReplyEnded(MESSAGE_TRACK& track, const char* data, uint32_t length) {
  bool lineEnded = TailRunEndsWithCrlf(data, length);
  const char* lastLineEnd = data + (lineEnded ? length - 1 : length);
  const char* lineStart = lastLineEnd;
  while (lineStart > data && lineStart[-1] != '\n') --lineStart;
  if (lineStart > data) track.lineHead[0] = '\0';
  AppendLineHead(track, lineStart, lastLineEnd);
  if (!lineEnded) return false;

  const char* head = track.lineHead;
  bool isFinal = TextLength(head, LINE_HEAD_MAX) == LINE_HEAD_MAX && IsDigit(head[0]) &&
                 IsDigit(head[1]) && IsDigit(head[2]) && (head[3] == ' ' || head[3] == '\r');
  track.lineHead[0] = '\0';
  return isFinal;
}

// Whether a line-based message ends with this receive, by its lineEnd rule.
bool LineMessageEnded(MESSAGE_TRACK& track, const char* data, uint32_t bytes) {
  uint32_t length = TextLength(data, bytes);
  if (track.lineEnd == LINE_END_SMTP_REPLY) return SmtpReplyEnded(track, data, length);
  return TailRunEndsWithCrlf(data, length);
}

// Begins a message that ends at its line end; complete now if it ends here.
void BeginLineMessage(MESSAGE_TRACK& track, int32_t lineEnd, char* data, uint32_t bytes) {
  track.lineEnd = lineEnd;
  if (LineMessageEnded(track, data, bytes)) return;
  track.messageComplete = 0;
  TailKeep(data, bytes);
}

void BeginProxyAnswer(MESSAGE_TRACK& track, const char* data, uint32_t bytes) {
  const char* blank = FindText(data, data + bytes, "\r\n\r\n");
  if (blank == nullptr) return;
  // A clean tunnel with nothing behind the answer: the greeting is to come.
  if (FindText(data, blank, " 200 ") != nullptr && blank[4] == '\0') track.messageComplete = 0;
}

// LIST and UIDL list every message only without an argument; with one
// they answer in one line.
bool Pop3ListingCommand(const MESSAGE_TRACK& track) {
  if (CommandIs(track, "RETR") || CommandIs(track, "TOP") || CommandIs(track, "CAPA")) return true;
  return (CommandIs(track, "LIST") || CommandIs(track, "UIDL")) && !track.commandArgument;
}

bool Pop3MultiLine(const MESSAGE_TRACK& track, const char* data, uint32_t bytes) {
  return StartsWithNoCase(data, "+OK") && Pop3ListingCommand(track) &&
         FindText(data, data + bytes, "\r\n.\r\n") == nullptr;
}

void BeginServerReply(MESSAGE_TRACK& track, char* data, uint32_t bytes) {
  // Data through a CONNECT tunnel before the client's first command.
  if (CommandIs(track, "CONNECT")) return;
  if (track.trackMode == TRACK_SMTP) {
    BeginLineMessage(track, LINE_END_SMTP_REPLY, data, bytes);
  } else if (Pop3MultiLine(track, data, bytes)) {
    track.lineEnd = LINE_END_TERMINATOR;
    track.messageComplete = 0;
    TailKeep(data, bytes);
  } else {
    BeginLineMessage(track, LINE_END_CRLF, data, bytes);
  }
}

void FindTerminator(MESSAGE_TRACK& track, char* data, uint32_t bytes) {
  if (FindText(TailSearchStart(data), data + bytes, "\r\n.\r\n") != nullptr) {
    track.messageComplete = 1;
  } else {
    TailKeep(data, bytes);
  }
}

void EnterMailText(MESSAGE_TRACK& track, char* data) {
  track.receivedBytes = 0;
  track.expectedBytes = 0;
  track.chunked = 0;
  track.trackMode = TRACK_SMTP;
  track.lineEnd = LINE_END_TERMINATOR;
  track.lineHead[0] = '\0';
  track.replyHead[0] = '\0';
  track.beganMessage = 0;
  track.continuePending = 0;
  TailClear(data);
  track.messageComplete = 0;
}

// The server's reply line sent to the client: beginning "354 " or "354"
// CR LF, it sends the client to its mail text. A send may end before the
// line's first characters tell; they are then kept in replyHead and the
// next send goes on with the same line.
void FollowSentReply(MESSAGE_TRACK& track, char* data, uint32_t length) {
  uint32_t have = TextLength(track.replyHead, REPLY_HEAD_MAX);
  uint32_t taken = 0;
  while (taken < length && have < REPLY_HEAD_MAX && data[taken] != '\0') {
    track.replyHead[have++] = data[taken++];
  }
  track.replyHead[have] = '\0';
  const char* head = track.replyHead;
  if (StartsWith(head, "354 ") || StartsWith(head, "354\r\n")) {
    EnterMailText(track, data);
    return;
  }
  bool sendUsedUp = taken == length;
  bool mayStill = std::strncmp(head, "354 ", have) == 0 || std::strncmp(head, "354\r\n", have) == 0;
  if (!sendUsedUp || !mayStill) track.replyHead[0] = '\0';
}

// The upper-cased first word of the first line sent. A line sent without
// its CR LF is continued by the next send, so a command split across
// receives still yields its whole word.
void RememberCommand(MESSAGE_TRACK& track, const char* data, uint32_t length) {
  int32_t line = track.commandOpen & COMMAND_LINE_MASK;
  bool afterCr = (track.commandOpen & COMMAND_AFTER_CR) != 0;
  if (line == COMMAND_CLOSED) {
    track.command[0] = '\0';
    track.commandArgument = 0;
    line = COMMAND_IN_WORD;
  }
  const char* crlf = (afterCr && data[0] == '\n') ? data : FindText(data, data + length, "\r\n");
  const char* lineEnd = crlf ? crlf : data + TextLength(data, length);
  afterCr = crlf == nullptr && lineEnd > data && lineEnd[-1] == '\r';
  if (afterCr) --lineEnd;

  uint32_t have = TextLength(track.command, COMMAND_MAX);
  for (const char* p = data; p < lineEnd && line == COMMAND_IN_WORD; ++p) {
    if (*p == ' ' || have == COMMAND_MAX) {
      if (*p == ' ') track.commandArgument = 1;
      line = COMMAND_WORD_ENDED;
    } else {
      track.command[have++] = UpperAscii(*p);
    }
  }
  track.command[have] = '\0';
  if (crlf != nullptr) line = COMMAND_CLOSED;
  track.commandOpen = line | (afterCr ? COMMAND_AFTER_CR : 0);
}

}  // namespace

void MailBegin(int32_t follow, TRACK_KIND kind, MESSAGE_TRACK& track, char* data, uint32_t bytes) {
  track.trackMode = follow == FOLLOW_SMTP ? TRACK_SMTP : TRACK_POP3;
  if (kind == KIND_PROXY_ANSWER) {
    BeginProxyAnswer(track, data, bytes);
  } else if (kind == KIND_SERVER_DATA) {
    BeginServerReply(track, data, bytes);
  } else if (kind == KIND_CLIENT_DATA) {
    BeginLineMessage(track, LINE_END_CRLF, data, bytes);
  }
}

void MailContinue(MESSAGE_TRACK& track, char* data, uint32_t bytes) {
  // The greeting that follows a clean CONNECT answer.
  if (CommandIs(track, "CONNECT")) {
    track.messageComplete = 1;
    return;
  }
  if (track.lineEnd == LINE_END_TERMINATOR) {
    FindTerminator(track, data, bytes);
  } else if (LineMessageEnded(track, data, bytes)) {
    track.messageComplete = 1;
  } else {
    TailKeep(data, bytes);
  }
}

void MailSent(int32_t follow, TRACK_KIND kind, MESSAGE_TRACK& track, char* data, uint32_t length) {
  if (follow != FOLLOW_SMTP && follow != FOLLOW_POP3) return;
  if (kind == KIND_SENT_TO_CLIENT) {
    if (follow == FOLLOW_SMTP) FollowSentReply(track, data, length);
  } else if (kind == KIND_SENT_TO_SERVER || kind == KIND_OWN_CONNECT) {
    RememberCommand(track, data, length);
  }
}
