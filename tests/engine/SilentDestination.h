#pragma once
// A destination that never answers: a listener whose accept queue is full,
// so that the kernel drops every further SYN and connects never finish.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <vector>

#include "LoopbackClient.h"

namespace test {

class SilentDestination {
 public:
  // On `address` at `port` (0: a free one).
  explicit SilentDestination(const char* address = "127.0.0.1", uint16_t port = 0) : port_(port) {
    fd_ = ListenOn(address, &port_, 0);
    EXPECT_GE(fd_, 0) << address;
    sockaddr_storage sa{};
    socklen_t length = sizeof sa;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&sa), &length);
    for (int i = 0; i < 4; ++i) {
      int f = socket(sa.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
      connect(f, reinterpret_cast<sockaddr*>(&sa), length);
      fillers_.push_back(f);
    }
    // A connection waiting to be accepted: the queue is full from here on.
    EXPECT_TRUE(WaitReadable(fd_, 10000));
  }
  ~SilentDestination() {
    for (int& f : fillers_) CloseFd(f);
    CloseFd(fd_);
  }
  SilentDestination(const SilentDestination&) = delete;
  SilentDestination& operator=(const SilentDestination&) = delete;
  uint16_t port() const { return port_; }

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
  std::vector<int> fillers_;
};

}  // namespace test
