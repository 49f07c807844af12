/*
 * Checks the bytes a relay sends to a SOCKS4, SOCKS4a, SOCKS5 or HTTP CONNECT proxy and how it
 * judges what comes back. The request half calls builders that write into a caller's buffer and
 * return a length, and compares exactly that many bytes with a table. The reply half hands byte
 * strings to the judging functions, whole, cut short or with more bytes behind, and checks verdict
 * and length together, since the length says where the proxy's answer ends. Further tests cover
 * the choice of CONNECT target from a request's URL and the text kept of a refusal. No state
 * passes from one test to the next.
 */
#include <gtest/gtest.h>

#include <string>

#include "NameResolve.h"
#include "PairRecords.h"
#include "ProxyMessages.h"
#include "ProxyReplyOracle.h"
#include "RawBytes.h"

namespace {

using test::Raw;

}  // namespace

// The port goes high byte first: 0x1F90 is 8080 and must appear as 0x1F, 0x90. The last 0 of the
// SOCKS4 request ends an empty user field. The SOCKS5 greeting offers one method, number 0, which
// is no authentication.
TEST(ProxyMessagesTest, RequestsByteForByte) {
  char out[PROXY_SCRATCH_SIZE];
  // The builder runs while the string's arguments are evaluated, so the buffer is filled before
  // the constructor copies from it. Comparing by returned length also keeps zero bytes in the
  // comparison, where a C string would stop at the first.
  EXPECT_EQ(std::string(out, BuildSocks4Request(out, 0x1F90, ParseIPv4("10.0.0.5"))),
            Raw({4, 1, 0x1F, 0x90, 10, 0, 0, 5, 0}));
  EXPECT_EQ(std::string(out, BuildSocks5Methods(out)), Raw({5, 1, 0}));
}

// Where a login goes in each request: no user, no login anywhere; the
// longest user and password go whole.
TEST(ProxyMessagesTest, LoginsInTheRequests) {
  // 255 is the most that the one-byte length before each SOCKS5 login field can state.
  const std::string user255(255, 'u');
  const std::string password255(255, 'p');
  struct Case {
    const char* name;
    std::string user;
    std::string password;
    std::string methods;
    std::string login;   // the SOCKS5 sub-negotiation
    std::string socks4;  // behind the SOCKS4 request's address
    std::string basic;   // the Base64 of the Basic credentials, empty for none
  };
  // The user alone decides whether there is a login: a password without a user gives the same
  // bytes as no login at all. With a user, the greeting offers two methods, 0 and 2, and an empty
  // password is still sent, as a zero length in SOCKS5 and as "u:" (dTo=) in Basic. SOCKS4 has no
  // place for a password, so only the user and its ending zero appear there.
  const Case cases[] = {
      {"no login", "", "", Raw({5, 1, 0}), "", Raw({0}), ""},
      {"no user, a password", "", "secret", Raw({5, 1, 0}), "", Raw({0}), ""},
      {"RFC 7617's example", "Aladdin", "open sesame", Raw({5, 2, 0, 2}),
       Raw({1, 7}) + "Aladdin" + Raw({11}) + "open sesame", "Aladdin" + Raw({0}),
       "QWxhZGRpbjpvcGVuIHNlc2FtZQ=="},
      {"a user, no password", "u", "", Raw({5, 2, 0, 2}), Raw({1, 1, 'u', 0}), Raw({'u', 0}),
       "dTo="},
      // A colon and UTF-8 in the password go as the bytes they are.
      {"colon and UTF-8", "test", "a:b\xC2\xA3", Raw({5, 2, 0, 2}),
       Raw({1, 4}) + "test" + Raw({5}) + "a:b\xC2\xA3", "test" + Raw({0}), "dGVzdDphOmLCow=="},
      {"255 bytes each", user255, password255, Raw({5, 2, 0, 2}),
       Raw({1, 255}) + user255 + Raw({255}) + password255, user255 + Raw({0}), ""},
  };
  // One buffer serves all the builders. Each writes from its start, so a result has to be copied
  // into a string before the next call.
  char out[PROXY_SCRATCH_SIZE];
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const bool login = !c.user.empty();
    EXPECT_EQ(std::string(out, BuildSocks5Methods(out, login)), c.methods);
    if (login) {
      EXPECT_EQ(std::string(out, BuildSocks5Login(out, c.user.c_str(), c.password.c_str())),
                c.login);
    }
    EXPECT_EQ(std::string(out, BuildSocks4Request(out, 0x1F90, ParseIPv4("10.0.0.5"),
                                                  c.user.c_str())),
              Raw({4, 1, 0x1F, 0x90, 10, 0, 0, 5}) + c.socks4);
    EXPECT_EQ(std::string(out, BuildSocks4aRequest(out, 0x1F90, "dest.example", c.user.c_str())),
              Raw({4, 1, 0x1F, 0x90, 0, 0, 0, 1}) + c.socks4 + "dest.example" + Raw({0}));

    // One byte more than the longest header, for the NUL that ends it.
    char header[PROXY_AUTHORIZATION_MAX + 1];
    uint32_t n = BuildProxyAuthorization(header, c.user.c_str(), c.password.c_str());
    // The returned length leaves out the NUL, and the header holds no NUL before it. This also
    // holds with no login, where the header must be an empty string and not unwritten memory,
    // because it is passed on below in either case.
    ASSERT_EQ(std::string(header), std::string(header, n));
    if (!login) {
      EXPECT_EQ(n, 0u);
    } else if (!c.basic.empty()) {
      EXPECT_EQ(std::string(header), "Proxy-Authorization: Basic " + c.basic + "\r\n");
    } else {
      // Only the row with 255 bytes each gets here. Its credentials are 255 + 1 + 255 = 511 bytes,
      // which Base64 turns into 171 groups of four, 684 characters. With the 27 of
      // "Proxy-Authorization: Basic " and the line end that makes 713, and the constant must be
      // exactly that.
      EXPECT_EQ(n, uint32_t{PROXY_AUTHORIZATION_MAX});
    }
    // The header brings its own line end, so an empty one leaves just the request line and the
    // blank line, with no stray empty line between them.
    const std::string line = "CONNECT dest.example:443 HTTP/1.0\r\n";
    EXPECT_EQ(std::string(out, BuildConnectRequest(out, "dest.example", 443, header)),
              line + header + "\r\n");
  }
}

// The longest CONNECT: a bracketed host of 255 bytes, the longest port and login.
TEST(ProxyMessagesTest, LongestConnectFits) {
  // The colon is what gets the host its brackets; it need not be a valid IPv6 address. That makes
  // 257 bytes of host in the request.
  const std::string host = "1:" + std::string(253, 'a');
  char header[PROXY_AUTHORIZATION_MAX + 1];
  BuildProxyAuthorization(header, std::string(255, 'u').c_str(), std::string(255, 'p').c_str());
  char out[PROXY_SCRATCH_SIZE];
  uint32_t n = BuildConnectRequest(out, host.c_str(), 65535, header);
  EXPECT_EQ(std::string(out, n),
            "CONNECT [" + host + "]:65535 HTTP/1.0\r\n" + std::string(header) + "\r\n");
  // The sum is 8 for "CONNECT ", 257 for the host, 6 for ":65535", 11 for the version and line
  // end, 713 for the login header and 2 for the blank line: 997 bytes. Whoever lengthens any of
  // these parts must check the scratch size against the new total.
  EXPECT_LT(n, uint32_t{PROXY_SCRATCH_SIZE});
}

// How each form of destination goes into the requests that name it.
TEST(ProxyMessagesTest, DestinationsByForm) {
  // The SOCKS5 address is the 16 raw bytes in network order, so every spelling of one address must
  // give the same bytes.
  const std::string v6 = Raw({0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1});
  const std::string linkLocal = Raw({0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1});
  const std::string longName(255, 'h');
  struct Case {
    std::string host;
    std::string connect;  // behind "CONNECT ", before ":443 HTTP/1.0"
    std::string socks5;   // the SOCKS5 address: its type and bytes
    bool socks4;          // a SOCKS4 request can carry it
  };
  // CONNECT keeps the host's text and puts one pair of brackets around anything with a colon,
  // without doubling those already there. SOCKS5 sends an IPv6 literal as type 4 with brackets and
  // zone removed, and other text as type 3, a name with its length; a dotted IPv4 address goes
  // that way too. Only the IPv6-mapped form becomes type 1. A name of 258 bytes is cut to 255 for
  // SOCKS5, whose length is one byte, but goes whole into CONNECT.
  const Case cases[] = {
      {"example.org", "example.org", Raw({3, 11}) + "example.org", true},
      {"10.0.0.5", "10.0.0.5", Raw({3, 8}) + "10.0.0.5", true},
      {"2001:db8::1", "[2001:db8::1]", Raw({4}) + v6, false},
      {"[2001:db8::1]", "[2001:db8::1]", Raw({4}) + v6, false},
      {"2001:DB8:0:0:0:0:0:1", "[2001:DB8:0:0:0:0:0:1]", Raw({4}) + v6, false},
      {"fe80::1%lo", "[fe80::1%lo]", Raw({4}) + linkLocal, false},
      {"[fe80::1%lo]", "[fe80::1%lo]", Raw({4}) + linkLocal, false},
      {"::1", "[::1]", Raw({4}) + std::string(15, '\0') + Raw({1}), false},
      // An IPv6 form of an IPv4 address is that address.
      {"::ffff:10.0.0.5", "[::ffff:10.0.0.5]", Raw({1, 10, 0, 0, 5}), true},
      // No literal: the proxy is left to make of it what it can.
      {"1::2::3", "[1::2::3]", Raw({3, 7}) + "1::2::3", true},
      {longName, longName, Raw({3, 255}) + longName, true},
      {longName + "cut", longName + "cut", Raw({3, 255}) + longName, true},
  };
  char out[PROXY_SCRATCH_SIZE];
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host);
    EXPECT_EQ(std::string(out, BuildConnectRequest(out, c.host.c_str(), 443)),
              "CONNECT " + c.connect + ":443 HTTP/1.0\r\n\r\n");
    EXPECT_EQ(std::string(out, BuildSocks5Connect(out, c.host.c_str(), 0x1F90)),
              Raw({5, 1, 0}) + c.socks5 + Raw({0x1F, 0x90}));
    // SOCKS4 has room for four address bytes or, as SOCKS4a, a name. So only a true IPv6 literal
    // is turned down; the mapped address and the malformed literal pass.
    EXPECT_EQ(Socks4CanCarry(c.host.c_str()), c.socks4);
  }
}

// With no user given, the zero of the empty user stands right before the name. An empty name still
// gets its ending zero, and a name over 255 bytes is cut there, without failing.
TEST(ProxyMessagesTest, Socks4aCarriesTheName) {
  const std::string longName(255, 'n');
  const struct {
    std::string name;
    std::string carried;
  } cases[] = {
      {"dest.example", "dest.example"},
      {"", ""},
      {longName, longName},
      {longName + "cut", longName},
  };
  char out[PROXY_SCRATCH_SIZE];
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(std::string(out, BuildSocks4aRequest(out, 0x1F90, c.name.c_str())),
              Raw({4, 1, 0x1F, 0x90, 0, 0, 0, 1, 0}) + c.carried + Raw({0}));
  }
}

// These functions see one block of bytes and keep nothing between calls. A SOCKS5 length of 0
// means that the reply is either a failure or not yet whole. Otherwise it is 4 bytes of head, the
// address and 2 of port: 4 + 4 + 2 = 10 for IPv4, 4 + 1 + 9 + 2 = 16 for "localhost", 4 + 16 + 2 =
// 22 for IPv6. An unknown address type is measured as IPv4.
TEST(ProxyMessagesTest, RepliesJudgedOnOneReceive) {
  struct Case {
    const char* name;
    std::string reply;
    bool socks4;
    bool method;
    uint32_t socks5Length;
  };
  const Case cases[] = {
      {"socks4 granted", Raw({0, 90, 0, 0, 0, 0, 0, 0}), true, false, 0},
      {"socks4 rejected", Raw({0, 91, 0, 0, 0, 0, 0, 0}), false, false, 0},
      {"socks4 short", Raw({0, 90, 0, 0}), false, false, 0},
      {"socks4 wrong version byte", Raw({4, 90, 0, 0, 0, 0, 0, 0}), false, false, 0},
      {"method none", Raw({5, 0}), false, true, 0},
      {"method authentication", Raw({5, 2}), false, false, 0},
      {"method refused", Raw({5, 255}), false, false, 0},
      {"method short", Raw({5}), false, false, 0},
      {"socks5 IPv4", Raw({5, 0, 0, 1, 127, 0, 0, 1, 0, 80}), false, true, 10},
      {"socks5 IPv4 cut", Raw({5, 0, 0, 1, 127, 0, 0, 1, 0}), false, true, 0},
      {"socks5 name of 9", Raw({5, 0, 0, 3, 9}) + "localhost" + Raw({0, 80}), false, true, 16},
      {"socks5 IPv6", Raw({5, 0, 0, 4}) + std::string(16, '\0') + Raw({0, 80}), false, true, 22},
      {"socks5 IPv6 cut", Raw({5, 0, 0, 4}) + std::string(16, '\0'), false, true, 0},
      {"socks5 unknown type as IPv4", Raw({5, 0, 0, 9, 1, 2, 3, 4, 0, 80}), false, true, 10},
      {"socks5 failure", Raw({5, 1, 0, 1, 0, 0, 0, 0, 0, 0}), false, false, 0},
      {"socks5 shorter than 7", Raw({5, 0, 0, 1, 1, 2}), false, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto* bytes = reinterpret_cast<const unsigned char*>(c.reply.data());
    auto n = static_cast<uint32_t>(c.reply.size());
    EXPECT_EQ(Socks4Granted(bytes, n), c.socks4);
    // The SOCKS5 columns count only for replies that begin with 5. The method check looks at the
    // first two bytes, which is why connect replies starting 5, 0 are listed as accepted.
    if (c.reply[0] == 5) {
      EXPECT_EQ(Socks5MethodAccepted(bytes, n), c.method);
      EXPECT_EQ(Socks5ReplyLength(bytes, n), c.socks5Length);
    }
  }
}

// An absolute http or https URL names the target, its scheme in either case; anything else, or a
// connection that is not HTTP, falls back to the configured "dest" and 81. A missing, empty or
// zero port becomes the scheme's own, 80 or 443. Ports wrap at 16 bits: 70000 - 65536 = 4464.
// Bracketed hosts keep their brackets and their %25 as written, and a port counts only directly
// behind the bracket, so "[::1]x:81" gives 80.
TEST(ProxyMessagesTest, ConnectTargetFromTheRequest) {
  struct Case {
    bool http;
    const char* url;
    const char* host;
    uint16_t port;
  };
  const Case cases[] = {
      {true, "http://H:8080/x", "H", 8080},
      {true, "HTTP://H:8080", "H", 8080},
      {true, "https://H/", "H", 443},
      {true, "http://H:0/", "H", 80},
      {true, "http://H:/", "H", 80},
      {true, "http://H:70000/", "H", 4464},
      {true, "http://H", "H", 80},
      {true, "/index.html", "dest", 81},
      {true, "", "dest", 81},
      {true, "ftp://H/", "dest", 81},
      {false, "http://H:8080/", "dest", 81},
      {true, "http://[2001:db8::1]:8080/x", "[2001:db8::1]", 8080},
      {true, "http://[::1]/", "[::1]", 80},
      {true, "https://[fe80::1%25lo]", "[fe80::1%25lo]", 443},
      {true, "http://[::1]:/", "[::1]", 80},
      {true, "http://[::1]x:81/", "[::1]", 80},
  };
  for (const Case& c : cases) {
    char host[256];
    // No row expects port 0, so a call that left the port unset would show.
    uint16_t port = 0;
    ChooseConnectTarget(c.http, c.url, "dest", 81, host, &port);
    EXPECT_STREQ(host, c.host) << c.url;
    EXPECT_EQ(port, c.port) << c.url;
  }
}

// Three questions asked in order as bytes arrive: whether the start can still become a grant,
// where the header block ends, and whether the whole block grants. The first is the looser one:
// "HTTP/1.1 2000 OK" passes it on its leading 2, and only the last turns it down. The length
// includes the blank line but nothing behind it, so 27 bytes ending in "xy" give 25. The row with
// NUL bytes needs its explicit 19, or the literal would end early.
TEST(ProxyMessagesTest, ConnectAnswersGatheredAcrossReceives) {
  struct Case {
    const char* name;
    std::string bytes;
    bool canGrant;
    uint32_t length;  // 0 while the header block goes on
    bool granted;
  };
  const Case cases[] = {
      {"first bytes of a grant", "HTTP/1.1 2", true, 0, false},
      {"cut in the version", "HTT", true, 0, false},
      {"whole grant", "HTTP/1.0 200 OK\r\n\r\n", true, 19, true},
      {"grant without a reason", "HTTP/1.1 204\r\n\r\n", true, 16, true},
      {"grant with headers and bytes behind", "HTTP/1.1 200 OK\r\nA: b\r\n\r\nxy", true, 25, true},
      {"header block not ended", "HTTP/1.1 200 OK\r\nA: b\r\n", true, 0, false},
      {"refusal", "HTTP/1.1 407 Proxy Authentication Required\r\n\r\n", false, 46, false},
      {"not HTTP", "SSH-2.0-x\r\n\r\n", false, 13, false},
      {"status of four digits", "HTTP/1.1 2000 OK\r\n\r\n", true, 20, false},
      {"NUL bytes before the blank line", std::string("HTTP/1.1 200 \0\0\r\n\r\n", 19), true, 19,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto n = static_cast<uint32_t>(c.bytes.size());
    EXPECT_EQ(ConnectAnswerCanGrant(c.bytes.data(), n), c.canGrant);
    EXPECT_EQ(ConnectAnswerLength(c.bytes.data(), n), c.length);
    // The grant is judged on the header block alone, once its end is known, and not on whatever
    // was received behind it.
    if (c.length != 0) {
      EXPECT_EQ(ConnectAnswerGranted(c.bytes.data(), c.length), c.granted);
    }
  }
}

// A reply cut anywhere reads as one still to come until it is whole (or
// judged early, the same way as whole); bytes behind it are not its own.
TEST(ProxyMessagesTest, RepliesJudgedWholeHoweverTheyAreCut) {
  // A refusal is a well-formed no; an invalid reply is one that the format does not allow.
  struct Case {
    const char* name;
    int32_t format;
    std::string bytes;
    int32_t verdict;
    uint32_t length;  // of a grant
  };
  // The format carries what was offered, so the same bytes can get different verdicts: 5, 2 is a
  // grant after a login was offered and invalid when none was. Method 255 is a refusal in both,
  // while method 1, never offered, is invalid in both.
  const Case cases[] = {
      {"SOCKS4 grant", REPLY_SOCKS4, Raw({0, 90, 0, 80, 127, 0, 0, 1}), REPLY_GRANTED, 8},
      {"SOCKS4 refusal", REPLY_SOCKS4, Raw({0, 91, 0, 0, 0, 0, 0, 0}), REPLY_REFUSED, 0},
      {"SOCKS4 of another version", REPLY_SOCKS4, Raw({4, 90, 0, 0, 0, 0, 0, 0}), REPLY_INVALID,
       0},
      {"SOCKS5 method accepted", REPLY_SOCKS5_METHOD, Raw({5, 0}), REPLY_GRANTED, 2},
      {"SOCKS5 login picked, none offered", REPLY_SOCKS5_METHOD, Raw({5, 2}), REPLY_INVALID, 0},
      {"SOCKS5 no method acceptable", REPLY_SOCKS5_METHOD, Raw({5, 255}), REPLY_REFUSED, 0},
      {"SOCKS5 method never offered", REPLY_SOCKS5_METHOD, Raw({5, 1}), REPLY_INVALID, 0},
      {"SOCKS5 method garbage", REPLY_SOCKS5_METHOD, std::string(64, '\xff'), REPLY_INVALID, 0},
      {"SOCKS5 login picked", REPLY_SOCKS5_METHOD_LOGIN, Raw({5, 2}), REPLY_GRANTED, 2},
      {"SOCKS5 no login picked beside one", REPLY_SOCKS5_METHOD_LOGIN, Raw({5, 0}), REPLY_GRANTED,
       2},
      {"SOCKS5 neither method acceptable", REPLY_SOCKS5_METHOD_LOGIN, Raw({5, 255}), REPLY_REFUSED,
       0},
      {"SOCKS5 GSSAPI picked beside a login", REPLY_SOCKS5_METHOD_LOGIN, Raw({5, 1}),
       REPLY_INVALID, 0},
      {"SOCKS5 login granted", REPLY_SOCKS5_LOGIN, Raw({1, 0}), REPLY_GRANTED, 2},
      {"SOCKS5 login refused", REPLY_SOCKS5_LOGIN, Raw({1, 1}), REPLY_REFUSED, 0},
      {"SOCKS5 login refused, status 255", REPLY_SOCKS5_LOGIN, Raw({1, 255}), REPLY_REFUSED, 0},
      {"SOCKS5 login reply of version 5", REPLY_SOCKS5_LOGIN, Raw({5, 0}), REPLY_INVALID, 0},
      {"SOCKS5 login answered with garbage", REPLY_SOCKS5_LOGIN, std::string(64, 'x'),
       REPLY_INVALID, 0},
      {"SOCKS5 IPv4 reply", REPLY_SOCKS5_CONNECT, Raw({5, 0, 0, 1, 127, 0, 0, 1, 0, 80}),
       REPLY_GRANTED, 10},
      {"SOCKS5 name reply", REPLY_SOCKS5_CONNECT,
       Raw({5, 0, 0, 3, 9}) + "localhost" + Raw({0, 80}), REPLY_GRANTED, 16},
      {"SOCKS5 IPv6 reply", REPLY_SOCKS5_CONNECT,
       Raw({5, 0, 0, 4}) + std::string(16, '\0') + Raw({0, 80}), REPLY_GRANTED, 22},
      {"SOCKS5 connect refused", REPLY_SOCKS5_CONNECT, Raw({5, 5, 0, 1, 0, 0, 0, 0, 0, 0}),
       REPLY_REFUSED, 0},
      {"SOCKS5 reply of another version", REPLY_SOCKS5_CONNECT, Raw({4, 0, 0, 1, 0, 0, 0, 0, 0, 0}),
       REPLY_INVALID, 0},
      {"CONNECT grant", REPLY_CONNECT, "HTTP/1.0 200 Connection established\r\n\r\n",
       REPLY_GRANTED, 39},
      {"CONNECT grant with headers", REPLY_CONNECT,
       "HTTP/1.1 200 OK\r\nProxy-agent: p\r\nVia: x\r\n\r\n", REPLY_GRANTED, 43},
      {"CONNECT refusal", REPLY_CONNECT, "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n",
       REPLY_REFUSED, 0},
      {"CONNECT answered with garbage", REPLY_CONNECT, std::string(4096, 'x'), REPLY_INVALID, 0},
      {"CONNECT answered by SSH", REPLY_CONNECT, "SSH-2.0-OpenSSH\r\n", REPLY_INVALID, 0},
      {"status of four digits", REPLY_CONNECT, "HTTP/1.1 2000 OK\r\n\r\n", REPLY_INVALID, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // 99 is no row's length, so a grant that failed to set it would be noticed.
    uint32_t length = 99;
    auto whole = static_cast<uint32_t>(c.bytes.size());
    EXPECT_EQ(JudgeProxyReply(c.format, c.bytes.data(), whole, &length), c.verdict);
    if (c.verdict == REPLY_GRANTED) {
      EXPECT_EQ(length, c.length);
    }
    // Each proper prefix is tried, the empty one included. A prefix may be judged early only with
    // the final verdict, as when the first bytes already cannot be HTTP. It may never be a grant,
    // because the bytes still to come would then be taken for the destination's.
    for (uint32_t cut = 0; cut < whole; ++cut) {
      int32_t verdict = JudgeProxyReply(c.format, c.bytes.data(), cut, &length);
      EXPECT_TRUE(verdict == REPLY_PARTIAL || (verdict == c.verdict && verdict != REPLY_GRANTED))
          << "cut at " << cut << ": " << verdict;
    }
    // A destination that speaks first can have its bytes arrive together with the grant. They end
    // in a blank line of their own, so a search that went past the first one would give 39 + 14 =
    // 53 for the plain CONNECT grant in place of 39.
    std::string behind = c.bytes + "220 banner\r\n\r\n";
    EXPECT_EQ(JudgeProxyReply(c.format, behind.data(), static_cast<uint32_t>(behind.size()), &length),
              c.verdict);
    if (c.verdict == REPLY_GRANTED) {
      EXPECT_EQ(length, c.length);
    }
  }
}

// What the record of a pair keeps of a refusal: the proxy's numbers in a
// sentence of the relay's own for SOCKS5 methods and logins, else as before.
TEST(ProxyMessagesTest, RefusalsDescribed) {
  // The number in a sentence comes from the reply's bytes: "xyz" is reported as version 120, the
  // code of 'x'. Method 255 reads differently by format, since "wants a login" fits only when none
  // was offered. A CONNECT refusal keeps its status line without the line end or the headers.
  const struct {
    const char* name;
    int32_t format;
    std::string reply;
    std::string detail;
  } cases[] = {
      {"login refused", REPLY_SOCKS5_LOGIN, Raw({1, 1}), "SOCKS5 login refused (status 1)"},
      {"login refused, status 255", REPLY_SOCKS5_LOGIN, Raw({1, 255}),
       "SOCKS5 login refused (status 255)"},
      {"login reply of version 5", REPLY_SOCKS5_LOGIN, Raw({5, 0}),
       "SOCKS5 login reply of version 5"},
      {"login garbage", REPLY_SOCKS5_LOGIN, "xyz\r\n", "SOCKS5 login reply of version 120"},
      {"no login offered, one wanted", REPLY_SOCKS5_METHOD, Raw({5, 255}), "proxy wants a login"},
      {"login offered, no method acceptable", REPLY_SOCKS5_METHOD_LOGIN, Raw({5, 255}),
       "proxy accepts none of the methods offered"},
      {"login picked, none offered", REPLY_SOCKS5_METHOD, Raw({5, 2}),
       "proxy picked method 2, which was not offered"},
      {"GSSAPI picked", REPLY_SOCKS5_METHOD_LOGIN, Raw({5, 1}),
       "proxy picked method 1, which was not offered"},
      {"method reply of another version, its code 0", REPLY_SOCKS5_METHOD, Raw({4, 0, 'a'}),
       Raw({4}) + std::string(1, '\0')},
      {"CONNECT refusal: the status line", REPLY_CONNECT,
       "HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic\r\n\r\n",
       "HTTP/1.1 407 Proxy Authentication Required"},
      {"SOCKS4 refusal: its code only", REPLY_SOCKS4, Raw({0, 91, 0, 0, 0, 0, 0, 0}), ""},
      {"SOCKS5 connect refusal: its code only", REPLY_SOCKS5_CONNECT, Raw({5, 5, 0, 1}), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    char detail[PAIR_DETAIL_SIZE];
    DescribeRefusal(c.format, c.reply.data(), static_cast<uint32_t>(c.reply.size()), detail,
                    sizeof detail);
    // Both sides are compared up to their first NUL, because the detail is a C string. The row
    // whose reply is 4, 0, 'a' therefore expects just the single byte 4.
    EXPECT_EQ(std::string(detail), std::string(c.detail.c_str()));
  }
}
