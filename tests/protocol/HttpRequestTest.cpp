/*
 * Feeds raw client bytes to the tracker and checks what it holds after each receive: version mode,
 * method, target and whether the client's message is complete. One table of request lines serves
 * two tests, first given whole and then cut, with the whole reading as the expected result. Tests
 * of one direction use a TrackSide with a zeroed server track as its peer. Most Expect:
 * 100-continue tests use a TrackPair, since there the server's reply decides what the client's
 * next bytes mean. The track carries state between receives, so the order of the calls matters.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "TrackHarness.h"

namespace {

// The expected fields describe the track after the whole text came in one receive. The flag
// complete is also true for bytes judged to be no request, because nothing more is awaited for
// them.
struct RequestLineCase {
  const char* name;
  std::string text;
  uint32_t trackMode;
  std::string method;
  std::string url;
  bool complete;
};

// The request holds a NUL inside, so its length must come from sizeof less one: that drops the
// terminating NUL and keeps the one after the slash. A conversion by pointer alone would stop at
// "GET /".
const char kNulRequest[] = "GET /\0 HTTP/1.1\r\n\r\n";

std::vector<RequestLineCase> RequestLineCases() {
  // Twenty characters, of which 15 are kept. The target behind the method must still be found,
  // although the stored method is shorter than the one sent.
  const std::string longMethod(20, 'M');
  // One slash and 299 letters make 300 characters, of which the track keeps the first 255.
  const std::string longUrl = "/" + std::string(299, 'u');
  // The target is what stands between the method and the version text. With two versions in the
  // line HTTP/1.0 is found first, so the HTTP/1.1 before it stays in the target as "/a HTTP/1.1".
  // With no line end the mode stays TRACK_NONE and the rest of the line is held as the target so
  // far, since more of it may come.
  return {
      {"plain get", "GET /index.html HTTP/1.1\r\nHost: a\r\n\r\n", TRACK_HTTP11, "GET", "/index.html", true},
      {"http/1.0", "POST /form HTTP/1.0\r\n\r\n", TRACK_HTTP10, "POST", "/form", true},
      {"method cut at 15", longMethod + " / HTTP/1.1\r\n\r\n", TRACK_HTTP11, longMethod.substr(0, 15), "/", true},
      {"url cut at 255", "GET " + longUrl + " HTTP/1.1\r\n\r\n", TRACK_HTTP11, "GET", longUrl.substr(0, 255), true},
      {"absolute url", "GET http://h:8080/p HTTP/1.1\r\n\r\n", TRACK_HTTP11, "GET", "http://h:8080/p", true},
      {"spaces before the target", "GET   /x HTTP/1.1\r\n\r\n", TRACK_HTTP11, "GET", "/x", true},
      {"no target", "GET HTTP/1.1\r\n\r\n", TRACK_HTTP11, "GET", "", true},
      {"1.0 is looked for first", "GET /a HTTP/1.1 HTTP/1.0\r\n\r\n", TRACK_HTTP10, "GET", "/a HTTP/1.1", true},
      {"connect", "CONNECT host:443 HTTP/1.1\r\nHost: host:443\r\n\r\n", TRACK_HTTP11, "CONNECT", "host:443", true},
      {"http/0.9", "GET / HTTP/0.9\r\n\r\n", TRACK_NONE, "", "", true},
      {"http/2", "GET / HTTP/2\r\n\r\n", TRACK_NONE, "", "", true},
      {"no line end: followed into the next receive", "GET / HTTP/1.1", TRACK_NONE, "GET",
       "/ HTTP/1.1", false},
      {"no line end, not a method", "1GET / HTTP/1.1", TRACK_NONE, "", "", true},
      {"version only in a header", "GET /\r\nX: HTTP/1.1\r\n\r\n", TRACK_NONE, "", "", true},
      {"nul before the line end", std::string(kNulRequest, sizeof kNulRequest - 1), TRACK_NONE, "", "", true},
      {"header block goes on", "GET / HTTP/1.1\r\nHost: a\r\n", TRACK_HTTP11, "GET", "/", false},
  };
}

TEST(HttpRequestLine, ParsesMethodTargetAndVersion) {
  for (const RequestLineCase& c : RequestLineCases()) {
    // All cases share the same expectation lines, so a failure can be told apart only by this
    // name.
    SCOPED_TRACE(c.name);
    TrackSide client;
    MESSAGE_TRACK server{};
    client.Receive(FOLLOW_HTTP, KIND_CLIENT_DATA, server, c.text);
    EXPECT_EQ(client.track.trackMode, c.trackMode);
    EXPECT_EQ(std::string(client.track.http.method), c.method);
    EXPECT_EQ(std::string(client.track.http.url), c.url);
    EXPECT_EQ(client.track.messageComplete != 0, c.complete);
    EXPECT_EQ(client.track.closeAfterReply, 0);
    // Holds for bytes that are no request as well: the first receive on a fresh track begins a
    // message whatever it contains.
    EXPECT_TRUE(TrackBeganMessage(client.track));
  }
}

// A request line cut anywhere, in two receives or one byte at a time,
// reads as it does whole once the rest has come. Bytes that are no request
// line are judged at the receive that shows it (a NUL, a line without a
// version), and what follows begins anew: they are cut only before that.
TEST(HttpRequestLine, CutAnywhereReadsAsWhole) {
  for (const RequestLineCase& c : RequestLineCases()) {
    // The bound computed below relies on a line end: with neither CR LF nor NUL in the text, npos
    // plus one would wrap to 0.
    if (c.text.find("\r\n") == std::string::npos) continue;
    SCOPED_TRACE(c.name);
    MESSAGE_TRACK server{};
    TrackSide whole;
    whole.Receive(FOLLOW_HTTP, KIND_CLIENT_DATA, server, c.text);
    size_t cutsEnd = c.text.size();
    if (whole.track.trackMode == TRACK_NONE) {
      // Without a NUL find gives npos and min takes the line end. For "GET / HTTP/0.9" the CR is
      // at 14, so the cuts run from 1 to 14; in the NUL case the NUL is at 5 and the last cut
      // falls just before it.
      cutsEnd = std::min(c.text.find("\r\n"), c.text.find('\0')) + 1;
    }
    std::vector<std::vector<size_t>> splits;
    std::vector<size_t> everyByte;
    for (size_t cut = 1; cut < cutsEnd; ++cut) {
      splits.push_back({cut});
      everyByte.push_back(cut);
    }
    // The last split makes all the cuts in one run; the label below tells it from the others by
    // its size.
    splits.push_back(everyByte);
    for (const std::vector<size_t>& cuts : splits) {
      std::string where = cuts.size() == 1 ? "cut at " + std::to_string(cuts[0]) : "byte by byte";
      TrackSide client;
      // One track takes the parts in order, so whatever it kept of an unfinished line must join up
      // with the next part.
      for (std::string_view part : CutAt(c.text, cuts)) {
        client.Receive(FOLLOW_HTTP, KIND_CLIENT_DATA, server, part);
      }
      EXPECT_EQ(client.track.trackMode, whole.track.trackMode) << where;
      EXPECT_EQ(std::string(client.track.http.method), std::string(whole.track.http.method)) << where;
      EXPECT_EQ(std::string(client.track.http.url), std::string(whole.track.http.url)) << where;
      EXPECT_EQ(client.track.messageComplete, whole.track.messageComplete) << where;
    }
  }
}

TEST(HttpRequestLine, HeaderBlockEndingInTheSecondReceiveCompletesThere) {
  TrackSide client;
  MESSAGE_TRACK server{};
  // The final CR LF ends the Host line, but the empty line that closes the block is not in yet.
  client.Receive(FOLLOW_HTTP, KIND_CLIENT_DATA, server, "GET /a HTTP/1.1\r\nHost: x\r\n");
  EXPECT_FALSE(client.track.messageComplete);
  client.Receive(FOLLOW_HTTP, KIND_CLIENT_DATA, server, "Accept: */*\r\n\r\n");
  EXPECT_TRUE(client.track.messageComplete);
  EXPECT_FALSE(TrackBeganMessage(client.track)) << "the second receive continued the request";
  EXPECT_EQ(std::string(client.track.http.url), "/a");
}

TEST(HttpRequestLine, ANewRequestClearsThePreviousOne) {
  TrackSide client;
  MESSAGE_TRACK server{};
  client.Receive(FOLLOW_HTTP, KIND_CLIENT_DATA, server, "GET /a-long-path HTTP/1.1\r\n\r\n");
  // The second target is shorter than the first, so characters left over from "/a-long-path" would
  // show behind "/b".
  client.Receive(FOLLOW_HTTP, KIND_CLIENT_DATA, server, "PUT /b HTTP/1.0\r\nContent-Length: 0\r\n\r\n");
  EXPECT_EQ(std::string(client.track.http.method), "PUT");
  EXPECT_EQ(std::string(client.track.http.url), "/b");
  EXPECT_EQ(client.track.trackMode, uint32_t{TRACK_HTTP10});
  // A line without a version still begins a new message, so mode and method are reset and not kept
  // from the PUT.
  client.Receive(FOLLOW_HTTP, KIND_CLIENT_DATA, server, "garbage\r\n");
  EXPECT_EQ(client.track.trackMode, uint32_t{TRACK_NONE});
  EXPECT_EQ(std::string(client.track.http.method), "");
}

// Upload bodies: the client stays incomplete until its body is whole, so
// the relay keeps reading it instead of turning to the server too early.
struct BodyCase {
  const char* name;
  std::vector<std::string> receives;
  // Entry i belongs to receives[i]; both lists need the same length, as the loop runs by the size
  // of receives and indexes this one with it.
  std::vector<bool> completeAfter;
};

TEST(HttpRequestBody, FollowedUntilWhole) {
  // Body bytes add up over the receives: 5, 3 and 2 make the 10 of the first case. In the last
  // case the 18 bytes that look like a request count as body and "xx" brings them to 20; parsing
  // them as a request line would replace the method POST.
  const BodyCase cases[] = {
      {"content-length over three receives",
       {"POST /up HTTP/1.1\r\nContent-Length: 10\r\n\r\n01234", "567", "89"},
       {false, false, true}},
      {"content-length body after the headers",
       {"POST /up HTTP/1.1\r\nContent-Length: 4\r\n\r\n", "abcd"},
       {false, true}},
      {"content-length with the whole body", {"POST /up HTTP/1.1\r\nContent-Length: 3\r\n\r\nabc"}, {true}},
      {"content-length 0", {"POST /up HTTP/1.1\r\nContent-Length: 0\r\n\r\n"}, {true}},
      {"no length: no body", {"POST /up HTTP/1.1\r\nHost: a\r\n\r\n"}, {true}},
      {"http/1.0 without length is not read until close", {"POST /up HTTP/1.0\r\n\r\n"}, {true}},
      {"chunked over four receives",
       {"POST /up HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n", "4\r\nWi", "ki\r\n5\r\npedia\r\n", "0\r\n\r\n"},
       {false, false, false, true}},
      {"chunked in one receive",
       {"POST /up HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n"},
       {true}},
      {"body that looks like a request", {"POST /up HTTP/1.1\r\nContent-Length: 20\r\n\r\n", "GET / HTTP/1.1\r\n\r\n", "xx"},
       {false, false, true}},
  };
  for (const BodyCase& c : cases) {
    SCOPED_TRACE(c.name);
    TrackSide client;
    MESSAGE_TRACK server{};
    for (size_t i = 0; i < c.receives.size(); ++i) {
      client.Receive(FOLLOW_HTTP, KIND_CLIENT_DATA, server, c.receives[i]);
      EXPECT_EQ(client.track.messageComplete != 0, c.completeAfter[i]) << "after receive " << i;
      // Later receives continue the body, so only the one with the header block may report a
      // beginning.
      EXPECT_EQ(TrackBeganMessage(client.track), i == 0)
          << "after receive " << i;
      EXPECT_EQ(std::string(client.track.http.method), "POST") << "after receive " << i;
    }
  }
}

TEST(HttpRequestBody, NextRequestAfterAWholeBodyIsNew) {
  TrackSide client;
  MESSAGE_TRACK server{};
  client.Receive(FOLLOW_HTTP, KIND_CLIENT_DATA, server, "POST /a HTTP/1.1\r\nContent-Length: 2\r\n\r\n");
  client.Receive(FOLLOW_HTTP, KIND_CLIENT_DATA, server, "ok");
  ASSERT_TRUE(client.track.messageComplete);
  // Both announced body bytes are in, so the same track must now read a request line and not a
  // third body byte.
  client.Receive(FOLLOW_HTTP, KIND_CLIENT_DATA, server, "GET /b HTTP/1.1\r\n\r\n");
  EXPECT_TRUE(client.track.messageComplete);
  EXPECT_TRUE(TrackBeganMessage(client.track));
  EXPECT_EQ(std::string(client.track.http.url), "/b");
}

// Announces 8 body bytes but holds them back for the interim reply; the tests below measure their
// body parts against this 8.
const char kExpectHead[] =
    "PUT /file HTTP/1.1\r\nHost: a\r\nContent-Length: 8\r\nExpect: 100-continue\r\n\r\n";

TEST(HttpExpectContinue, InterimReplyThenBodyInTwoReceives) {
  TrackPair pair(FOLLOW_HTTP);
  pair.FromClient(kExpectHead);
  // Complete means here that it is the server's turn, not that the request is whole.
  EXPECT_TRUE(pair.client.track.messageComplete) << "the server must be read for its interim reply";
  pair.FromServer("HTTP/1.1 100 Continue\r\n\r\n");
  EXPECT_TRUE(pair.remote.track.messageComplete);
  EXPECT_FALSE(pair.remote.track.closeAfterReply);

  // These 4 of the 8 body bytes read like a method. After the 100 they must be counted and not
  // parsed.
  pair.FromClient("GET ");
  EXPECT_FALSE(pair.client.track.messageComplete) << "the body has begun";
  EXPECT_FALSE(TrackBeganMessage(pair.client.track)) << "a body is no request line";
  EXPECT_EQ(std::string(pair.client.track.http.method), "PUT");
  pair.FromClient("/abc");
  EXPECT_TRUE(pair.client.track.messageComplete) << "8 body bytes are in";
  EXPECT_FALSE(TrackBeganMessage(pair.client.track));
}

TEST(HttpExpectContinue, InterimReplyThenWholeBody) {
  TrackPair pair(FOLLOW_HTTP);
  pair.FromClient(kExpectHead);
  pair.FromServer("HTTP/1.1 100 Continue\r\n\r\n");
  pair.FromClient("1234");
  EXPECT_FALSE(pair.client.track.messageComplete);
  pair.FromClient("5678");
  EXPECT_TRUE(pair.client.track.messageComplete);

  // The body is whole by now, so this second reply is the final one and closes the exchange.
  pair.FromServer("HTTP/1.1 201 Created\r\nContent-Length: 0\r\n\r\n");
  EXPECT_TRUE(pair.remote.track.messageComplete);
  pair.FromClient("GET /next HTTP/1.1\r\n\r\n");
  EXPECT_TRUE(TrackBeganMessage(pair.client.track)) << "after the final reply a new request begins";
  EXPECT_EQ(std::string(pair.client.track.http.url), "/next");
}

// A final status in place of the 100 means the held-back body will not follow. The 8 announced
// bytes must be dropped, or the GET line would be counted as body.
TEST(HttpExpectContinue, FinalReplyInsteadMakesTheNextReceiveNew) {
  TrackPair pair(FOLLOW_HTTP);
  pair.FromClient(kExpectHead);
  pair.FromServer("HTTP/1.1 417 Expectation Failed\r\nContent-Length: 0\r\n\r\n");
  EXPECT_TRUE(pair.remote.track.messageComplete);
  pair.FromClient("GET /other HTTP/1.1\r\n\r\n");
  EXPECT_TRUE(pair.client.track.messageComplete);
  EXPECT_TRUE(TrackBeganMessage(pair.client.track));
  EXPECT_EQ(std::string(pair.client.track.http.method), "GET");
  EXPECT_EQ(std::string(pair.client.track.http.url), "/other");
}

TEST(HttpExpectContinue, NameAndValueWithoutCaseAndChunkedBody) {
  TrackPair pair(FOLLOW_HTTP);
  // Lower-case name, upper-case value and extra blanks must all be accepted. The chunked body then
  // stays open after its 4-byte chunk until the zero chunk and the empty line are in.
  pair.FromClient("POST /c HTTP/1.1\r\nexpect:   100-CONTINUE\r\nTransfer-Encoding: chunked\r\n\r\n");
  EXPECT_TRUE(pair.client.track.messageComplete);
  pair.FromServer("HTTP/1.1 100 Continue\r\n\r\n");
  pair.FromClient("4\r\nWiki\r\n");
  EXPECT_FALSE(pair.client.track.messageComplete);
  pair.FromClient("0\r\n\r\n");
  EXPECT_TRUE(pair.client.track.messageComplete);
}

// The body's first size line came cut at its CR with the header block; its
// LF comes only after the interim reply.
TEST(HttpExpectContinue, SizeLineCutAtItsCrBeforeTheInterimReply) {
  TrackPair pair(FOLLOW_HTTP);
  pair.FromClient("POST /c HTTP/1.1\r\nExpect: 100-continue\r\nTransfer-Encoding: chunked\r\n\r\n4\r");
  EXPECT_TRUE(pair.client.track.messageComplete);
  pair.FromServer("HTTP/1.1 100 Continue\r\n\r\n");
  // The LF completes the "4" and CR kept from before the interim reply. If the 100 had cleared
  // them, "Wiki" would be read as a size line.
  pair.FromClient("\nWiki\r\n");
  EXPECT_FALSE(pair.client.track.messageComplete);
  pair.FromClient("0\r\n\r\n");
  EXPECT_TRUE(pair.client.track.messageComplete);
}

TEST(HttpExpectContinue, BodyAlreadyWholeNeedsNoContinuation) {
  TrackPair pair(FOLLOW_HTTP);
  // All 8 body bytes come with the head, so the later 100 must not make the track wait for 8 more;
  // the GET after it is a new request.
  std::string request = std::string(kExpectHead) + "12345678";
  pair.FromClient(request);
  EXPECT_TRUE(pair.client.track.messageComplete);
  pair.FromServer("HTTP/1.1 100 Continue\r\n\r\n");
  pair.FromClient("GET / HTTP/1.1\r\n\r\n");
  EXPECT_TRUE(TrackBeganMessage(pair.client.track));
}

// The value is "100-continue" with one letter more, so comparing only a prefix would accept it. As
// an expectation not recognised, it leaves an ordinary request with 0 of its 8 body bytes in.
TEST(HttpExpectContinue, OtherExpectationsWaitForTheBody) {
  TrackSide client;
  MESSAGE_TRACK server{};
  client.Receive(FOLLOW_HTTP, KIND_CLIENT_DATA, server,
                 "PUT /f HTTP/1.1\r\nContent-Length: 8\r\nExpect: 100-continued\r\n\r\n");
  EXPECT_FALSE(client.track.messageComplete);
}

}  // namespace
