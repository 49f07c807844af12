// Header blocks that end only in a later receive. Real peers split them
// anywhere; the message stays open until the empty line is in, and the
// header lines decide as if the block had come in one receive.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "TrackHarness.h"

namespace {

std::string WithNul(const char* before, const char* after) {
  return std::string(before) + '\0' + after;
}

struct HeaderSplitCase {
  const char* name;
  int kind;            // 0: a request on the client side; 2: a response
  const char* method;  // of the request a response answers
  std::vector<std::string> receives;
  std::vector<bool> completeAfter;
  bool closeAfterReply;  // at the end
  bool readUntilClose;
};

TEST(HttpHeaderSplit, FollowedToTheEmptyLine) {
  const std::string longLine = "X-Long: " + std::string(100, 'x');
  const HeaderSplitCase cases[] = {
      {"cut inside Content-Length:", 2, "GET",
       {"HTTP/1.1 200 OK\r\nContent-Le", "ngth: 5\r\n\r\nab", "cde"}, {false, false, true}, false, false},
      {"cut inside the length value", 2, "GET",
       {"HTTP/1.1 200 OK\r\nContent-Length: 1", "2\r\n\r\n0123456789", "a", "b"},
       {false, false, false, true}, false, false},
      {"cut after the colon of Content-Length", 2, "GET",
       {"HTTP/1.1 200 OK\r\nContent-Length:", " 3\r\n\r\nab", "c"}, {false, false, true}, false, false},
      {"cut before the CR LF that opens the length line", 2, "GET",
       {"HTTP/1.1 200 OK", "\r\nContent-Length: 2\r\n\r\n", "ok"}, {false, false, true}, false, false},
      {"terminator cut after its first CR", 2, "GET",
       {"HTTP/1.1 200 OK\r\nContent-Length: 2\r", "\n\r\no", "k"}, {false, false, true}, false, false},
      {"terminator cut after its first CR LF", 2, "GET",
       {"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n", "\r\no", "k"}, {false, false, true}, false, false},
      {"terminator cut before its last LF", 2, "GET",
       {"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r", "\no", "k"}, {false, false, true}, false, false},
      {"terminator right after the status line, cut", 2, "GET",
       {"HTTP/1.1 204 No Content\r", "\n\r\n"}, {false, true}, false, false},
      {"status code cut", 2, "GET", {"HTTP/1.1 20", "4 No Content\r\n\r\n"}, {false, true}, false, false},
      {"status code after the version alone", 2, "GET",
       {"HTTP/1.1", " 304 Not Modified\r\nConnection: close\r\n\r\n"}, {false, true}, false, false},
      {"chunked name cut", 2, "GET",
       {"HTTP/1.1 200 OK\r\nTransfer-Enc", "oding: chunked\r\n\r\n4\r\nWi", "ki\r\n0\r\n\r\n"},
       {false, false, true}, false, false},
      {"chunked value cut, body in the same receive", 2, "GET",
       {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chun", "ked\r\n\r\n3\r\nabc\r\n0\r\n\r\n"}, {false, true}, false, false},
      {"chunked line whole in the second receive", 2, "GET",
       {"HTTP/1.1 200 OK\r\n", "Transfer-Encoding: chunked\r\n\r\n", "0\r\n\r\n"}, {false, false, true}, false, false},
      {"chunked wins over an earlier length", 2, "GET",
       {"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n", "Transfer-Encoding: chunked\r\n\r\n2\r\nok\r\n", "0\r\n\r\n"},
       {false, false, true}, false, false},
      {"first Content-Length counts", 2, "GET",
       {"HTTP/1.1 200 OK\r\nContent-Length: 3\r\n", "Content-Length: 9\r\n\r\nabc"}, {false, true}, false, false},
      {"lower-case name stays unknown", 2, "GET",
       {"HTTP/1.1 200 OK\r\n", "content-length: 0\r\n\r\n"}, {false, false}, false, true},
      {"no length: read until close", 2, "GET",
       {"HTTP/1.0 200 OK\r\nServer: x\r\n", "\r\nbody"}, {false, false}, false, true},
      {"connection close cut in its value", 2, "GET",
       {"HTTP/1.1 200 OK\r\nConnection: cl", "ose\r\nContent-Length: 0\r\n\r\n"}, {false, true}, true, false},
      {"connection close cut between CR and LF", 2, "GET",
       {"HTTP/1.1 200 OK\r\nConnection: Close\r", "\nContent-Length: 0\r\n\r\n"}, {false, true}, true, false},
      {"connection close with trailing text, cut", 2, "GET",
       {"HTTP/1.1 200 OK\r\nConnection: close", ", x\r\nContent-Length: 0\r\n\r\n"}, {false, true}, false, false},
      {"first connection counts", 2, "GET",
       {"HTTP/1.1 200 OK\r\nConnection: keep-alive\r\n", "Connection: close\r\nContent-Length: 0\r\n\r\n"},
       {false, true}, false, false},
      {"connection value after many spaces", 2, "GET",
       {"HTTP/1.1 200 OK\r\nConnection:" + std::string(20, ' '), "close\r\nContent-Length: 0\r\n\r\n"},
       {false, true}, true, false},
      {"connection value beyond the carried part", 2, "GET",
       {"HTTP/1.1 200 OK\r\nConnection:" + std::string(31, ' ') + "clo", "se, x\r\nContent-Length: 0\r\n\r\n"},
       {false, true}, false, false},
      {"long line carried only in part", 2, "GET",
       {"HTTP/1.1 200 OK\r\n" + longLine, "yy\r\nContent-Length: 2\r\n\r\n", "ok"}, {false, false, true}, false, false},
      {"long line cut at its CR", 2, "GET",
       {"HTTP/1.1 204 No Content\r\n" + longLine + "\r", "\n\r\n"}, {false, true}, false, false},
      {"5xx split: closes after its body", 2, "GET",
       {"HTTP/1.1 503 Busy\r\nRetry-After: 1\r\n", "Content-Length: 2\r\n\r\n", "no"}, {false, false, true}, true, false},
      {"head: complete at the empty line", 2, "HEAD",
       {"HTTP/1.1 200 OK\r\nContent-Length: 100", "0\r\n\r\n"}, {false, true}, false, false},
      {"connect answer split", 2, "CONNECT", {"HTTP/1.1 200 Connection established\r\n", "\r\n"}, {false, true}, false, false},
      {"interim reply split", 2, "PUT", {"HTTP/1.1 100 Cont", "inue\r\n\r\n"}, {false, true}, false, false},
      {"many receives", 2, "GET",
       {"HTTP/1.1 2", "00 OK\r\nDate: x\r\nCon", "tent-", "Length", ": 4\r", "\n", "\r", "\nab", "cd"},
       {false, false, false, false, false, false, false, false, true}, false, false},
      // A NUL ends every search at it: such a block is not followed, and the
      // next receive completes it as before.
      {"nul in the first receive", 2, "GET",
       {WithNul("HTTP/1.1 200 OK\r\nX: a", "b\r\n"), "Content-Length: 100\r\n\r\n"}, {false, true}, false, false},
      {"nul in a later receive", 2, "GET",
       {"HTTP/1.1 200 OK\r\n", WithNul("X: a", "b\r\n"), "Content-Length: 100\r\n\r\n"},
       {false, false, true}, false, false},

      {"request with length cut in its name", 0, "",
       {"POST /up HTTP/1.1\r\nHost: h\r\nContent-Len", "gth: 6\r\n\r\nabc", "def"}, {false, false, true}, false, false},
      {"request with length cut in its value", 0, "",
       {"POST /up HTTP/1.1\r\nContent-Length: 1", "0\r\n\r\n", "0123456789"}, {false, false, true}, false, false},
      {"request without body, terminator cut", 0, "",
       {"GET / HTTP/1.1\r\nHost: h\r\n\r", "\n"}, {false, true}, false, false},
      {"request line alone first", 0, "",
       {"GET / HTTP/1.1\r\n", "Host: h\r\n", "\r\n"}, {false, false, true}, false, false},
      {"request chunked, cut in the value", 0, "",
       {"PUT /x HTTP/1.1\r\nTransfer-Encoding: chun", "ked\r\n\r\n3\r\nabc\r\n0\r\n", "\r\n"},
       {false, false, true}, false, false},
      {"request expecting something else waits for its body", 0, "",
       {"PUT /f HTTP/1.1\r\nContent-Length: 2\r\nExpect: 100-con", "tinued\r\n\r\n", "ok"},
       {false, false, true}, false, false},
  };
  for (const HeaderSplitCase& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(c.receives.size(), c.completeAfter.size());
    TrackSide side;
    MESSAGE_TRACK peer{};
    peer.messageComplete = 1;
    std::snprintf(peer.method, sizeof peer.method, "%s", c.method);
    for (size_t i = 0; i < c.receives.size(); ++i) {
      side.Receive(PROTOCOL_HTTP, c.kind, peer, c.receives[i]);
      EXPECT_EQ(side.track.messageComplete != 0, c.completeAfter[i])
          << "after receive " << i << ": " << Printable(c.receives[i]);
      EXPECT_EQ(TrackBeganMessage(side.track, static_cast<uint32_t>(c.receives[i].size())), i == 0)
          << "after receive " << i;
    }
    EXPECT_EQ(side.track.closeAfterReply != 0, c.closeAfterReply);
    EXPECT_EQ(side.track.readUntilClose != 0, c.readUntilClose);
  }
}

// tinyproxy writes a response's status line and first header lines in one
// send and its Content-Length with the body's start in the next: the 5 MiB
// body was never read, and the pair stalled until the time-out.
TEST(HttpHeaderSplit, TinyproxyResponseSplitAfterItsFirstHeaderLines) {
  std::string first =
      "HTTP/1.1 200 OK\r\nVia: 1.1 tinyproxy (tinyproxy/1.11.1)\r\n"
      "Content-Type: application/octet-stream\r\n";
  first += "X-Pad: " + std::string(132 - 9 - first.size(), 'p') + "\r\n";
  ASSERT_EQ(first.size(), 132u);
  const uint32_t body = 5242880;
  const std::string second =
      "Content-Length: 5242880\r\nLast-Modified: Mon, 03 Jun 2024 09:00:00 GMT\r\n"
      "Connection: keep-alive\r\n\r\n" + std::string(1000, 'b');
  const uint32_t total = static_cast<uint32_t>(first.size() + second.size()) - 1000 + body;

  TrackPair pair(PROTOCOL_HTTP);
  pair.FromClient("GET /big HTTP/1.1\r\nHost: nginx\r\n\r\n");
  ASSERT_TRUE(pair.client.track.messageComplete);
  pair.FromServer(first);
  EXPECT_FALSE(pair.remote.track.messageComplete);
  pair.FromServer(second);
  EXPECT_FALSE(pair.remote.track.messageComplete) << "the body has only begun";
  EXPECT_EQ(pair.remote.track.expectedBytes, total);

  const std::string block(65536, 'b');
  uint32_t left = body - 1000;
  while (left > 0) {
    uint32_t n = left < block.size() ? left : static_cast<uint32_t>(block.size());
    ASSERT_FALSE(pair.remote.track.messageComplete) << left << " body bytes still to come";
    pair.FromServer(std::string_view(block).substr(0, n));
    left -= n;
  }
  EXPECT_TRUE(pair.remote.track.messageComplete);
  EXPECT_EQ(pair.remote.track.receivedBytes, total);
  EXPECT_FALSE(pair.remote.track.closeAfterReply);

  const std::string next = "GET /next HTTP/1.1\r\nHost: nginx\r\n\r\n";
  pair.FromClient(next);
  EXPECT_TRUE(TrackBeganMessage(pair.client.track, static_cast<uint32_t>(next.size())));
  const std::string reply = "HTTP/1.1 204 No Content\r\n\r\n";
  pair.FromServer(reply);
  EXPECT_TRUE(pair.remote.track.messageComplete);
  EXPECT_TRUE(TrackBeganMessage(pair.remote.track, static_cast<uint32_t>(reply.size())));
}

TEST(HttpHeaderSplit, ExpectContinueHeaderBlockInThreeReceives) {
  const std::vector<std::vector<std::string>> splits = {
      {"PUT /file HTTP/1.1\r\nHost: a\r\n", "Content-Length: 8\r\nExpe", "ct: 100-continue\r\n\r\n"},
      {"PUT /file HTTP/1.1\r\nContent-Length: 8\r\nExpect: 100-con", "tinue\r", "\n\r\n"},
      {"PUT /file HTTP/1.1\r\nexpect:  100-CONTINUE\r\n", "Content-Length:", " 8\r\n\r\n"},
  };
  for (const std::vector<std::string>& split : splits) {
    SCOPED_TRACE(Printable(split[0] + "|" + split[1] + "|" + split[2]));
    TrackPair pair(PROTOCOL_HTTP);
    pair.FromClient(split[0]);
    EXPECT_FALSE(pair.client.track.messageComplete);
    pair.FromClient(split[1]);
    EXPECT_FALSE(pair.client.track.messageComplete);
    pair.FromClient(split[2]);
    EXPECT_TRUE(pair.client.track.messageComplete) << "the server must be read for its interim reply";
    pair.FromServer("HTTP/1.1 100 Continue\r\n\r\n");
    EXPECT_TRUE(pair.remote.track.messageComplete);
    pair.FromClient("1234");
    EXPECT_FALSE(pair.client.track.messageComplete) << "the body has begun";
    EXPECT_FALSE(TrackBeganMessage(pair.client.track, 4));
    pair.FromClient("5678");
    EXPECT_TRUE(pair.client.track.messageComplete);
    EXPECT_EQ(std::string(pair.client.track.method), "PUT");
  }
}

// The proxy's answer to the relay's own CONNECT is still judged on its one
// receive: what follows it is the tunnel's.
TEST(HttpHeaderSplit, ProxyAnswerIsNotFollowed) {
  TrackSide remote;
  MESSAGE_TRACK client{};
  remote.Receive(PROTOCOL_HTTP, 14, client, "HTTP/1.1 200 Connection established\r\n");
  EXPECT_FALSE(remote.track.messageComplete);
  remote.Receive(PROTOCOL_HTTP, 2, client, "SSH-2.0-OpenSSH_9.6\r\n");
  EXPECT_TRUE(remote.track.messageComplete);
}

}  // namespace
