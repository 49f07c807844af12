// The SMTP and POP3 trackers on arbitrary bytes in arbitrary receive
// splits.
//
// flags & 7 picks the scenario:
//   0  SMTP mail text from the client, after DATA and the server's 354
//   1  SMTP replies from the server, after the client's EHLO and up to
//      three NOOPs pipelined behind it (flags bits 3 and 4): one whole
//      reply per command
//   2  POP3: the stream's first line is the client's command, the rest the
//      server's reply; with flags bit 3 a STAT pipelined before it, whose
//      one-line reply comes first
//   3  one command line from the client (POP3, or SMTP with flags bit 3)
//   4  an SMTP conversation, each piece from the client or the server
//   5  a POP3 conversation
//   6  an SMTP conversation behind a proxy: the first server piece is the
//      answer to CONNECT
//   7  the same for POP3
// In 0 to 3 a stream that is one whole message (nothing inside it that
// ends a message early, no NUL) is also fed in one receive: however it is
// cut, it must complete with its last byte and not before.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "TrackFuzz.h"

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool HasNul(std::string_view s) { return s.find('\0') != std::string_view::npos; }

// Ends with its first CR LF.
bool OneLine(std::string_view s) { return !HasNul(s) && s.find("\r\n") == s.size() - 2 && s.size() >= 2; }

// Ends with its first dot line, the only thing that ends mail text.
bool EndsAtFirstDotLine(std::string_view s) {
  return !HasNul(s) && s.size() >= 5 && s.find("\r\n.\r\n") == s.size() - 5;
}

// `count` replies, each lines "ddd-text" CR LF, then one final "ddd text"
// or "ddd" CR LF.
bool WholeSmtpReplies(std::string_view s, size_t count) {
  if (HasNul(s) || s.empty()) return false;
  size_t at = 0;
  size_t finals = 0;
  while (at < s.size()) {
    size_t end = s.find("\r\n", at);
    if (end == std::string_view::npos) return false;
    std::string_view line = s.substr(at, end - at);
    if (line.find_first_of("\r\n") != std::string_view::npos) return false;
    if (line.size() < 3 || !IsDigit(line[0]) || !IsDigit(line[1]) || !IsDigit(line[2])) return false;
    bool final = line.size() == 3 || line[3] == ' ';
    if (!final && line[3] != '-') return false;
    if (final) ++finals;
    at = end + 2;
    if (at == s.size() && !final) return false;
  }
  return finals == count;
}

std::string UpperWord(std::string_view line) {
  std::string word;
  for (char c : line) {
    if (c == ' ' || c == '\r') break;
    word += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
  }
  return word;
}

// The reply to a POP3 command is a whole message when it ends where the
// command's reply must: the dot line for RETR, TOP and LIST or UIDL
// without argument (an "+OK" reply), its first CR LF otherwise. Commands
// whose reply form the tracker does not claim to know are left out.
bool WholePop3Reply(std::string_view command, std::string_view reply) {
  // An LF ends a command line, as servers read them: one inside is a second command.
  if (!OneLine(command) || command.find('\n') != command.size() - 1) return false;
  std::string word = UpperWord(command);
  bool hasArgument = command.size() > word.size() + 2;
  bool multiLine;
  if (word == "RETR" || word == "TOP" || ((word == "LIST" || word == "UIDL") && !hasArgument)) {
    // The status word in capitals, as POP3 has it.
    if (reply.substr(0, 3) != "+OK" && reply.substr(0, 4) != "-ERR") return false;
    multiLine = reply[0] == '+';
  } else if (word == "USER" || word == "PASS" || word == "STAT" || word == "DELE" ||
             word == "NOOP" || word == "RSET" || word == "QUIT" || word == "APOP") {
    multiLine = false;
  } else {
    return false;
  }
  return multiLine ? EndsAtFirstDotLine(reply) : OneLine(reply);
}

enum Side { FROM_CLIENT, FROM_SERVER };

void Feed(FuzzPair& pair, Side side, std::string_view bytes) {
  if (side == FROM_CLIENT) {
    pair.FromClient(bytes);
  } else {
    pair.FromServer(bytes);
  }
}

MESSAGE_TRACK& TrackOf(FuzzPair& pair, Side side) {
  return side == FROM_CLIENT ? pair.client.track : pair.remote.track;
}

struct Scenario {
  int32_t protocol;
  Side side;
  std::string prefixCommand;  // sent by the client first
  std::string_view prefixReply;    // then answered by the server
  size_t prefixReplyCut;           // in two receives cut here, when not 0
  std::string_view message;
  bool whole;
  size_t minFirst;
};

FuzzPair Prepared(const Scenario& s) {
  FuzzPair pair(s.protocol);
  if (!s.prefixCommand.empty()) pair.FromClient(s.prefixCommand);
  if (s.prefixReplyCut > 0 && s.prefixReplyCut < s.prefixReply.size()) {
    pair.FromServer(s.prefixReply.substr(0, s.prefixReplyCut));
    pair.FromServer(s.prefixReply.substr(s.prefixReplyCut));
  } else if (!s.prefixReply.empty()) {
    pair.FromServer(s.prefixReply);
  }
  return pair;
}

void OneMessage(const Plan& plan, const Scenario& s) {
  std::vector<Piece> pieces = CutByPlan(plan, s.message, s.whole ? s.minFirst : 1);
  FuzzPair split = Prepared(s);
  for (size_t k = 0; k < pieces.size(); ++k) {
    Feed(split, s.side, pieces[k].bytes);
    if (s.whole && k + 1 < pieces.size()) {
      FUZZ_CHECK(TrackOf(split, s.side).messageComplete == 0,
                 "a whole message is not complete before its last byte", Hex(plan.stream));
    }
  }
  if (!s.whole || pieces.empty()) return;
  FUZZ_CHECK(TrackOf(split, s.side).messageComplete == 1,
             "a whole message cut into receives completes with its last byte", Hex(plan.stream));
  FuzzPair one = Prepared(s);
  Feed(one, s.side, s.message);
  FUZZ_CHECK(TrackOf(one, s.side).messageComplete == 1,
             "a whole message in one receive is complete", Hex(plan.stream));

  // Nothing of an ended message is left to disturb the next turn.
  if (s.side == FROM_SERVER) {
    split.FromClient("NOOP\r\n");
    split.FromServer(s.protocol == FOLLOW_SMTP ? "25" : "+O");
    FUZZ_CHECK(split.remote.track.messageComplete == 0, "the next reply is open before its end",
               Hex(plan.stream));
    split.FromServer(s.protocol == FOLLOW_SMTP ? "0 ok\r\n" : "K\r\n");
    FUZZ_CHECK(split.remote.track.messageComplete == 1, "the next reply completes at its end",
               Hex(plan.stream));
  } else {
    split.FromClient("NO");
    FUZZ_CHECK(split.client.track.messageComplete == 0, "the next command is open before its end",
               Hex(plan.stream));
    split.FromClient("OP\r\n");
    FUZZ_CHECK(split.client.track.messageComplete == 1, "the next command completes at its end",
               Hex(plan.stream));
  }
}

void Conversation(const Plan& plan, int32_t protocol, bool proxyFirst) {
  FuzzPair pair(protocol);
  bool serverSpoke = false;
  for (const Piece& piece : CutByPlan(plan, plan.stream)) {
    if (piece.other) {
      pair.FromServer(piece.bytes, proxyFirst && !serverSpoke ? KIND_PROXY_ANSWER : KIND_SERVER_DATA);
      serverSpoke = true;
    } else if (piece.alternative) {
      // The relay's own sends to the proxy pass the client's record by.
      pair.remote.Sent(protocol, KIND_OWN_CONNECT, piece.bytes);
    } else {
      pair.FromClient(piece.bytes);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Plan plan = ReadPlan(data, size);
  std::string_view stream = plan.stream;
  switch (plan.flags & 7) {
    case 0:
      // The 354 reply too may come in two receives (flags bit 3, cut by bits 4 to 6).
      OneMessage(plan, {FOLLOW_SMTP, FROM_CLIENT, "DATA\r\n", "354 End data with <CR><LF>.<CR><LF>\r\n",
                        (plan.flags & 8) ? ((plan.flags >> 4) & 7u) + 1 : 0, stream,
                        EndsAtFirstDotLine(stream), 1});
      break;
    case 1: {
      size_t noops = (plan.flags >> 3) & 3u;
      std::string commands = "EHLO client.example\r\n";
      for (size_t i = 0; i < noops; ++i) commands += "NOOP\r\n";
      OneMessage(plan, {FOLLOW_SMTP, FROM_SERVER, commands, {}, 0, stream,
                        WholeSmtpReplies(stream, noops + 1), 1});
      break;
    }
    case 2: {
      size_t lineEnd = stream.find("\r\n");
      size_t split = lineEnd == std::string_view::npos ? stream.size() : lineEnd + 2;
      std::string_view command = stream.substr(0, split);
      std::string_view reply = stream.substr(split);
      bool whole;
      std::string commands;
      if (plan.flags & 8) {
        size_t first = reply.find("\r\n");
        whole = first != std::string_view::npos && !HasNul(reply.substr(0, first)) &&
                reply.substr(0, first).find('\n') == std::string_view::npos &&
                WholePop3Reply(command, reply.substr(first + 2));
        commands = "STAT\r\n";
      } else {
        whole = WholePop3Reply(command, reply);
      }
      commands += command;
      OneMessage(plan, {FOLLOW_POP3, FROM_SERVER, commands, {}, 0, reply, whole, 1});
      break;
    }
    case 3:
      OneMessage(plan, {(plan.flags & 8) ? FOLLOW_SMTP : FOLLOW_POP3, FROM_CLIENT, {}, {}, 0,
                        stream, OneLine(stream), 1});
      break;
    case 4:
    case 6:
      Conversation(plan, FOLLOW_SMTP, (plan.flags & 7) == 6);
      break;
    default:
      Conversation(plan, FOLLOW_POP3, (plan.flags & 7) == 7);
      break;
  }
  return 0;
}
