// However a message is cut into receives, it completes exactly when its
// last byte is in, ends as it would in one receive, and its bytes are left
// as they came (checked by the harness on every call).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>

#include "TrackHarness.h"

namespace {

struct SplitCase {
  const char* name;
  int32_t protocol;
  TRACK_KIND kind;
  std::string message;
  // Cuts before this offset may legitimately change the outcome (a mail
  // reply code that cannot be judged from its beginning); only cuts at or
  // after it are checked before the last part, and with two-way splits
  // before it only the final state. HTTP messages hold at every cut.
  size_t firstCheckedCut;
  // Puts the side into the state in which the message arrives.
  std::function<void(TrackPair&)> prepare;
};

TrackSide& SideOf(TrackPair& pair, TRACK_KIND kind) { return kind == KIND_CLIENT_DATA ? pair.client : pair.remote; }

void ReceiveOn(TrackPair& pair, TRACK_KIND kind, std::string_view part) {
  if (kind == KIND_CLIENT_DATA) {
    pair.FromClient(part);
  } else {
    pair.FromServer(part, kind);
  }
}

std::vector<SplitCase> Cases() {
  // Chunked messages end with the empty line behind the last chunk (and its
  // trailer): they were taken as complete right after the "0" line.
  const std::string chunked =
      "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
      "1f4\r\n" + std::string(500, 'z') + "\r\n5;ext=1\r\nzzzzz\r\n0\r\n\r\n";
  const std::string chunkedTrailer =
      "HTTP/1.1 200 OK\r\nConnection: close\r\nTransfer-Encoding: chunked\r\n\r\n"
      "4\r\nWiki\r\n0\r\nX-Sum: 7\r\nX-More: a\r\n\r\n";
  // tinyproxy's header set, split by its writes after the first lines.
  const std::string proxied =
      "HTTP/1.1 200 OK\r\nVia: 1.1 tinyproxy (tinyproxy/1.11.1)\r\nServer: nginx\r\n"
      "Content-Type: text/plain\r\nContent-Length: 36\r\nConnection: keep-alive\r\n\r\n" +
      std::string(36, 'b');
  const std::string lengthRequest =
      "POST /upload HTTP/1.1\r\nHost: h\r\nContent-Length: 40\r\n\r\n" + std::string(40, 'q');
  const std::string chunkedRequest =
      "PUT /x HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n"
      "a\r\n0123456789\r\n3\r\nabc\r\n0\r\n\r\n";
  const std::string getRequest =
      "GET /index.html HTTP/1.1\r\nHost: h\r\nUser-Agent: curl/8\r\nAccept: */*\r\n\r\n";
  const std::string expectRequest =
      "PUT /f HTTP/1.1\r\nHost: h\r\nContent-Length: 10\r\nExpect: 100-continue\r\n\r\n";
  // Header lines far longer than any carry: name, 40 blanks, the value.
  const std::string blanks(40, ' ');
  const std::string longLines =
      "HTTP/1.1 200 OK\r\nServer:" + blanks + "nginx\r\nConnection:" + blanks +
      "close\r\nContent-Length:" + blanks + std::string(40, '0') + "25\r\n\r\n" + std::string(25, 'b');
  const std::string longChunked =
      "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked" + blanks + "\r\nConnection:" + blanks +
      "keep-alive\r\n\r\n5\r\nhello\r\n0\r\n\r\n";
  const std::string longRequest = "POST /up HTTP/1.1\r\nContent-Length: " + std::string(40, '0') + "12\r\n"
                                  "X-Pad:" + blanks + "x\r\n\r\n" + std::string(12, 'q');
  const std::string longExpect = "PUT /f HTTP/1.1\r\nContent-Length:" + blanks + "+0007\r\nExpect:" + blanks +
                                 "100-continue\r\n\r\n";
  return {
      {"chunked response", FOLLOW_HTTP, KIND_SERVER_DATA, chunked, 0, nullptr},
      {"chunked response with trailer", FOLLOW_HTTP, KIND_SERVER_DATA, chunkedTrailer, 0, nullptr},
      {"response with length", FOLLOW_HTTP, KIND_SERVER_DATA,
       "HTTP/1.1 200 OK\r\nContent-Length: 30\r\n\r\n" + std::string(30, 'b'), 0, nullptr},
      {"proxied response", FOLLOW_HTTP, KIND_SERVER_DATA, proxied, 0, nullptr},
      {"5xx response closing", FOLLOW_HTTP, KIND_SERVER_DATA,
       "HTTP/1.0 503 Busy\r\nConnection: close\r\nContent-Length: 4\r\n\r\nbusy", 0, nullptr},
      {"204 response", FOLLOW_HTTP, KIND_SERVER_DATA, "HTTP/1.1 204 No Content\r\nServer: nginx\r\n\r\n", 0, nullptr},
      {"head response", FOLLOW_HTTP, KIND_SERVER_DATA, "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n", 0,
       [](TrackPair& pair) { pair.FromClient("HEAD / HTTP/1.1\r\n\r\n"); }},
      {"request body by length", FOLLOW_HTTP, KIND_CLIENT_DATA, lengthRequest, 0, nullptr},
      {"request body chunked", FOLLOW_HTTP, KIND_CLIENT_DATA, chunkedRequest, 0, nullptr},
      {"request without body", FOLLOW_HTTP, KIND_CLIENT_DATA, getRequest, 0, nullptr},
      {"request header block expecting 100-continue", FOLLOW_HTTP, KIND_CLIENT_DATA, expectRequest,
       0, nullptr},
      {"response with long header lines", FOLLOW_HTTP, KIND_SERVER_DATA, longLines, 0, nullptr},
      {"chunked response with long header lines", FOLLOW_HTTP, KIND_SERVER_DATA, longChunked, 0, nullptr},
      {"request with a long length line", FOLLOW_HTTP, KIND_CLIENT_DATA, longRequest, 0, nullptr},
      {"request with long lines expecting 100-continue", FOLLOW_HTTP, KIND_CLIENT_DATA, longExpect,
       0, nullptr},
      {"smtp mail text", FOLLOW_SMTP, KIND_CLIENT_DATA,
       "From: a@b\r\nSubject: s\r\n\r\nline\r\n..dot\r\nend\r\n.\r\n", 0,
       [](TrackPair& pair) { pair.FromServer("354 go ahead\r\n"); }},
      {"smtp mail text after a cut 354 reply", FOLLOW_SMTP, KIND_CLIENT_DATA, "Subject: s\r\n\r\nline\r\n.\r\n", 0,
       [](TrackPair& pair) {
         pair.FromServer("354");
         pair.FromServer(" go ahead\r\n");
       }},
      {"smtp ehlo reply", FOLLOW_SMTP, KIND_SERVER_DATA,
       "250-mail.example\r\n250-8BITMIME\r\n250-SIZE 1000\r\n250 HELP\r\n", 0, nullptr},
      {"smtp command", FOLLOW_SMTP, KIND_CLIENT_DATA, "MAIL FROM:<someone@example.org>\r\n", 0, nullptr},
      {"pop3 retr reply", FOLLOW_POP3, KIND_SERVER_DATA,
       "+OK 64 octets\r\nSubject: s\r\n\r\nline one\r\n..dotted\r\nlast\r\n.\r\n", 0,
       [](TrackPair& pair) { pair.FromClient("RETR 1\r\n"); }},
      {"pop3 one-line reply", FOLLOW_POP3, KIND_SERVER_DATA, "+OK 2 messages (320 octets)\r\n", 0,
       [](TrackPair& pair) { pair.FromClient("STAT\r\n"); }},
      {"smtp replies to pipelined commands", FOLLOW_SMTP, KIND_SERVER_DATA,
       "250 2.1.0 Ok\r\n250-2.1.5 Ok\r\n250 more\r\n354 End data with <CR><LF>.<CR><LF>\r\n", 0,
       [](TrackPair& pair) { pair.FromClient("MAIL FROM:<a@b>\r\nRCPT TO:<c@d>\r\nDATA\r\n"); }},
      {"pop3 replies to pipelined commands", FOLLOW_POP3, KIND_SERVER_DATA,
       "+OK\r\n+OK Logged in.\r\n+OK 2 320\r\n+OK 2 messages:\r\n1 120\r\n2 200\r\n.\r\n"
       "+OK 120 octets\r\nSubject: s\r\n\r\n..dot\r\n.\r\n-ERR no such message\r\n+OK\r\n.\r\n+OK Bye\r\n",
       0,
       [](TrackPair& pair) {
         pair.FromServer("+OK ready\r\n");
         pair.FromClient("USER a\r\nPASS b\r\nSTAT\r\nLIST\r\nRETR 1\r\nRETR 9\r\nUIDL\r\nQUIT\r\n");
       }},
  };
}

TrackPair Prepared(const SplitCase& c) {
  TrackPair pair(c.protocol);
  if (c.prepare) c.prepare(pair);
  return pair;
}

MESSAGE_TRACK InOneReceive(const SplitCase& c) {
  TrackPair pair = Prepared(c);
  ReceiveOn(pair, c.kind, c.message);
  return SideOf(pair, c.kind).track;
}

// What the relay reads of a message once it has ended, compared with the
// same message in one receive.
void ExpectSameEnd(int32_t protocol, const MESSAGE_TRACK& split, const MESSAGE_TRACK& whole,
                   const std::string& where) {
  EXPECT_EQ(split.messageComplete, whole.messageComplete) << where;
  EXPECT_EQ(split.closeAfterReply, whole.closeAfterReply) << where;
  if (protocol == FOLLOW_HTTP) {
    EXPECT_EQ(split.http.continuePending, whole.http.continuePending) << where;
    EXPECT_EQ(split.http.readUntilClose, whole.http.readUntilClose) << where;
    EXPECT_EQ(split.http.chunked, whole.http.chunked) << where;
  }
  EXPECT_EQ(split.expectedBytes, whole.expectedBytes) << where;
  EXPECT_EQ(split.receivedBytes, whole.receivedBytes) << where;
}

TEST(SplitProperty, WholeMessageInOneReceiveIsComplete) {
  for (const SplitCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    TrackPair pair = Prepared(c);
    ReceiveOn(pair, c.kind, c.message);
    EXPECT_TRUE(SideOf(pair, c.kind).track.messageComplete);
  }
}

TEST(SplitProperty, EveryTwoWaySplitEndsComplete) {
  for (const SplitCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    const MESSAGE_TRACK whole = InOneReceive(c);
    for (size_t cut = 1; cut < c.message.size(); ++cut) {
      TrackPair pair = Prepared(c);
      ReceiveOn(pair, c.kind, std::string_view(c.message).substr(0, cut));
      if (cut >= c.firstCheckedCut) {
        EXPECT_FALSE(SideOf(pair, c.kind).track.messageComplete) << "complete before its end, cut at " << cut;
      }
      ReceiveOn(pair, c.kind, std::string_view(c.message).substr(cut));
      EXPECT_TRUE(SideOf(pair, c.kind).track.messageComplete) << "cut at " << cut;
      if (c.protocol == FOLLOW_HTTP && cut >= c.firstCheckedCut) {
        EXPECT_EQ(SideOf(pair, c.kind).track.receivedBytes, c.message.size()) << "cut at " << cut;
      }
      if (cut >= c.firstCheckedCut) {
        ExpectSameEnd(c.protocol, SideOf(pair, c.kind).track, whole, "cut at " + std::to_string(cut));
      }
    }
  }
}

TEST(SplitProperty, ThreeWaySplitsCompleteOnlyAtTheEnd) {
  for (const SplitCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    const size_t n = c.message.size();
    const MESSAGE_TRACK whole = InOneReceive(c);
    // Every pair of cuts for short messages; a spread of them for long ones.
    const size_t step = n > 120 ? 7 : 1;
    for (size_t i = std::max<size_t>(c.firstCheckedCut, 1); i < n; i += step) {
      for (size_t j = i + 1; j < n; j += step) {
        TrackPair pair = Prepared(c);
        std::vector<std::string_view> parts = CutAt(c.message, {i, j});
        for (size_t k = 0; k < parts.size(); ++k) {
          ReceiveOn(pair, c.kind, parts[k]);
          ASSERT_EQ(SideOf(pair, c.kind).track.messageComplete != 0, k == 2)
              << "cuts at " << i << ", " << j << ", after part " << k;
        }
        ExpectSameEnd(c.protocol, SideOf(pair, c.kind).track, whole,
                      "cuts at " + std::to_string(i) + ", " + std::to_string(j));
      }
    }
  }
}

TEST(SplitProperty, ChunkedSizeLineCutAtEveryByte) {
  // Cut the chunked response once inside each size or trailer line and once
  // again behind it, so carried lines meet every position.
  const std::string body =
      "1f4\r\n" + std::string(500, 'z') + "\r\n5;ext=1\r\nzzzzz\r\n0\r\nX-Sum: 1\r\n\r\n";
  const std::string head = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
  const std::string message = head + body;
  const size_t lastChunk = message.rfind("0\r\n");
  const size_t lines[] = {head.size(), head.size() + 5 + 500 + 2, lastChunk, lastChunk + 3};
  for (size_t line : lines) {
    for (size_t i = line; i < line + 10 && i < message.size(); ++i) {
      for (size_t j = i + 1; j < i + 12 && j < message.size(); ++j) {
        TrackPair pair(FOLLOW_HTTP);
        std::vector<std::string_view> parts = CutAt(message, {i, j});
        for (size_t k = 0; k < parts.size(); ++k) {
          pair.FromServer(parts[k]);
          ASSERT_EQ(pair.remote.track.messageComplete != 0, k == 2)
              << "cuts at " << i << ", " << j << ", after part " << k;
        }
      }
    }
  }
}

TEST(SplitProperty, ByteByByte) {
  for (const SplitCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    TrackPair pair = Prepared(c);
    const size_t first = std::max<size_t>(c.firstCheckedCut, 1);
    ReceiveOn(pair, c.kind, std::string_view(c.message).substr(0, first));
    for (size_t k = first; k < c.message.size(); ++k) {
      ASSERT_FALSE(SideOf(pair, c.kind).track.messageComplete) << "complete before byte " << k;
      ReceiveOn(pair, c.kind, std::string_view(c.message).substr(k, 1));
    }
    EXPECT_TRUE(SideOf(pair, c.kind).track.messageComplete);
    ExpectSameEnd(c.protocol, SideOf(pair, c.kind).track, InOneReceive(c), "byte by byte");
  }
}

// The server's 354 reply cut anywhere sends the client to its mail text as
// the whole reply does; other replies cut anywhere leave it at commands.
TEST(SplitProperty, ReplyStartingMailTextCutAnywhere) {
  struct ReplyCase {
    std::string reply;
    bool startsMailText;
    bool replyEnds;  // its last line is a final one
  } cases[] = {
      {"354 End data with <CR><LF>.<CR><LF>\r\n", true, true},
      {"354\r\n", true, true},
      {"354-go on\r\n", false, false},
      {"3540 go\r\n", false, false},
      {"350 go\r\n", false, true},
      {"250 OK\r\n", false, true},
  };
  for (const ReplyCase& c : cases) {
    SCOPED_TRACE(Printable(c.reply));
    const size_t n = c.reply.size();
    std::vector<std::vector<size_t>> plans = {{}};
    for (size_t i = 1; i < n; ++i) {
      plans.push_back({i});
      for (size_t j = i + 1; j < n; ++j) plans.push_back({i, j});
    }
    for (const std::vector<size_t>& cuts : plans) {
      TrackPair pair(FOLLOW_SMTP);
      pair.FromServer("220 ready\r\n");
      pair.FromClient("DATA\r\n");
      std::vector<std::string_view> parts = CutAt(c.reply, cuts);
      for (size_t k = 0; k < parts.size(); ++k) {
        pair.FromServer(parts[k]);
        ASSERT_EQ(pair.remote.track.messageComplete != 0, c.replyEnds && k + 1 == parts.size())
            << "after reply part " << k;
      }
      pair.FromClient("Subject: s\r\n");
      ASSERT_EQ(pair.client.track.messageComplete == 0, c.startsMailText) << "cuts " << cuts.size();
      pair.FromClient(".\r\n");
      ASSERT_TRUE(pair.client.track.messageComplete);
    }
  }
}

// The relay hands the bytes that the tracker only counts past it unread.
// Wherever a message is cut, a part that the tracker calls countable,
// passed unread, leaves the record exactly as reading it does; and nothing
// that must be read is ever called countable.
TEST(SplitProperty, PartsPassedUnreadLeaveTheSameRecord) {
  size_t skipped = 0;
  for (const SplitCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    const size_t n = c.message.size();
    const size_t step = n > 120 ? 7 : 1;
    for (size_t i = 1; i < n; i += step) {
      for (size_t j = i + 1; j < n; j += step) {
        TrackPair read = Prepared(c);
        TrackPair unread = Prepared(c);
        std::vector<std::string_view> parts = CutAt(c.message, {i, j});
        for (size_t k = 0; k < parts.size(); ++k) {
          ReceiveOn(read, c.kind, parts[k]);
          MESSAGE_TRACK& track = SideOf(unread, c.kind).track;
          if (TrackOpaqueBytes(c.protocol, track) > parts[k].size()) {
            TrackSkipped(track, static_cast<uint32_t>(parts[k].size()));
            ++skipped;
          } else {
            ReceiveOn(unread, c.kind, parts[k]);
          }
          ASSERT_EQ(std::memcmp(&track, &SideOf(read, c.kind).track, sizeof track), 0)
              << "cuts at " << i << ", " << j << ", after part " << k;
        }
      }
    }
  }
  EXPECT_GT(skipped, 0u);
}

TEST(SplitProperty, BodyReadUntilCloseIsCountedWithoutEnd) {
  TrackPair pair(FOLLOW_HTTP);
  pair.FromServer("HTTP/1.0 200 OK\r\nServer: x\r\n\r\nfirst");
  EXPECT_EQ(TrackOpaqueBytes(FOLLOW_HTTP, pair.remote.track), UINT32_MAX);
  TrackSkipped(pair.remote.track, 100000);
  EXPECT_FALSE(pair.remote.track.messageComplete);
  EXPECT_EQ(pair.remote.track.receivedBytes, 100000u + 35u);
  EXPECT_EQ(TrackOpaqueBytes(FOLLOW_SMTP, pair.remote.track), 0u);
}

}  // namespace
