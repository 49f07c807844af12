#include <gtest/gtest.h>

#include <string>

#include "IoContext.h"
#include "ProxyMessages.h"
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

// The buffer holds a full receive and the most the rewrite adds: a host of
// 255 bytes with a ':' in it, bracketed, a port of 5 digits, and the login
// line of a user and a password of 255 bytes each.
TEST(RequestRewriteTest, RoomForTheLongestRewrite) {
  const std::string host = "1:" + std::string(253, 'a');
  const std::string request = "GET /\r\n";
  char header[PROXY_AUTHORIZATION_MAX + 1];
  BuildProxyAuthorization(header, std::string(255, 'u').c_str(), std::string(255, 'p').c_str());
  const std::string whole = "GET http://[" + host + "]:65535/\r\n" + header;
  char out[2048];
  uint32_t n = RewriteRequest(out, sizeof out, request.data(),
                              static_cast<uint32_t>(request.size()), host.c_str(), 65535, header);
  ASSERT_EQ(std::string(out, n), whole);
  EXPECT_EQ(n - request.size(), uint32_t{REWRITE_ROOM});
}

// The login goes behind the request line, whether or not the line is
// rewritten; a request whose line has not ended in the send goes as it is.
TEST(RequestRewriteTest, LoginBehindTheRequestLine) {
  const std::string login = "Proxy-Authorization: Basic dTpw\r\n";
  const struct {
    const char* name;
    std::string request;
    const char* host;  // null: the line stays as it is
    std::string sent;
  } cases[] = {
      {"rewritten GET", "GET /a HTTP/1.1\r\nHost: h\r\n\r\n", "dest", 
       "GET http://dest:80/a HTTP/1.1\r\n" + login + "Host: h\r\n\r\n"},
      {"absolute URL", "GET http://x/ HTTP/1.1\r\nHost: x\r\n\r\n", nullptr,
       "GET http://x/ HTTP/1.1\r\n" + login + "Host: x\r\n\r\n"},
      {"POST with its body", "POST http://x/ HTTP/1.0\r\nContent-Length: 2\r\n\r\nab", nullptr,
       "POST http://x/ HTTP/1.0\r\n" + login + "Content-Length: 2\r\n\r\nab"},
      {"bare LF", "GET http://x/ HTTP/1.0\n\n", nullptr, "GET http://x/ HTTP/1.0\n" + login + "\n"},
      {"line not ended", "GET /very-long", "dest", "GET http://dest:80/very-long"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    char out[1024];
    uint32_t n = RewriteRequest(out, sizeof out, c.request.data(),
                                static_cast<uint32_t>(c.request.size()), c.host, 80,
                                login.c_str());
    EXPECT_EQ(std::string(out, n), c.sent);
  }
}

// The client's own login counts among its header lines, up to the empty
// line that ends them.
TEST(RequestRewriteTest, ClientsOwnLoginFound) {
  const struct {
    const char* name;
    std::string request;
    bool found;
  } cases[] = {
      {"first header", "GET / HTTP/1.1\r\nProxy-Authorization: Basic eA==\r\n\r\n", true},
      {"any case, after others", "GET / HTTP/1.1\r\nHost: h\r\nproxy-authorization:x\r\n\r\n", true},
      {"none", "GET / HTTP/1.1\r\nHost: h\r\n\r\n", false},
      {"only in the body", "POST / HTTP/1.1\r\nContent-Length: 28\r\n\r\nProxy-Authorization: x\r\n\r\n",
       false},
      {"only in the request line", "GET /Proxy-Authorization: HTTP/1.1\r\n\r\n", false},
      {"another header beginning alike", "GET / HTTP/1.1\r\nProxy-Authorization-X: 1\r\n\r\n",
       false},
      {"name cut by the end of the send", "GET / HTTP/1.1\r\nProxy-Author", false},
      {"no line end", "GET / HTTP/1.1", false},
      {"bare LF lines", "GET / HTTP/1.0\nProxy-Authorization: Basic eA==\n\n", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(HasProxyAuthorization(c.request.data(), static_cast<uint32_t>(c.request.size())),
              c.found);
  }
}
