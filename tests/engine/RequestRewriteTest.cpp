#include <gtest/gtest.h>

#include <string>

#include "IoContext.h"
#include "RequestRewrite.h"

TEST(RequestRewriteTest, HostsByForm) {
  const std::string longest(255, 'h');
  const struct {
    std::string host;
    std::string url;  // what "GET " becomes, up to the request's own "/"
  } cases[] = {
      {"dest.example", "GET http://dest.example:80"},
      {"127.0.0.1", "GET http://127.0.0.1:80"},
      {"2001:db8::1", "GET http://[2001:db8::1]:80"},
      {"[2001:db8::1]", "GET http://[2001:db8::1]:80"},
      {"fe80::1%lo", "GET http://[fe80::1%lo]:80"},
      {longest, "GET http://" + longest + ":80"},
  };
  const std::string request = "GET /a HTTP/1.1\r\n\r\n";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host);
    char out[1024];
    uint32_t n = RewriteRequestLine(out, sizeof out, request.data(),
                                    static_cast<uint32_t>(request.size()), c.host.c_str(), 80);
    EXPECT_EQ(std::string(out, n), c.url + request.substr(4));
  }
}

// The buffer holds a full receive and the longest prefix the rewrite adds:
// a host of 255 bytes with a ':' in it, bracketed, and a port of 5 digits.
TEST(RequestRewriteTest, RoomForTheLongestPrefix) {
  const std::string host = "1:" + std::string(253, 'a');
  const std::string request = "GET /";
  const std::string whole = "GET http://[" + host + "]:65535/";
  char out[1024];
  uint32_t n = RewriteRequestLine(out, sizeof out, request.data(), 5, host.c_str(), 65535);
  ASSERT_EQ(std::string(out, n), whole);
  EXPECT_EQ(n - 5, uint32_t{REWRITE_ROOM});
}
