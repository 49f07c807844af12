// Header blocks that end only in a later receive. Real peers split them
// anywhere; the message stays open until the empty line is in, and the
// header lines decide as if the block had come in one receive.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "TrackHarness.h"

namespace {

// Joins two texts around one NUL byte. A literal holding the NUL would be cut at it when turned
// into a std::string, so "X: a" and "b\r\n" are passed apart and give eight bytes.
std::string WithNul(const char* before, const char* after) {
  return std::string(before) + '\0' + after;
}

// One message, the pieces it arrives in and the state expected of the track. completeAfter runs
// parallel to receives, one flag per piece; the two flags behind it are compared once, after the
// last piece.
struct HeaderSplitCase {
  const char* name;
  TRACK_KIND kind;  // client data: a request; server data: a response
  // A response's end can depend on it: the HEAD row announces 1000 bytes yet is complete at the
  // empty line. Request rows leave it empty.
  const char* method;  // of the request a response answers
  std::vector<std::string> receives;
  std::vector<bool> completeAfter;
  bool closeAfterReply;  // at the end
  // True for the two responses whose headers end without a length the parser knows. They stay
  // incomplete after their last receive, since the end is the peer's close. One of them has a
  // lower-case content-length, a spelling that is not matched.
  bool readUntilClose;
};

// Feeds a row's pieces to one TrackSide, whose track carries over from piece to piece, and
// compares it after each. The state must come from the joined text: "Content-Length: 1" followed
// by "2" is a length of 12, so ten body bytes in the second receive and "a" in the third leave the
// message open, and "b" completes it.
TEST(HttpHeaderSplit, FollowedToTheEmptyLine) {
  // 108 characters, well over the 47 that are carried, so a cut behind it leaves a line of which
  // only a part is kept.
  const std::string longLine = "X-Long: " + std::string(100, 'x');
  const HeaderSplitCase cases[] = {
      {"cut inside Content-Length:", KIND_SERVER_DATA, "GET",
       {"HTTP/1.1 200 OK\r\nContent-Le", "ngth: 5\r\n\r\nab", "cde"}, {false, false, true}, false, false},
      {"cut inside the length value", KIND_SERVER_DATA, "GET",
       {"HTTP/1.1 200 OK\r\nContent-Length: 1", "2\r\n\r\n0123456789", "a", "b"},
       {false, false, false, true}, false, false},
      {"cut after the colon of Content-Length", KIND_SERVER_DATA, "GET",
       {"HTTP/1.1 200 OK\r\nContent-Length:", " 3\r\n\r\nab", "c"}, {false, false, true}, false, false},
      {"cut before the CR LF that opens the length line", KIND_SERVER_DATA, "GET",
       {"HTTP/1.1 200 OK", "\r\nContent-Length: 2\r\n\r\n", "ok"}, {false, false, true}, false, false},
      {"terminator cut after its first CR", KIND_SERVER_DATA, "GET",
       {"HTTP/1.1 200 OK\r\nContent-Length: 2\r", "\n\r\no", "k"}, {false, false, true}, false, false},
      {"terminator cut after its first CR LF", KIND_SERVER_DATA, "GET",
       {"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n", "\r\no", "k"}, {false, false, true}, false, false},
      {"terminator cut before its last LF", KIND_SERVER_DATA, "GET",
       {"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r", "\no", "k"}, {false, false, true}, false, false},
      {"terminator right after the status line, cut", KIND_SERVER_DATA, "GET",
       {"HTTP/1.1 204 No Content\r", "\n\r\n"}, {false, true}, false, false},
      {"status code cut", KIND_SERVER_DATA, "GET", {"HTTP/1.1 20", "4 No Content\r\n\r\n"}, {false, true}, false, false},
      {"status code after the version alone", KIND_SERVER_DATA, "GET",
       {"HTTP/1.1", " 304 Not Modified\r\nConnection: close\r\n\r\n"}, {false, true}, false, false},
      {"chunked name cut", KIND_SERVER_DATA, "GET",
       {"HTTP/1.1 200 OK\r\nTransfer-Enc", "oding: chunked\r\n\r\n4\r\nWi", "ki\r\n0\r\n\r\n"},
       {false, false, true}, false, false},
      {"chunked value cut, body in the same receive", KIND_SERVER_DATA, "GET",
       {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chun", "ked\r\n\r\n3\r\nabc\r\n0\r\n\r\n"}, {false, true}, false, false},
      {"chunked line whole in the second receive", KIND_SERVER_DATA, "GET",
       {"HTTP/1.1 200 OK\r\n", "Transfer-Encoding: chunked\r\n\r\n", "0\r\n\r\n"}, {false, false, true}, false, false},
      {"chunked wins over an earlier length", KIND_SERVER_DATA, "GET",
       {"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n", "Transfer-Encoding: chunked\r\n\r\n2\r\nok\r\n", "0\r\n\r\n"},
       {false, false, true}, false, false},
      {"first Content-Length counts", KIND_SERVER_DATA, "GET",
       {"HTTP/1.1 200 OK\r\nContent-Length: 3\r\n", "Content-Length: 9\r\n\r\nabc"}, {false, true}, false, false},
      {"lower-case name stays unknown", KIND_SERVER_DATA, "GET",
       {"HTTP/1.1 200 OK\r\n", "content-length: 0\r\n\r\n"}, {false, false}, false, true},
      {"no length: read until close", KIND_SERVER_DATA, "GET",
       {"HTTP/1.0 200 OK\r\nServer: x\r\n", "\r\nbody"}, {false, false}, false, true},
      {"connection close cut in its value", KIND_SERVER_DATA, "GET",
       {"HTTP/1.1 200 OK\r\nConnection: cl", "ose\r\nContent-Length: 0\r\n\r\n"}, {false, true}, true, false},
      {"connection close cut between CR and LF", KIND_SERVER_DATA, "GET",
       {"HTTP/1.1 200 OK\r\nConnection: Close\r", "\nContent-Length: 0\r\n\r\n"}, {false, true}, true, false},
      {"connection close with trailing text, cut", KIND_SERVER_DATA, "GET",
       {"HTTP/1.1 200 OK\r\nConnection: close", ", x\r\nContent-Length: 0\r\n\r\n"}, {false, true}, false, false},
      {"first connection counts", KIND_SERVER_DATA, "GET",
       {"HTTP/1.1 200 OK\r\nConnection: keep-alive\r\n", "Connection: close\r\nContent-Length: 0\r\n\r\n"},
       {false, true}, false, false},
      {"connection value after many spaces", KIND_SERVER_DATA, "GET",
       {"HTTP/1.1 200 OK\r\nConnection:" + std::string(20, ' '), "close\r\nContent-Length: 0\r\n\r\n"},
       {false, true}, true, false},
      {"connection value beyond the carried part", KIND_SERVER_DATA, "GET",
       {"HTTP/1.1 200 OK\r\nConnection:" + std::string(31, ' ') + "clo", "se, x\r\nContent-Length: 0\r\n\r\n"},
       {false, true}, false, false},
      {"long line carried only in part", KIND_SERVER_DATA, "GET",
       {"HTTP/1.1 200 OK\r\n" + longLine, "yy\r\nContent-Length: 2\r\n\r\n", "ok"}, {false, false, true}, false, false},
      {"long line cut at its CR", KIND_SERVER_DATA, "GET",
       {"HTTP/1.1 204 No Content\r\n" + longLine + "\r", "\n\r\n"}, {false, true}, false, false},
      {"5xx split: closes after its body", KIND_SERVER_DATA, "GET",
       {"HTTP/1.1 503 Busy\r\nRetry-After: 1\r\n", "Content-Length: 2\r\n\r\n", "no"}, {false, false, true}, true, false},
      {"head: complete at the empty line", KIND_SERVER_DATA, "HEAD",
       {"HTTP/1.1 200 OK\r\nContent-Length: 100", "0\r\n\r\n"}, {false, true}, false, false},
      {"connect answer split", KIND_SERVER_DATA, "CONNECT", {"HTTP/1.1 200 Connection established\r\n", "\r\n"}, {false, true}, false, false},
      {"many receives", KIND_SERVER_DATA, "GET",
       {"HTTP/1.1 2", "00 OK\r\nDate: x\r\nCon", "tent-", "Length", ": 4\r", "\n", "\r", "\nab", "cd"},
       {false, false, false, false, false, false, false, false, true}, false, false},
      // A NUL ends every search at it: such a block is not followed, and the
      // next receive completes it as before.
      {"nul in the first receive", KIND_SERVER_DATA, "GET",
       {WithNul("HTTP/1.1 200 OK\r\nX: a", "b\r\n"), "Content-Length: 100\r\n\r\n"}, {false, true}, false, false},
      {"nul in a later receive", KIND_SERVER_DATA, "GET",
       {"HTTP/1.1 200 OK\r\n", WithNul("X: a", "b\r\n"), "Content-Length: 100\r\n\r\n"},
       {false, false, true}, false, false},

      {"request with length cut in its name", KIND_CLIENT_DATA, "",
       {"POST /up HTTP/1.1\r\nHost: h\r\nContent-Len", "gth: 6\r\n\r\nabc", "def"}, {false, false, true}, false, false},
      {"request with length cut in its value", KIND_CLIENT_DATA, "",
       {"POST /up HTTP/1.1\r\nContent-Length: 1", "0\r\n\r\n", "0123456789"}, {false, false, true}, false, false},
      {"request without body, terminator cut", KIND_CLIENT_DATA, "",
       {"GET / HTTP/1.1\r\nHost: h\r\n\r", "\n"}, {false, true}, false, false},
      {"request line alone first", KIND_CLIENT_DATA, "",
       {"GET / HTTP/1.1\r\n", "Host: h\r\n", "\r\n"}, {false, false, true}, false, false},
      {"request chunked, cut in the value", KIND_CLIENT_DATA, "",
       {"PUT /x HTTP/1.1\r\nTransfer-Encoding: chun", "ked\r\n\r\n3\r\nabc\r\n0\r\n", "\r\n"},
       {false, false, true}, false, false},
      {"request expecting something else waits for its body", KIND_CLIENT_DATA, "",
       {"PUT /f HTTP/1.1\r\nContent-Length: 2\r\nExpect: 100-con", "tinued\r\n\r\n", "ok"},
       {false, false, true}, false, false},
  };
  for (const HeaderSplitCase& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(c.receives.size(), c.completeAfter.size());
    TrackSide side;
    // Stands for the other direction: a finished message with the row's method, which is the
    // request that a response row answers.
    MESSAGE_TRACK peer{};
    peer.messageComplete = 1;
    std::snprintf(peer.http.method, sizeof peer.http.method, "%s", c.method);
    for (size_t i = 0; i < c.receives.size(); ++i) {
      side.Receive(FOLLOW_HTTP, c.kind, peer, c.receives[i]);
      EXPECT_EQ(side.track.messageComplete != 0, c.completeAfter[i])
          << "after receive " << i << ": " << Printable(c.receives[i]);
      // A message begins with its first piece alone. A later header or body piece taken for a new
      // start would split one message in two, so this is false from the second receive on, even in
      // the NUL rows.
      EXPECT_EQ(TrackBeganMessage(side.track), i == 0)
          << "after receive " << i;
    }
    // Checked after the last piece, as the line that decides it may arrive late. The value must be
    // close and nothing more, in any case: "cl" with "ose" and "Close" set it, "close, x" does
    // not. The 503 row sets it without a Connection line.
    EXPECT_EQ(side.track.closeAfterReply != 0, c.closeAfterReply);
    EXPECT_EQ(side.track.http.readUntilClose != 0, c.readUntilClose);
  }
}

// Fault: header lines longer than the 47 characters carried were judged differently when a receive cut them.
// "Connection:" + 32 spaces + "close" cut every 30 bytes lost the close,
// "Content-Length:" + 32 spaces + "1" read as 0, and so did a length with
// 32 leading zeros or a long Expect line. Each message here must end the
// same at every cut as in one receive.
struct LongLineCase {
  const char* name;
  TRACK_KIND kind;  // client data: a request; server data: a response to GET
  std::string message;
  bool complete;  // at its end (and, being whole, not before)
  bool closeAfterReply;
  // True where the client waits for an interim reply: complete is then true although the announced
  // body, 4 bytes in these rows, has not been sent.
  bool continuePending;
  int64_t bodyLength;  // expectedBytes less the header block, when read by length
};

// INT64_MIN marks the chunked row, whose end no length gives. Simpler markers would clash with
// real rows: 0 and -5 are lengths in the table, and so is INT64_MAX, to which a too large number
// is clamped.
constexpr int64_t kNotByLength = INT64_MIN;

// The rows pin how values are read behind long padding. Connection allows spaces but no tab before
// its value. Content-Length skips leading white space, takes one sign and leading zeros and stops
// at other text, so "2;x=" gives 2, while two signs give 0. Of repeated Connection or
// Content-Length lines the first counts. Chunked is not recognised behind 40 blanks, so there the
// length line decides. Expect is matched without regard to case.
std::vector<LongLineCase> LongLineCases() {
  // Forty blanks put the value behind them past the 47 carried characters: "Expect:" is 7 long and
  // reaches 47, "Connection:" 11 and reaches 51, "Content-Length:" 15 and reaches 55.
  const std::string blanks(40, ' ');
  const std::string zeros(40, '0');
  const std::string ok = "HTTP/1.1 200 OK\r\n";
  return {
      {"connection close behind 32 spaces", KIND_SERVER_DATA,
       ok + "Connection:" + std::string(32, ' ') + "close\r\nContent-Length: 0\r\n\r\n", true, true, false, 0},
      {"connection close in capitals behind blanks", KIND_SERVER_DATA,
       ok + "Connection:" + blanks + "CLOSE\r\nContent-Length: 1\r\n\r\nx", true, true, false, 1},
      {"connection value longer than close", KIND_SERVER_DATA,
       ok + "Connection:" + blanks + "closed\r\nContent-Length: 0\r\n\r\n", true, false, false, 0},
      {"connection value with a space behind", KIND_SERVER_DATA,
       ok + "Connection:" + blanks + "close \r\nContent-Length: 0\r\n\r\n", true, false, false, 0},
      {"connection value ending in a lone CR", KIND_SERVER_DATA,
       ok + "Connection:" + blanks + "close\r\r\nContent-Length: 0\r\n\r\n", true, false, false, 0},
      {"tab is no blank before the connection value", KIND_SERVER_DATA,
       ok + "Connection:" + blanks + "\tclose\r\nContent-Length: 0\r\n\r\n", true, false, false, 0},
      {"second connection line does not count", KIND_SERVER_DATA,
       ok + "Connection:" + blanks + "keep-alive\r\nConnection: close\r\nContent-Length: 0\r\n\r\n",
       true, false, false, 0},
      {"length behind 32 spaces", KIND_SERVER_DATA, ok + "Content-Length:" + std::string(32, ' ') + "1\r\n\r\nx", true, false,
       false, 1},
      {"length behind blanks and zeros", KIND_SERVER_DATA, ok + "Content-Length:" + blanks + zeros + "12\r\n\r\n" +
       std::string(12, 'b'), true, false, false, 12},
      {"length behind tabs, a lone CR and a sign", KIND_SERVER_DATA,
       ok + "Content-Length:\t" + std::string(20, ' ') + "\r \v+0003\r\n\r\nabc", true, false, false, 3},
      {"length with text behind its digits", KIND_SERVER_DATA, ok + "Content-Length:" + blanks + "2;x=" + zeros + "\r\n\r\nab",
       true, false, false, 2},
      {"length over 4 GiB", KIND_SERVER_DATA, ok + "Content-Length:" + blanks + "5368709120\r\n\r\n",
       false, false, false, 5368709120LL},
      {"length above the range is clamped", KIND_SERVER_DATA, ok + "Content-Length:" + blanks + "99999999999999999999\r\n\r\n",
       false, false, false, INT64_MAX},
      {"negative length", KIND_SERVER_DATA, ok + "Content-Length:" + blanks + "-" + zeros + "5\r\n\r\n", true, false, false, -5},
      {"two signs read as 0", KIND_SERVER_DATA, ok + "Content-Length:" + blanks + "+-5\r\n\r\n", true, false, false, 0},
      {"only the first length counts", KIND_SERVER_DATA,
       ok + "Content-Length:" + blanks + "1\r\nContent-Length: 5\r\n\r\nx", true, false, false, 1},
      {"length named in another line's value", KIND_SERVER_DATA,
       ok + "X-Note: " + std::string(40, 'a') + " Content-Length: 9\r\nContent-Length: 2\r\n\r\nab",
       true, false, false, 2},
      {"chunked line with blanks behind", KIND_SERVER_DATA,
       ok + "Transfer-Encoding: chunked" + blanks + "\r\n\r\n3\r\nabc\r\n0\r\n\r\n", true, false, false,
       kNotByLength},
      {"chunked only with one space", KIND_SERVER_DATA,
       ok + "Transfer-Encoding:" + blanks + "chunked\r\nContent-Length: 3\r\n\r\nabc", true, false, false, 3},
      {"request length behind 32 zeros", KIND_CLIENT_DATA,
       "POST / HTTP/1.1\r\nContent-Length: " + std::string(32, '0') + "1\r\n\r\nx", true, false, false, 1},
      {"request length behind blanks", KIND_CLIENT_DATA,
       "POST / HTTP/1.1\r\nHost: h\r\nContent-Length:" + blanks + zeros + "10\r\n\r\n0123456789", true, false,
       false, 10},
      {"expect behind blanks", KIND_CLIENT_DATA,
       "PUT /f HTTP/1.1\r\nContent-Length: 4\r\nExpect:" + blanks + "100-continue\r\n\r\n", true, false, true, 4},
      {"expect without case behind blanks", KIND_CLIENT_DATA,
       "PUT /f HTTP/1.1\r\neXpEcT:" + blanks + "100-Continue\r\nContent-Length: 4\r\n\r\n", true, false, true, 4},
      {"expect something longer waits for the body", KIND_CLIENT_DATA,
       "PUT /f HTTP/1.1\r\nExpect:" + blanks + "100-continues\r\nContent-Length: 2\r\n\r\nok", true, false,
       false, 2},
  };
}

struct LongLineRun {
  std::vector<bool> completeAfter;
  MESSAGE_TRACK track;
};

// Feeds the parts in order to a new TrackSide, so runs over the same message with different cuts
// start alike and can be compared. The parts are views, so the text behind them must outlive the
// call.
LongLineRun RunLongLine(const LongLineCase& c, const std::vector<std::string_view>& parts) {
  TrackSide side;
  MESSAGE_TRACK peer{};
  peer.messageComplete = 1;
  std::snprintf(peer.http.method, sizeof peer.http.method, "%s", "GET");
  LongLineRun run;
  for (std::string_view part : parts) {
    side.Receive(FOLLOW_HTTP, c.kind, peer, part);
    run.completeAfter.push_back(side.track.messageComplete != 0);
  }
  run.track = side.track;
  return run;
}

// The fuzzers' cut plans (every 30 bytes; 30, 39, 1 in turn), every
// two-way cut behind the first line, and cuts every n bytes.
std::vector<std::vector<size_t>> LongLineCuts(size_t firstLineEnd, size_t size) {
  std::vector<std::vector<size_t>> plans;
  // Takes the lengths in turn, over and over, until the message is used up: {30, 39, 1} gives cuts
  // at 30, 69, 70, 100, 139, 140 and so on.
  auto repeating = [&](std::vector<size_t> lengths) {
    std::vector<size_t> cuts;
    size_t at = 0;
    for (size_t turn = 0;; ++turn) {
      // The first step is at least firstLineEnd, which keeps the first line whole: behind a
      // 17-character status line, n = 5 cuts at 17, 22, 27. Later steps are at least 1, so the
      // loop ends even for a length of 0.
      at += std::max(lengths[turn % lengths.size()], turn == 0 ? firstLineEnd : size_t{1});
      if (at >= size) break;
      cuts.push_back(at);
    }
    plans.push_back(cuts);
  };
  repeating({30});
  repeating({30, 39, 1});
  // The braces make a list holding the one length n; a vector built with parentheses would hold n
  // zeros.
  for (size_t n = 1; n <= 50; ++n) repeating({n});
  // Single cuts from the end of the first line up to the last byte. The 88-byte message of the
  // first row gets 71 such plans, at 17 to 87, so its padding, value and line ends are all parted
  // somewhere.
  for (size_t cut = firstLineEnd; cut < size; ++cut) plans.push_back({cut});
  return plans;
}

// A failed check ends the case it is in, not the others.
void CheckLongLine(const LongLineCase& c) {
  // The uncut run is the yardstick: it is checked against the row first, and the cut runs are then
  // compared with it.
  const LongLineRun whole = RunLongLine(c, {c.message});
  ASSERT_EQ(whole.completeAfter.back(), c.complete);
  EXPECT_EQ(whole.track.closeAfterReply != 0, c.closeAfterReply);
  EXPECT_EQ(whole.track.http.continuePending != 0, c.continuePending);
  if (c.bodyLength != kNotByLength) {
    // Length of the header block with its empty line, to which the body is added. The unsigned sum
    // wraps, which makes a negative length work: the -5 row has a 118-byte block, so 113 is
    // expected and the message is complete as soon as the block is in.
    const uint64_t headerBlock = c.message.find("\r\n\r\n") + 4;
    EXPECT_EQ(whole.track.expectedBytes, headerBlock + static_cast<uint64_t>(c.bodyLength));
  }
  const size_t firstLineEnd = c.message.find("\r\n") + 2;
  for (const std::vector<size_t>& cuts : LongLineCuts(firstLineEnd, c.message.size())) {
    std::vector<std::string_view> parts = CutAt(c.message, cuts);
    const LongLineRun split = RunLongLine(c, parts);
    // Names the plan in a failure, as in "cuts at 30 60", since one case runs through more than a
    // hundred of them.
    std::string where = "cuts at";
    for (size_t cut : cuts) where += " " + std::to_string(cut);
    // The bound leaves out the last part. Completion before it would mean that the remaining bytes
    // were taken for another message.
    for (size_t k = 0; k + 1 < parts.size(); ++k) {
      ASSERT_FALSE(split.completeAfter[k]) << where << ": complete after part " << k;
    }
    ASSERT_EQ(split.completeAfter.back(), c.complete) << where;
    // Equal completion is not enough: a lost close or a misread length can leave it unchanged, so
    // the fields behind the decision are compared too.
    ASSERT_EQ(split.track.closeAfterReply, whole.track.closeAfterReply) << where;
    ASSERT_EQ(split.track.http.continuePending, whole.track.http.continuePending) << where;
    ASSERT_EQ(split.track.http.chunked, whole.track.http.chunked) << where;
    ASSERT_EQ(split.track.expectedBytes, whole.track.expectedBytes) << where;
    ASSERT_EQ(split.track.receivedBytes, whole.track.receivedBytes) << where;
  }
}

TEST(HttpHeaderSplit, LongHeaderLinesJudgedAsInOneReceive) {
  for (const LongLineCase& c : LongLineCases()) {
    SCOPED_TRACE(c.name);
    CheckLongLine(c);
  }
}

// tinyproxy writes a response's status line and first header lines in one
// send and its Content-Length with the body's start in the next: the 5 MiB
// body was never read, and the pair stalled until the time-out.
TEST(HttpHeaderSplit, TinyproxyResponseSplitAfterItsFirstHeaderLines) {
  std::string first =
      "HTTP/1.1 200 OK\r\nVia: 1.1 tinyproxy (tinyproxy/1.11.1)\r\n"
      "Content-Type: application/octet-stream\r\n";
  // Pads the first send to 132 bytes: 96 are there, the name "X-Pad: " and the CR LF take 9, which
  // leaves 27 for the filler.
  first += "X-Pad: " + std::string(132 - 9 - first.size(), 'p') + "\r\n";
  ASSERT_EQ(first.size(), 132u);
  const uint32_t body = 5242880;
  const std::string second =
      "Content-Length: 5242880\r\nLast-Modified: Mon, 03 Jun 2024 09:00:00 GMT\r\n"
      "Connection: keep-alive\r\n\r\n" + std::string(1000, 'b');
  // Header bytes of both sends plus the whole body. The 1000 body bytes inside second are taken
  // off because body counts them already: 132 + 97 + 5242880 = 5243109.
  const uint32_t total = static_cast<uint32_t>(first.size() + second.size()) - 1000 + body;

  TrackPair pair(FOLLOW_HTTP);
  pair.FromClient("GET /big HTTP/1.1\r\nHost: nginx\r\n\r\n");
  ASSERT_TRUE(pair.client.track.messageComplete);
  pair.FromServer(first);
  EXPECT_FALSE(pair.remote.track.messageComplete);
  pair.FromServer(second);
  EXPECT_FALSE(pair.remote.track.messageComplete) << "the body has only begun";
  // The count takes in the header lines of the earlier receive as well; without those 132 bytes
  // the message would end too early.
  EXPECT_EQ(pair.remote.track.expectedBytes, total);

  const std::string block(65536, 'b');
  // 1000 body bytes came with the headers, so 5241880 remain: 79 blocks of 65536 and a last one of
  // 64536.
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

  // A further exchange on the same pair must open new messages in both directions; state left over
  // from the long response would show here.
  const std::string next = "GET /next HTTP/1.1\r\nHost: nginx\r\n\r\n";
  pair.FromClient(next);
  EXPECT_TRUE(TrackBeganMessage(pair.client.track));
  const std::string reply = "HTTP/1.1 204 No Content\r\n\r\n";
  pair.FromServer(reply);
  EXPECT_TRUE(pair.remote.track.messageComplete);
  EXPECT_TRUE(TrackBeganMessage(pair.remote.track));
}

// The client holds its body back until the interim reply, so the PUT has to count as complete at
// its empty line and turn incomplete again when body bytes come. The splits cut the Expect name,
// cut its value, and put Expect before the length line, there in other case and behind two spaces.
TEST(HttpHeaderSplit, ExpectContinueHeaderBlockInThreeReceives) {
  const std::vector<std::vector<std::string>> splits = {
      {"PUT /file HTTP/1.1\r\nHost: a\r\n", "Content-Length: 8\r\nExpe", "ct: 100-continue\r\n\r\n"},
      {"PUT /file HTTP/1.1\r\nContent-Length: 8\r\nExpect: 100-con", "tinue\r", "\n\r\n"},
      {"PUT /file HTTP/1.1\r\nexpect:  100-CONTINUE\r\n", "Content-Length:", " 8\r\n\r\n"},
  };
  for (const std::vector<std::string>& split : splits) {
    SCOPED_TRACE(Printable(split[0] + "|" + split[1] + "|" + split[2]));
    TrackPair pair(FOLLOW_HTTP);
    pair.FromClient(split[0]);
    EXPECT_FALSE(pair.client.track.messageComplete);
    pair.FromClient(split[1]);
    EXPECT_FALSE(pair.client.track.messageComplete);
    pair.FromClient(split[2]);
    EXPECT_TRUE(pair.client.track.messageComplete) << "the server must be read for its interim reply";
    pair.FromServer("HTTP/1.1 100 Continue\r\n\r\n");
    EXPECT_TRUE(pair.remote.track.messageComplete);
    // Four of the eight announced bytes: the same message is open again, not a new one, and the
    // next four complete it.
    pair.FromClient("1234");
    EXPECT_FALSE(pair.client.track.messageComplete) << "the body has begun";
    EXPECT_FALSE(TrackBeganMessage(pair.client.track));
    pair.FromClient("5678");
    EXPECT_TRUE(pair.client.track.messageComplete);
    // Body pieces must not be read as a request line: the method kept is still that of the header
    // block.
    EXPECT_EQ(std::string(pair.client.track.http.method), "PUT");
  }
}

// The proxy's answer to the relay's own CONNECT is still judged on its one
// receive: what follows it is the tunnel's.
TEST(HttpHeaderSplit, ProxyAnswerIsNotFollowed) {
  // Two receives of different kinds on one side. The answer lacks its empty line and stays
  // incomplete. If it were followed, the SSH banner would be read as more header lines and leave
  // the message open; taken as tunnel data, it is complete at once.
  TrackSide remote;
  MESSAGE_TRACK client{};
  remote.Receive(FOLLOW_HTTP, KIND_PROXY_ANSWER, client, "HTTP/1.1 200 Connection established\r\n");
  EXPECT_FALSE(remote.track.messageComplete);
  remote.Receive(FOLLOW_HTTP, KIND_SERVER_DATA, client, "SSH-2.0-OpenSSH_9.6\r\n");
  EXPECT_TRUE(remote.track.messageComplete);
}

}  // namespace
