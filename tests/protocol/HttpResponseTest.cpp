/*
 * Feeds server replies to the tracker and checks when the server's turn ends, which status is kept
 * and whether the connection must close. How a reply ends depends on the request, so the remote
 * track is always given the client's track as its peer: either one made by ClientWith or the live
 * one inside a TrackPair. Single receives come first, then interim replies, bodies read until
 * close, chunked bodies and fixed lengths under many cuts. The pipelining tests at the end use
 * both directions and compare the requests seen with the replies done.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "TrackHarness.h"

namespace {

// One reply given in a single receive, with the request it answers and the state expected
// afterwards.
struct ResponseCase {
  const char* name;
  const char* method;  // of the request on the client side
  // Decides whether the bytes are parsed at all: the KIND_SENT_TO_CLIENT case expects TRACK_NONE
  // for a well-formed reply. A KIND_PROXY_ANSWER is complete at its header block, even when it
  // names a body length.
  TRACK_KIND kind;
  std::string text;
  uint32_t trackMode;
  std::string status;
  bool complete;
  // Expected for a 5xx status, for Connection: close and for a proxy's refusal, unless the reply
  // has no body by its status or by the request's method.
  bool closeAfterReply;
  // Expected where neither a length nor chunks mark the end of a body; such a reply stays
  // incomplete.
  bool readUntilClose;
};

// Builds the client's side as it stands when a reply arrives: a finished request of which just the
// method is known. The braces zero the rest, so no 100 is awaited unless a test sets
// continuePending itself.
MESSAGE_TRACK ClientWith(const char* method) {
  MESSAGE_TRACK client{};
  client.messageComplete = 1;
  // Bounded by the size of the field, so a longer method would be cut and still be terminated.
  std::snprintf(client.http.method, sizeof client.http.method, "%s", method);
  return client;
}

TEST(HttpResponse, OneReceive) {
  // The cases fix which rule goes first. A reply to HEAD, a 204 or a 304 ends at its empty line
  // whatever length or connection header it carries, so a 500 to a HEAD sets no close flag.
  // Chunked wins over Content-Length, here 999 against a zero chunk. A chunk size that is no
  // number or is negative ends the message at once, so a size such as -4 cannot move the reading
  // position backwards.
  const ResponseCase cases[] = {
      {"length, whole body", "GET", KIND_SERVER_DATA, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok", TRACK_HTTP11, "200", true, false, false},
      {"length, body to come", "GET", KIND_SERVER_DATA, "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nok", TRACK_HTTP11, "200", false, false, false},
      {"length with spaces", "GET", KIND_SERVER_DATA, "HTTP/1.1 200 OK\r\nContent-Length:    2\r\n\r\nok", TRACK_HTTP11, "200", true, false, false},
      {"length in the body is not a header", "GET", KIND_SERVER_DATA, "HTTP/1.1 200 OK\r\nX: 1\r\n\r\nbody\r\nContent-Length: 1\r\n", TRACK_HTTP11, "200", false, false, true},
      {"lower-case length name is not found", "GET", KIND_SERVER_DATA, "HTTP/1.1 200 OK\r\ncontent-length: 0\r\n\r\n", TRACK_HTTP11, "200", false, false, true},
      {"204 ignores connection", "GET", KIND_SERVER_DATA, "HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n", TRACK_HTTP11, "204", true, false, false},
      {"304 ignores connection", "GET", KIND_SERVER_DATA, "HTTP/1.1 304 Not Modified\r\nConnection: close\r\n\r\n", TRACK_HTTP11, "304", true, false, false},
      {"100 continue nobody waits for: the final reply still to come", "PUT", KIND_SERVER_DATA,
       "HTTP/1.1 100 Continue\r\n\r\n", TRACK_HTTP11, "100", false, false, false},
      {"503 closes, body tracked", "GET", KIND_SERVER_DATA, "HTTP/1.1 503 Busy\r\nContent-Length: 10\r\n\r\nwait", TRACK_HTTP11, "503", false, true, false},
      {"500 closes, whole body", "GET", KIND_SERVER_DATA, "HTTP/1.1 500 Oops\r\nContent-Length: 0\r\n\r\n", TRACK_HTTP11, "500", true, true, false},
      {"head with length", "HEAD", KIND_SERVER_DATA, "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n", TRACK_HTTP11, "200", true, false, false},
      {"head before 5xx", "head", KIND_SERVER_DATA, "HTTP/1.1 500 Oops\r\nContent-Length: 1000\r\nConnection: close\r\n\r\n", TRACK_HTTP11, "500", true, false, false},
      {"connect answer", "CONNECT", KIND_SERVER_DATA, "HTTP/1.1 200 Connection established\r\n\r\n", TRACK_HTTP11, "200", true, false, false},
      {"connection close", "GET", KIND_SERVER_DATA, "HTTP/1.1 200 OK\r\nConnection: Close\r\nContent-Length: 0\r\n\r\n", TRACK_HTTP11, "200", true, true, false},
      {"connection keep-alive", "GET", KIND_SERVER_DATA, "HTTP/1.1 200 OK\r\nConnection: keep-alive\r\nContent-Length: 0\r\n\r\n", TRACK_HTTP11, "200", true, false, false},
      {"connection name in lower case", "GET", KIND_SERVER_DATA, "HTTP/1.1 200 OK\r\nconnection: close\r\nContent-Length: 0\r\n\r\n", TRACK_HTTP11, "200", true, false, false},
      {"connection close with trailing text", "GET", KIND_SERVER_DATA, "HTTP/1.1 200 OK\r\nConnection: close, x\r\nContent-Length: 0\r\n\r\n", TRACK_HTTP11, "200", true, false, false},
      {"connection in the first header line", "GET", KIND_SERVER_DATA, "HTTP/1.0 200 OK\r\nConnection:close\r\nContent-Length: 0\r\n\r\n", TRACK_HTTP10, "200", true, true, false},
      {"http/1.0 without length", "GET", KIND_SERVER_DATA, "HTTP/1.0 200 OK\r\nServer: x\r\n\r\nsome body", TRACK_HTTP10, "200", false, false, true},
      {"chunked 4, 5, 0", "GET", KIND_SERVER_DATA, "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4\r\nWiki\r\n5\r\npedia\r\n0\r\n\r\n", TRACK_HTTP11, "200", true, false, false},
      {"chunked with extension", "GET", KIND_SERVER_DATA, "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4;x=y\r\nWiki\r\n0\r\n\r\n", TRACK_HTTP11, "200", true, false, false},
      {"chunked wins over length", "GET", KIND_SERVER_DATA, "HTTP/1.1 200 OK\r\nContent-Length: 999\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", TRACK_HTTP11, "200", true, false, false},
      {"chunked, a chunk still to come", "GET", KIND_SERVER_DATA, "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4\r\nWiki\r\n", TRACK_HTTP11, "200", false, false, false},
      {"chunk size not a number", "GET", KIND_SERVER_DATA, "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\nmore", TRACK_HTTP11, "200", true, false, false},
      {"negative chunk size", "GET", KIND_SERVER_DATA, "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n-4\r\n-4\r\n-4\r\n", TRACK_HTTP11, "200", true, false, false},
      {"chunk size pointing back at its own line", "GET", KIND_SERVER_DATA, "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n-6\r\nzz", TRACK_HTTP11, "200", true, false, false},
      {"header block goes on", "GET", KIND_SERVER_DATA, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n", TRACK_HTTP11, "200", false, false, false},
      {"not http", "GET", KIND_SERVER_DATA, "\x17\x03\x03 tunnelled bytes", TRACK_NONE, "", true, false, false},
      {"version in lower case", "GET", KIND_SERVER_DATA, "http/1.1 200 OK\r\n\r\n", TRACK_NONE, "", true, false, false},
      {"http/2", "GET", KIND_SERVER_DATA, "HTTP/2 200\r\n\r\n", TRACK_NONE, "", true, false, false},
      {"status cut by the data's end", "GET", KIND_SERVER_DATA, "HTTP/1.1 20", TRACK_HTTP11, "20", false, false, false},
      {"proxy refuses connect", "", KIND_PROXY_ANSWER, "HTTP/1.1 407 Proxy Authentication Required\r\nContent-Length: 100\r\n\r\n", TRACK_HTTP11, "407", true, true, false},
      {"proxy opens tunnel", "", KIND_PROXY_ANSWER, "HTTP/1.0 200 Connection established\r\n\r\n", TRACK_HTTP10, "200", true, false, false},
      {"other kind", "GET", KIND_SENT_TO_CLIENT, "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\n", TRACK_NONE, "", true, false, false},
  };
  for (const ResponseCase& c : cases) {
    SCOPED_TRACE(c.name);
    TrackSide remote;
    // Made anew for each case, because the method alone changes the result: the same 200 with a
    // length of 1000 would wait for its body after a GET but is complete after a HEAD.
    MESSAGE_TRACK client = ClientWith(c.method);
    remote.Receive(FOLLOW_HTTP, c.kind, client, c.text);
    EXPECT_EQ(remote.track.trackMode, c.trackMode);
    EXPECT_EQ(std::string(remote.track.http.status), c.status);
    EXPECT_EQ(remote.track.messageComplete != 0, c.complete);
    EXPECT_EQ(remote.track.closeAfterReply != 0, c.closeAfterReply);
    // Checked apart from completeness, because an incomplete reply may also be waiting for a known
    // length or for further chunks.
    EXPECT_EQ(remote.track.http.readUntilClose != 0, c.readUntilClose);
  }
}

// Interim replies (1xx but 101) pass to the client and the final reply is
// still awaited, however many come and however they are cut; the 100 that
// a request waits for before its body ends the server's turn.
TEST(HttpResponse, InterimRepliesPassAndTheFinalIsAwaited) {
  struct Case {
    const char* name;
    std::vector<std::string> receives;
    std::vector<bool> completeAfter;
    // Stands for a client that sent Expect: 100-continue and holds its body back; only then may a
    // 100 end the server's turn.
    bool requestWaitsFor100;
    std::string finalStatus;
  };
  const std::string ok = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
  const std::string hints = "HTTP/1.1 103 Early Hints\r\nLink: </s.css>; rel=preload\r\n\r\n";
  std::string thousand;
  // Makes 25,000 bytes, 25 for each reply, so one receive holds a thousand messages to step over
  // before the final one.
  for (int i = 0; i < 1000; ++i) thousand += "HTTP/1.1 100 Continue\r\n\r\n";
  // A case cut inside "HTTP/" checks that the start of the final reply is kept until its version
  // can be read. The 101 differs from the other 1xx replies: no further reply is awaited after it,
  // so it completes the turn.
  const Case cases[] = {
      {"103 and 200 in one receive", {hints + ok}, {true}, false, "200"},
      {"103 and 204 in one receive", {hints + "HTTP/1.1 204 No Content\r\n\r\n"}, {true}, false,
       "204"},
      {"103 alone, the 200 later", {hints, ok}, {false, true}, false, "200"},
      {"a thousand 100 and the 200 in one receive", {thousand + ok}, {true}, false, "200"},
      {"a thousand 100, the 200 later", {thousand, ok}, {false, true}, false, "200"},
      {"final reply cut in its version", {hints + "HTTP/", "1.1 204 No Content\r\n\r\n"},
       {false, true}, false, "204"},
      {"interim reply cut in its status line", {"HTTP/1.1 100 Cont", "inue\r\n\r\n", ok},
       {false, false, true}, false, "200"},
      {"interim reply cut in its header block", {"HTTP/1.1 103 Early\r\nLi", "nk: x\r\n\r\n" + ok},
       {false, true}, false, "200"},
      {"the 100 a request waits for", {"HTTP/1.1 100 Continue\r\n\r\n"}, {true}, true, "100"},
      {"101 opens a tunnel", {"HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n\r\n"},
       {true}, false, "101"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TrackSide remote;
    MESSAGE_TRACK client = ClientWith("GET");
    // Set by hand, as no request passes through the tracker in this test.
    client.http.continuePending = c.requestWaitsFor100 ? 1 : 0;
    for (size_t i = 0; i < c.receives.size(); ++i) {
      remote.Receive(FOLLOW_HTTP, KIND_SERVER_DATA, client, c.receives[i]);
      EXPECT_EQ(remote.track.messageComplete != 0, c.completeAfter[i]) << "after receive " << i;
    }
    // The status must be that of the last reply, not of an interim one before it.
    EXPECT_EQ(std::string(remote.track.http.status), c.finalStatus);
  }
  // Cut once anywhere: complete only at the end, with the final reply's status.
  const std::string message = hints + "HTTP/1.1 100 Continue\r\n\r\n" + ok;
  // Both parts hold at least one byte. Cuts at the end of the 103 or of the 100 matter most: a
  // whole message is in there, yet the turn must go on.
  for (size_t cut = 1; cut < message.size(); ++cut) {
    TrackSide remote;
    MESSAGE_TRACK client = ClientWith("GET");
    remote.Receive(FOLLOW_HTTP, KIND_SERVER_DATA, client, message.substr(0, cut));
    EXPECT_FALSE(remote.track.messageComplete) << "cut at " << cut;
    remote.Receive(FOLLOW_HTTP, KIND_SERVER_DATA, client, message.substr(cut));
    EXPECT_TRUE(remote.track.messageComplete) << "cut at " << cut;
    EXPECT_EQ(std::string(remote.track.http.status), "200") << "cut at " << cut;
  }
}

TEST(HttpResponse, BodyReadUntilCloseNeverCompletes) {
  TrackSide remote;
  MESSAGE_TRACK client = ClientWith("GET");
  remote.Receive(FOLLOW_HTTP, KIND_SERVER_DATA, client, "HTTP/1.0 200 OK\r\n\r\nfirst");
  // Each text could pass for an end or a new beginning: a whole reply with length 0, a line with a
  // single dot, one plain byte. With no length known, all of them are body.
  for (const char* more : {"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", "\r\n.\r\n", "x"}) {
    remote.Receive(FOLLOW_HTTP, KIND_SERVER_DATA, client, more);
    EXPECT_FALSE(remote.track.messageComplete) << Printable(more);
    EXPECT_TRUE(remote.track.http.readUntilClose);
  }
}

TEST(HttpResponse, FlagsHoldUntilTheNextMessage) {
  TrackSide remote;
  MESSAGE_TRACK client = ClientWith("GET");
  // The length is 6 and the three receives bring 2 bytes each. The close flag comes from the 503
  // in the first one and must last through the body receives, which carry no status of their own.
  remote.Receive(FOLLOW_HTTP, KIND_SERVER_DATA, client, "HTTP/1.1 503 Busy\r\nContent-Length: 6\r\n\r\nab");
  remote.Receive(FOLLOW_HTTP, KIND_SERVER_DATA, client, "cd");
  EXPECT_FALSE(remote.track.messageComplete);
  EXPECT_TRUE(remote.track.closeAfterReply);
  remote.Receive(FOLLOW_HTTP, KIND_SERVER_DATA, client, "ef");
  EXPECT_TRUE(remote.track.messageComplete);
  EXPECT_TRUE(remote.track.closeAfterReply);
  // The body is whole, so this is a new message, and its 200 must clear the flag and replace the
  // status.
  remote.Receive(FOLLOW_HTTP, KIND_SERVER_DATA, client, "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
  EXPECT_FALSE(remote.track.closeAfterReply);
  EXPECT_EQ(std::string(remote.track.http.status), "200");
}

// A header block split across receives (tinyproxy) is followed to its end:
// it was taken as complete with its second receive, body or not.
TEST(HttpResponse, HeaderBlockEndingInTheSecondReceiveIsFollowedToItsBody) {
  TrackSide remote;
  MESSAGE_TRACK client = ClientWith("GET");
  // The cut falls inside the header's name, so the length can be found only if the block is read
  // across both receives.
  remote.Receive(FOLLOW_HTTP, KIND_SERVER_DATA, client, "HTTP/1.1 200 OK\r\nContent-Le");
  EXPECT_FALSE(remote.track.messageComplete);
  remote.Receive(FOLLOW_HTTP, KIND_SERVER_DATA, client, "ngth: 500\r\n\r\nshort");
  EXPECT_FALSE(remote.track.messageComplete);
  // With the 5 bytes of "short" this makes 499 of 500, one less than the body needs; the next
  // receive brings the last byte.
  remote.Receive(FOLLOW_HTTP, KIND_SERVER_DATA, client, std::string(494, 'b'));
  EXPECT_FALSE(remote.track.messageComplete);
  remote.Receive(FOLLOW_HTTP, KIND_SERVER_DATA, client, "b");
  EXPECT_TRUE(remote.track.messageComplete);
}

TEST(HttpChunked, HeaderBlockEndingAtTheReceiveBoundary) {
  TrackSide remote;
  MESSAGE_TRACK client = ClientWith("GET");
  // Nothing follows the empty line, so the first size line begins at the very start of the next
  // receive.
  remote.Receive(FOLLOW_HTTP, KIND_SERVER_DATA, client, "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n");
  EXPECT_FALSE(remote.track.messageComplete);
  EXPECT_TRUE(remote.track.http.chunked);
  remote.Receive(FOLLOW_HTTP, KIND_SERVER_DATA, client, "4\r\nzzzz\r\n");
  EXPECT_FALSE(remote.track.messageComplete);
  remote.Receive(FOLLOW_HTTP, KIND_SERVER_DATA, client, "0\r\n\r\n");
  EXPECT_TRUE(remote.track.messageComplete);
}

// Chunk data of 'z' (not a hex digit): a size line looked for at a wrong
// place reads as 0 and would end the message too early.
TEST(HttpChunked, SizeLineCutAfterItsFirstTwoDigits) {
  TrackSide remote;
  MESSAGE_TRACK client = ClientWith("GET");
  // The digits "1f" alone would mean 31 bytes, but the line is not finished. They are kept in
  // chunkLine until the rest of it comes.
  remote.Receive(FOLLOW_HTTP, KIND_SERVER_DATA, client, "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1f");
  EXPECT_FALSE(remote.track.messageComplete);
  EXPECT_STREQ(remote.track.http.chunkLine, "1f");
  // The line now reads 1f4, which is 500 in hex. Of the data 200 bytes are in here, 299 follow and
  // the last one comes with the receive after that.
  remote.Receive(FOLLOW_HTTP, KIND_SERVER_DATA, client, "4\r\n" + std::string(200, 'z'));
  EXPECT_FALSE(remote.track.messageComplete);
  // Once the size is known the kept text must be empty, or it would be put before the next size
  // line.
  EXPECT_STREQ(remote.track.http.chunkLine, "");
  remote.Receive(FOLLOW_HTTP, KIND_SERVER_DATA, client, std::string(299, 'z'));
  EXPECT_FALSE(remote.track.messageComplete);
  remote.Receive(FOLLOW_HTTP, KIND_SERVER_DATA, client, "z\r\n3\r\nzzz\r\n");
  EXPECT_FALSE(remote.track.messageComplete);
  remote.Receive(FOLLOW_HTTP, KIND_SERVER_DATA, client, "0\r\n\r\n");
  EXPECT_TRUE(remote.track.messageComplete);
}

struct ChunkSplitCase {
  const char* name;
  std::vector<std::string> receives;  // after the header block
  // Holds one entry for each receive; the loop uses the same index for both lists.
  std::vector<bool> completeAfter;
};

TEST(HttpChunked, SizeLinesCutAnywhere) {
  // Sizes are hex: "1" and "0" in two receives give 10, so 16 bytes of data follow. A last chunk
  // leaves the message open until the empty line after it, with any trailer lines in between, and
  // each of these may be cut at its CR. A size without a number or below zero ends the message
  // without waiting for that empty line.
  const ChunkSplitCase cases[] = {
      {"cut between CR and LF", {"5\r", "\nzzzzz\r\n", "0\r\n\r\n"}, {false, false, true}},
      {"cut between CR and LF of the last", {"5\r\nzzzzz\r\n0\r", "\n\r\n"}, {false, true}},
      {"cut over three receives", {"1", "0", "\r\n" + std::string(16, 'z') + "\r\n0\r\n\r\n"}, {false, false, true}},
      {"cut inside an extension", {"3;na", "me=v\r\nzzz\r\n0\r\n\r\n"}, {false, true}},
      {"cut in the chunk's own CR LF", {"3\r\nzzz\r", "\n0\r\n\r\n"}, {false, true}},
      {"many chunks in one receive", {"1\r\nz\r\n2\r\nzz\r\n3\r\nzzz\r\n4\r\nzzzz\r\n0\r\n\r\n"}, {true}},
      {"negative size pointing before the receive", {"2\r\nzz\r\n", "-40\r\nzzzz"}, {false, true}},
      {"size line of 70 characters", {"2;" + std::string(66, 'e'), "x\r\nzz\r\n", "0\r\n\r\n"}, {false, false, true}},
      {"size line of 70 characters cut at its CR", {"2;" + std::string(66, 'e') + "\r", "\nzz\r\n0\r\n\r\n"}, {false, true}},
      // The message ended at the last chunk's line, so an empty line or a
      // trailer in a later receive was taken for the next message.
      {"last chunk, then its empty line", {"4\r\nWiki\r\n0\r\n", "\r\n"}, {false, true}},
      {"last chunk alone", {"0\r\n"}, {false}},
      {"last chunk cut at its CR", {"0\r", "\n", "\r\n"}, {false, false, true}},
      {"last chunk cut before its CR LF", {"0", "\r\n\r\n"}, {false, true}},
      {"empty line cut between CR and LF", {"0\r\n\r", "\n"}, {false, true}},
      {"trailer line cut", {"0\r\nX-Ch", "ecksum: 1\r\n\r\n"}, {false, true}},
      {"trailer line cut at its CR", {"0\r\nX-Checksum: 1\r", "\n\r\n"}, {false, true}},
      {"trailer line and empty line cut after the CR", {"0\r\nX: 1\r\n\r", "\n"}, {false, true}},
      {"long trailer line cut at its CR", {"0\r\nX: " + std::string(100, 'y') + "\r", "\n\r\n"}, {false, true}},
      {"two trailer lines over three receives", {"0\r\nA: 1\r\n", "B: 2\r\n", "\r\n"}, {false, false, true}},
      {"trailer lines in one receive", {"1\r\nz\r\n0\r\nA: 1\r\nB: 2\r\n\r\n"}, {true}},
      {"last chunk with an extension", {"0;x=1\r\n", "\r\n"}, {false, true}},
      {"last chunk written 000", {"000\r\n\r\n"}, {true}},
      {"size line without a number still ends at once", {"2\r\nzz\r\n", "zz\r\n"}, {false, true}},
  };
  for (const ChunkSplitCase& c : cases) {
    SCOPED_TRACE(c.name);
    TrackSide remote;
    MESSAGE_TRACK client = ClientWith("GET");
    // The header block goes in by itself, so the first receive of each case starts exactly at a
    // size line.
    remote.Receive(FOLLOW_HTTP, KIND_SERVER_DATA, client, "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n");
    for (size_t i = 0; i < c.receives.size(); ++i) {
      remote.Receive(FOLLOW_HTTP, KIND_SERVER_DATA, client, c.receives[i]);
      EXPECT_EQ(remote.track.messageComplete != 0, c.completeAfter[i])
          << "after receive " << i << ": " << Printable(c.receives[i]);
    }
  }
}

// The next response after a chunked one whose empty line came alone is
// read as a response of its own.
TEST(HttpChunked, EmptyLineInALaterReceiveBelongsToTheMessage) {
  TrackSide remote;
  MESSAGE_TRACK client = ClientWith("GET");
  const std::string first = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n";
  remote.Receive(FOLLOW_HTTP, KIND_SERVER_DATA, client, first);
  EXPECT_FALSE(remote.track.messageComplete);
  remote.Receive(FOLLOW_HTTP, KIND_SERVER_DATA, client, "\r\n");
  EXPECT_TRUE(remote.track.messageComplete);
  // The two bytes must be taken as the rest of the chunked body; read as a new message they would
  // be judged as no HTTP.
  EXPECT_FALSE(TrackBeganMessage(remote.track));
  // The count covers the whole message over its receives, with the CR LF that came alone adding 2.
  EXPECT_EQ(remote.track.receivedBytes, first.size() + 2);
  remote.Receive(FOLLOW_HTTP, KIND_SERVER_DATA, client, "HTTP/1.1 304 Not Modified\r\n\r\n");
  EXPECT_TRUE(remote.track.messageComplete);
  EXPECT_STREQ(remote.track.http.status, "304");
  // The flag belongs to one message; left set, it would make the tracker look for chunks after a
  // 304.
  EXPECT_FALSE(remote.track.http.chunked);
}

// A 60-byte header block and a 100-byte body: complete once 160 bytes are
// in, however they are cut, also inside "HTTP/1.1".
TEST(HttpContentLength, BodyAtOffset60CompleteAt160InAnySplit) {
  std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 100\r\nX-Pad: ";
  // The text so far is 45 bytes and the empty line's part takes 4, so 11 letters fill the block up
  // to 60. The text before the padding may not exceed 56 bytes: the subtraction is unsigned and
  // would wrap.
  head += std::string(60 - 4 - head.size(), 'p') + "\r\n\r\n";
  ASSERT_EQ(head.size(), 60u);
  const std::string response = head + std::string(100, 'b');
  MESSAGE_TRACK client = ClientWith("GET");

  // Every single cut is tried, from 1 to 159, so the first part is always short of 160 bytes and
  // must leave the reply incomplete.
  for (size_t i = 1; i < response.size(); ++i) {
    TrackSide remote;
    remote.Receive(FOLLOW_HTTP, KIND_SERVER_DATA, client, response.substr(0, i));
    EXPECT_FALSE(remote.track.messageComplete) << "cut at " << i;
    remote.Receive(FOLLOW_HTTP, KIND_SERVER_DATA, client, response.substr(i));
    EXPECT_TRUE(remote.track.messageComplete) << "cut at " << i;
  }
  // Every pair of cuts, 12,561 in all, gives three parts that are not empty.
  for (size_t i = 1; i < response.size(); ++i) {
    for (size_t j = i + 1; j < response.size(); ++j) {
      TrackSide remote;
      for (std::string_view part : CutAt(response, {i, j})) {
        remote.Receive(FOLLOW_HTTP, KIND_SERVER_DATA, client, part);
      }
      // ASSERT leaves the test at the first pair that fails, so one fault does not print thousands
      // of messages.
      ASSERT_TRUE(remote.track.messageComplete) << "cuts at " << i << ", " << j;
      ASSERT_EQ(remote.track.receivedBytes, 160u);
    }
  }
}

}  // namespace

namespace {

// Pipelining: requests sent in one write are each owed a reply, and the
// server's turn ends only with the last of them, however the replies are
// cut; a HEAD among them has a reply without a body.
TEST(HttpPipelining, TheServersTurnEndsWithTheLastReplyOwed) {
  // Four requests in one text, one of them with a 3-byte body that must be stepped over to find
  // the HEAD behind it.
  const std::string requests =
      "GET /a HTTP/1.1\r\nHost: h\r\n\r\n"
      "POST /b HTTP/1.1\r\nHost: h\r\nContent-Length: 3\r\n\r\nxyz"
      "HEAD /c HTTP/1.1\r\nHost: h\r\n\r\n"
      "GET /d HTTP/1.1\r\nHost: h\r\n\r\n";
  // The replies end in four ways: by length, by zero chunk, by the HEAD rule and by status. The
  // third names 1000 bytes that do not come; matched with any request but the HEAD, it would
  // swallow the 204 as body and the turn would not end.
  const std::string replies =
      "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"
      "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n"
      "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n"
      "HTTP/1.1 204 No Content\r\n\r\n";
  // Cut 0 stands for all replies in one receive; the other cuts give two parts.
  for (size_t cut = 0; cut < replies.size(); ++cut) {
    TrackPair pair(FOLLOW_HTTP);
    pair.FromClient(requests);
    ASSERT_TRUE(pair.client.track.messageComplete);
    // The later checks rest on this count, so the test stops here if it is wrong.
    ASSERT_EQ(pair.client.track.requestsSeen, 4u);
    EXPECT_TRUE(TrackBeganMessage(pair.client.track)) << "the receive began with a request line";
    if (cut > 0) {
      pair.FromServer(std::string_view(replies).substr(0, cut));
      // Also holds where the cut falls exactly between two replies: the one before it is whole,
      // but others are still owed.
      EXPECT_FALSE(pair.remote.track.messageComplete) << "cut at " << cut;
    }
    pair.FromServer(std::string_view(replies).substr(cut));
    EXPECT_TRUE(pair.remote.track.messageComplete) << "cut at " << cut;
    EXPECT_EQ(pair.remote.track.repliesDone, 4u) << "cut at " << cut;
  }
  // The next request on the connection is owed one reply, as before.
  TrackPair pair(FOLLOW_HTTP);
  pair.FromClient(requests);
  pair.FromServer(replies);
  pair.FromClient("GET /e HTTP/1.1\r\nHost: h\r\n\r\n");
  // Only the header block is in and one body byte is missing. The four earlier replies must not be
  // taken as an answer to this fifth request.
  pair.FromServer("HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\n");
  EXPECT_FALSE(pair.remote.track.messageComplete);
  pair.FromServer("e");
  EXPECT_TRUE(pair.remote.track.messageComplete);
}

// A reply that is no HTTP still answers its request: the next request's
// reply ends the server's turn as before.
TEST(HttpPipelining, AReplyThatIsNoHttpStillCounts) {
  TrackPair pair(FOLLOW_HTTP);
  pair.FromClient("GET /a HTTP/1.1\r\nHost: h\r\n\r\n");
  pair.FromServer("not http at all\r\n");
  // Had this reply not been counted, the 200 to the second request would settle the first one and
  // the turn would stay open.
  EXPECT_TRUE(pair.remote.track.messageComplete);
  pair.FromClient("GET /b HTTP/1.1\r\nHost: h\r\n\r\n");
  pair.FromServer("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
  EXPECT_TRUE(pair.remote.track.messageComplete);
}

// A server that sends more replies than it was asked for: what comes in
// the receive of the last reply owed passes on with it, and the next
// request is owed one reply, in step again.
TEST(HttpPipelining, RepliesBeyondTheRequestsPassAndTheNextRequestIsInStep) {
  // The text is a whole reply with a 5-byte body, so it could be taken for the answer to a request
  // not sent yet.
  const std::string extra = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nextra";
  // One extra reply, two of them, and a 408 without a length; the last would be read until close
  // if it were followed as an owed reply.
  for (const std::string& behind : {extra, extra + extra, std::string("HTTP/1.1 408 Request Timeout\r\n\r\n")}) {
    SCOPED_TRACE(Printable(behind));
    TrackPair pair(FOLLOW_HTTP);
    pair.FromClient("GET /a HTTP/1.1\r\nHost: h\r\n\r\n");
    pair.FromServer("HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\na" + behind);
    EXPECT_TRUE(pair.remote.track.messageComplete);
    // Only the owed reply is counted. A count of 2 or 3 would run ahead of the requests, and the
    // reply to the next one would be taken as surplus.
    EXPECT_EQ(pair.remote.track.repliesDone, 1u);
    pair.FromClient("GET /b HTTP/1.1\r\nHost: h\r\n\r\n");
    pair.FromServer("HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\n");
    // Its header block is in but not its one body byte, so the turn is still open; the surplus
    // before must not have settled it.
    EXPECT_FALSE(pair.remote.track.messageComplete) << "the next reply is its own";
    pair.FromServer("b");
    EXPECT_TRUE(pair.remote.track.messageComplete);
  }
}

// Requests cut anywhere, the next one beginning inside a receive: each
// counts once, and the last ends the client's turn.
TEST(HttpPipelining, RequestsCountedHoweverTheyAreCut) {
  std::string requests;
  // Each request is 28 bytes long, 84 in all, so cuts at 28 and 56 fall between two requests and
  // the others inside one.
  for (int i = 0; i < 3; ++i) requests += "GET /" + std::to_string(i) + " HTTP/1.1\r\nHost: h\r\n\r\n";
  for (size_t cut = 1; cut < requests.size(); ++cut) {
    TrackPair pair(FOLLOW_HTTP);
    pair.FromClient(std::string_view(requests).substr(0, cut));
    pair.FromClient(std::string_view(requests).substr(cut));
    EXPECT_TRUE(pair.client.track.messageComplete) << "cut at " << cut;
    // No reply comes between the two receives, so the count must carry over: with a cut at 28 the
    // first receive brings one request and the second adds two. A request cut in the middle must
    // not be counted in both.
    EXPECT_EQ(pair.client.track.requestsSeen, 3u) << "cut at " << cut;
  }
}

}  // namespace
