#include "MailTrack.h"

#include <cstring>

#include "TailWindow.h"
#include "TextScan.h"

namespace {

enum : uint32_t {
  LINE_HEAD_MAX = 4,
  REPLY_HEAD_MAX = 5,  // "354" CR LF
  COMMAND_MAX = sizeof(MAIL_TRACK::command) - 1,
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
  return std::strcmp(track.mail.command, word) == 0;
}

void AppendLineHead(MESSAGE_TRACK& track, const char* from, const char* to) {
  uint32_t have = TextLength(track.mail.lineHead, LINE_HEAD_MAX);
  for (; from < to && have < LINE_HEAD_MAX; ++from) track.mail.lineHead[have++] = *from;
  track.mail.lineHead[have] = '\0';
}

// The text of a receive: up to its first NUL.
const char* TextEnd(const char* data, uint32_t bytes) { return data + TextLength(data, bytes); }

const char* NextLf(const char* from, const char* end) {
  return static_cast<const char*>(std::memchr(from, '\n', static_cast<size_t>(end - from)));
}

bool IsFinalHead(const char* head) {
  return TextLength(head, LINE_HEAD_MAX) == LINE_HEAD_MAX && IsDigit(head[0]) && IsDigit(head[1]) &&
         IsDigit(head[2]) && (head[3] == ' ' || head[3] == '\r');
}

// Every command sent has had its reply; a reply with none owed (the
// greeting, or one a server sends of its own) puts the count back in step.
bool AllAnswered(MESSAGE_TRACK& server, const MESSAGE_TRACK& client) {
  if (server.repliesDone < client.requestsSeen) return false;
  server.repliesDone = client.requestsSeen;
  return true;
}

// Follows the server's SMTP reply lines over this receive and tells whether
// the turn is over: the text ends with a final reply line ("ddd " or "ddd"
// CR LF) and every command the client sent has its final line. The line a
// receive ends in may have begun in an earlier one, so the first characters
// of the line in progress are kept in lineHead.
bool SmtpRepliesEnded(MESSAGE_TRACK& track, const MESSAGE_TRACK& peer, const char* data,
                      uint32_t bytes) {
  const char* end = TextEnd(data, bytes);
  bool lastFinal = false;
  for (const char* p = data; p < end;) {
    const char* lf = NextLf(p, end);
    AppendLineHead(track, p, lf != nullptr ? lf : end);
    if (lf == nullptr) break;
    lastFinal = IsFinalHead(track.mail.lineHead);
    if (lastFinal) ++track.repliesDone;
    track.mail.lineHead[0] = '\0';
    p = lf + 1;
  }
  return TailRunEndsWithCrlf(data, static_cast<uint32_t>(end - data)) && lastFinal &&
         AllAnswered(track, peer);
}

// LIST and UIDL list every message only without an argument; with one
// they answer in one line.
bool Pop3ListingCommand(const MESSAGE_TRACK& track) {
  if (CommandIs(track, "RETR") || CommandIs(track, "TOP") || CommandIs(track, "CAPA")) return true;
  return (CommandIs(track, "LIST") || CommandIs(track, "UIDL")) && !track.mail.commandArgument;
}

// The reply now read answers a command whose "+OK" has a listing.
bool ListingOwed(const MESSAGE_TRACK& server, const MESSAGE_TRACK& client) {
  return server.repliesDone < client.requestsSeen &&
         ((client.mail.listingCommands >> (server.repliesDone % 64)) & 1) != 0;
}

// Follows the server's POP3 replies over this receive, one per command in
// the order sent: a reply is its first line, and for a listing command's
// "+OK" everything up to the dot line. The turn is over when the text ends
// with the end of a reply and every command has had its reply.
bool Pop3RepliesEnded(MESSAGE_TRACK& track, const MESSAGE_TRACK& peer, const char* data,
                      uint32_t bytes) {
  const char* end = TextEnd(data, bytes);
  // A listing that goes on from the last receive may end across the cut.
  const char* searchFrom = TailSearchStart(data);
  const char* p = data;
  while (p < end) {
    if (track.mail.lineEnd == LINE_END_TERMINATOR) {
      const char* dot = FindText(searchFrom, end, "\r\n.\r\n");
      if (dot == nullptr) break;
      ++track.repliesDone;
      track.mail.lineEnd = LINE_END_CRLF;
      p = dot + 5;
      continue;
    }
    const char* lf = NextLf(p, end);
    AppendLineHead(track, p, lf != nullptr ? lf : end);
    if (lf == nullptr) break;
    bool listing = StartsWithNoCase(track.mail.lineHead, "+OK") && ListingOwed(track, peer);
    track.mail.lineHead[0] = '\0';
    p = lf + 1;
    if (listing) {
      // The dot line may follow the first line at once: "+OK" CR LF "." CR LF.
      track.mail.lineEnd = LINE_END_TERMINATOR;
      searchFrom = lf - 1;
    } else {
      ++track.repliesDone;
    }
  }
  return p == end && track.mail.lineEnd == LINE_END_CRLF &&
         TailRunEndsWithCrlf(data, static_cast<uint32_t>(end - data)) && AllAnswered(track, peer);
}

// Ends the turn when `ended`; otherwise it goes on and the tail follows.
void EndTurnIf(bool ended, MESSAGE_TRACK& track, char* data, uint32_t bytes) {
  track.messageComplete = ended ? 1 : 0;
  if (!ended) TailKeep(data, bytes);
}

void FollowServerReplies(MESSAGE_TRACK& track, const MESSAGE_TRACK& peer, char* data,
                         uint32_t bytes) {
  bool ended = track.trackMode == TRACK_SMTP ? SmtpRepliesEnded(track, peer, data, bytes)
                                             : Pop3RepliesEnded(track, peer, data, bytes);
  EndTurnIf(ended, track, data, bytes);
}

void BeginProxyAnswer(MESSAGE_TRACK& track, const char* data, uint32_t bytes) {
  const char* blank = FindText(data, data + bytes, "\r\n\r\n");
  if (blank == nullptr) return;
  // A clean tunnel with nothing behind the answer: the greeting is to come.
  if (FindText(data, blank, " 200 ") != nullptr && blank[4] == '\0') track.messageComplete = 0;
}

// The upper-cased first word of a command line, over the part of the line
// in [from, to); a line cut by a receive or a send goes on with the next.
void TakeCommandWord(MESSAGE_TRACK& track, const char* from, const char* to) {
  int32_t line = track.mail.commandOpen & COMMAND_LINE_MASK;
  if (line == COMMAND_CLOSED) {
    track.mail.command[0] = '\0';
    track.mail.commandArgument = 0;
    line = COMMAND_IN_WORD;
  }
  uint32_t have = TextLength(track.mail.command, COMMAND_MAX);
  for (const char* p = from; p < to && line == COMMAND_IN_WORD; ++p) {
    if (*p == ' ' || *p == '\r' || have == COMMAND_MAX) {
      if (*p == ' ') track.mail.commandArgument = 1;
      line = COMMAND_WORD_ENDED;
    } else {
      track.mail.command[have++] = UpperAscii(*p);
    }
  }
  track.mail.command[have] = '\0';
  track.mail.commandOpen = (track.mail.commandOpen & ~COMMAND_LINE_MASK) | line;
}

// One more command or mail text owed a reply, by its number: POP3 notes
// whether the reply to it has a listing.
void OweReply(MESSAGE_TRACK& track, bool listing) {
  uint64_t bit = uint64_t{1} << (track.requestsSeen % 64);
  track.mail.listingCommands =
      listing ? (track.mail.listingCommands | bit) : (track.mail.listingCommands & ~bit);
  ++track.requestsSeen;
}

// Counts the command lines the client sends, each ended by its LF (as
// servers read them): a client may pipeline many in one write.
void CountCommandLines(MESSAGE_TRACK& track, const char* from, const char* end) {
  for (const char* p = from; p < end;) {
    const char* lf = NextLf(p, end);
    TakeCommandWord(track, p, lf != nullptr ? lf : end);
    if (lf == nullptr) return;
    OweReply(track, track.trackMode == TRACK_POP3 && Pop3ListingCommand(track));
    track.mail.commandOpen = COMMAND_CLOSED;
    p = lf + 1;
  }
}

// The client's turn: command lines, complete when the text ends with CR LF;
// or, after a 354, the mail text up to its dot line and any commands
// pipelined behind it.
void FollowClientText(MESSAGE_TRACK& track, char* data, uint32_t bytes) {
  const char* end = TextEnd(data, bytes);
  const char* commands = data;
  if (track.mail.lineEnd == LINE_END_TERMINATOR) {
    const char* dot = FindText(TailSearchStart(data), end, "\r\n.\r\n");
    if (dot == nullptr) {
      EndTurnIf(false, track, data, bytes);
      return;
    }
    OweReply(track, false);
    track.mail.lineEnd = LINE_END_CRLF;
    track.mail.commandOpen = COMMAND_CLOSED;
    commands = dot + 5;
  }
  CountCommandLines(track, commands, end);
  EndTurnIf(TailRunEndsWithCrlf(data, static_cast<uint32_t>(end - data)), track, data, bytes);
}

void EnterMailText(MESSAGE_TRACK& track, char* data) {
  track.receivedBytes = 0;
  track.expectedBytes = 0;
  track.trackMode = TRACK_SMTP;
  track.mail.lineEnd = LINE_END_TERMINATOR;
  track.mail.lineHead[0] = '\0';
  track.mail.replyHead[0] = '\0';
  track.beganMessage = 0;
  TailClear(data);
  track.messageComplete = 0;
}

// The server's reply lines sent to the client: one beginning "354 " or
// "354" CR LF sends the client to its mail text. With commands pipelined
// it is the last of several replies. A send may end before a line's first
// characters tell; they are then kept in replyHead and the next send goes
// on with the same line.
void FollowSentReply(MESSAGE_TRACK& track, char* data, uint32_t length) {
  const char* end = TextEnd(data, length);
  const char* p = data;
  while (p < end) {
    if (!track.mail.replyLineOpen) {
      uint32_t have = TextLength(track.mail.replyHead, REPLY_HEAD_MAX);
      bool lineEnded = false;
      while (p < end && have < REPLY_HEAD_MAX && !lineEnded) {
        lineEnded = *p == '\n';
        track.mail.replyHead[have++] = *p++;
      }
      track.mail.replyHead[have] = '\0';
      const char* head = track.mail.replyHead;
      if (StartsWith(head, "354 ") || std::strcmp(head, "354\r\n") == 0) {
        EnterMailText(track, data);
        return;
      }
      bool mayStill =
          std::strncmp(head, "354 ", have) == 0 || std::strncmp(head, "354\r\n", have) == 0;
      if (mayStill && p == end) break;
      track.mail.replyHead[0] = '\0';
      if (lineEnded) continue;
      track.mail.replyLineOpen = 1;
    }
    const char* lf = NextLf(p, end);
    if (lf == nullptr) break;
    track.mail.replyLineOpen = 0;
    p = lf + 1;
  }
  // Behind a NUL nothing tells where a line begins: the line is taken to go on.
  if (end < data + length) {
    track.mail.replyHead[0] = '\0';
    track.mail.replyLineOpen = 1;
  }
}

// The upper-cased first word of the first line sent. A line sent without
// its CR LF is continued by the next send, so a command split across
// receives still yields its whole word.
void RememberCommand(MESSAGE_TRACK& track, const char* data, uint32_t length) {
  bool afterCr = (track.mail.commandOpen & COMMAND_AFTER_CR) != 0;
  const char* crlf = (afterCr && data[0] == '\n') ? data : FindText(data, data + length, "\r\n");
  const char* lineEnd = crlf ? crlf : TextEnd(data, length);
  afterCr = crlf == nullptr && lineEnd > data && lineEnd[-1] == '\r';
  if (afterCr) --lineEnd;
  TakeCommandWord(track, data, lineEnd);
  int32_t line = crlf != nullptr ? COMMAND_CLOSED : (track.mail.commandOpen & COMMAND_LINE_MASK);
  track.mail.commandOpen = line | (afterCr ? COMMAND_AFTER_CR : 0);
}

}  // namespace

void MailBegin(int32_t follow, TRACK_KIND kind, MESSAGE_TRACK& track, const MESSAGE_TRACK& peer,
               char* data, uint32_t bytes) {
  track.trackMode = follow == FOLLOW_SMTP ? TRACK_SMTP : TRACK_POP3;
  if (kind == KIND_PROXY_ANSWER) {
    BeginProxyAnswer(track, data, bytes);
  } else if (kind == KIND_SERVER_DATA) {
    // Data through a CONNECT tunnel before the client's first command.
    if (CommandIs(track, "CONNECT")) return;
    track.mail.lineEnd = follow == FOLLOW_SMTP ? LINE_END_SMTP_REPLY : LINE_END_CRLF;
    FollowServerReplies(track, peer, data, bytes);
  } else if (kind == KIND_CLIENT_DATA) {
    track.mail.lineEnd = LINE_END_CRLF;
    FollowClientText(track, data, bytes);
  }
}

void MailContinue(TRACK_KIND kind, MESSAGE_TRACK& track, const MESSAGE_TRACK& peer, char* data,
                  uint32_t bytes) {
  if (kind == KIND_CLIENT_DATA) {
    FollowClientText(track, data, bytes);
  } else if (CommandIs(track, "CONNECT")) {
    track.messageComplete = 1;  // the greeting that follows a clean CONNECT answer
  } else {
    FollowServerReplies(track, peer, data, bytes);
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
